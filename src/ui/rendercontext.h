#pragma once

#include <QSize>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/renderframe.h"

class QOpenGLContext;
class QOpenGLExtraFunctions;
class QOpenGLShaderProgram;
class QOpenGLFramebufferObject;

namespace qo::ui {

// What a pass keeps in one context (buffers, textures); freed there, after its pass.
class PassState {
 public:
  virtual ~PassState();
};

// The render side of one GL context: the compiled programs, the unit quad, scratch
// framebuffers made once per size, the uploaded textures, kept layers and shadows, and
// the states of passes. It replays recorded frames into a framebuffer. Used only on the
// thread where its context is current.
class RenderContext {
 public:
  static constexpr int kShadowTextureSide = 256;

  // Needs `context` current; so does the destructor, which frees every GL object.
  explicit RenderContext(QOpenGLContext* context);
  ~RenderContext();
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;

  // The render context of the current GL context, made on first use and freed with it
  // (for frames replayed where they are recorded: tests, widgets).
  static RenderContext& current();

  // Compiles and links every registered program and draws each early one once, in its
  // first blend and target, into a small framebuffer or a corner of `windowFramebuffer`
  // (cleared after), so the driver's code exists before a visible frame. Answers the
  // programs that failed. With `intoWindow` false only framebuffer objects are drawn.
  int warm(bool intoWindow = false, unsigned windowFramebuffer = 0);
  bool warmed() const { return warmed_; }
  // Draws the next combination of program, blend and target not yet drawn; answers
  // whether one was left. For the render thread's idle time after the first frame.
  bool warmMore(unsigned windowFramebuffer);

  // Draws `frame` into framebuffer `target` (of the frame's pixel size), after clearing it.
  void replay(const RecordedFrame& frame, unsigned target);

  // ---- for passes ----
  QOpenGLExtraFunctions& gl() { return *gl_; }
  QOpenGLContext* context() const { return context_; }
  // A registered program (by the index registerProgram answered), compiled on a miss.
  QOpenGLShaderProgram* program(int index);
  // A scratch framebuffer of `size` for `slot` (0 … 7). Each slot keeps the framebuffers
  // of the last few sizes it was asked for.
  QOpenGLFramebufferObject* scratch(int slot, QSize size);
  void drawQuad();
  void drawQuadInstanced(int instances);
  // `count` vertices in `mode`, `instances` times, made from gl_VertexID alone.
  void drawGenerated(unsigned mode, int count, int instances = 1);
  // A two-pass Gaussian of `sigma` texels through scratch slots `a` and `b`; the result
  // is left in slot `a` and its texture answered.
  unsigned blur(unsigned texture, QSize size, double sigma, int a, int b);
  // The framebuffer drawn into now (the frame's target, or a layer being drawn) and its size.
  unsigned targetFramebuffer() const { return targets_[depth_].fbo; }
  QSize targetSize() const { return targets_[depth_].size; }
  // The texture of the target when it is a layer (0 for the frame's own target).
  unsigned targetTexture() const { return targets_[depth_].texture; }
  void bindTarget();
  void applyBlend(BlendMode mode);
  // The GL name of what `ref` samples in `frame` (0 for none), uploaded on a new generation.
  unsigned texture(const RecordedFrame& frame, TexRef ref);
  // The state of the pass being replayed in this context, made on first use.
  template <class T>
  T& state() {
    PassEntry& e = passStates_[(*currentPass_)->id()];
    if (!e.state) {
      e.state = std::make_unique<T>();
      e.owner = *currentPass_;
    }
    return static_cast<T&>(*e.state);
  }

  // Frees the GL objects of textures, layers and pass states whose owners are gone.
  void collect();
  // Counters for tests: uploads made, layers drawn (not kept), frames replayed.
  struct Counters {
    long uploads = 0, layersDrawn = 0, layersKept = 0, frames = 0;
  };
  const Counters& counters() const { return counters_; }

 private:
  struct Target {
    unsigned fbo = 0;
    QSize size;
    unsigned texture = 0;
  };
  struct TextureEntry {
    unsigned name = 0;
    std::uint64_t generation = 0;
    std::weak_ptr<const TextureIdentity> owner;
  };
  struct PassEntry {
    std::unique_ptr<PassState> state;
    std::weak_ptr<RenderPass> owner;
  };
  struct Layer {
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    std::uint64_t key = 0;
    bool valid = false;
    std::weak_ptr<RenderPass> owner;
  };
  struct CachedShadow {
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    double w = -1, h = -1, corner = -1, sigma = -1;
  };
  struct ShapeUniforms;

  QOpenGLShaderProgram* shapeProgram(int mode);
  QOpenGLShaderProgram* blurProgram(int pairs);
  void drawShape(const Command& c, unsigned texture);
  void drawGlass(const Command& c);
  unsigned cachedShadow(const Command& c);
  std::unique_ptr<QOpenGLFramebufferObject> makeFbo(QSize size);

  QOpenGLContext* context_;
  QOpenGLExtraFunctions* gl_;
  unsigned vao_ = 0, vbo_ = 0, emptyVao_ = 0;
  std::vector<std::unique_ptr<QOpenGLShaderProgram>> programs_;
  std::vector<bool> tried_;
  std::vector<std::unique_ptr<ShapeUniforms>> shapeUniforms_;
  static constexpr std::size_t kSizesPerSlot = 6;
  // Requests of its slot after which an unused size is freed: a layout that moved on (a
  // lyrics column of another height) leaves no full-size framebuffers behind for good.
  static constexpr std::uint64_t kIdleRequests = 240;
  struct Scratch {
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    std::uint64_t lastUse = 0;
  };
  std::vector<Scratch> scratch_[8];
  std::uint64_t scratchUses_[8] = {};
  static constexpr int kShadowCacheSize = 4;
  CachedShadow shadows_[kShadowCacheSize];  // most recently used first
  std::unordered_map<std::uint64_t, TextureEntry> textures_;
  std::unordered_map<std::uint64_t, PassEntry> passStates_;
  std::unordered_map<std::uint64_t, Layer> layers_;
  std::array<Target, 2> targets_{};
  int depth_ = 0;
  const std::shared_ptr<RenderPass>* currentPass_ = nullptr;
  struct Combo {
    int program;
    std::uint8_t target, blend;
  };
  void warmCombo(const Combo& combo, unsigned windowFramebuffer);
  void makeWarmObjects();
  void freeWarmObjects();
  std::vector<Combo> pendingWarm_;
  unsigned warmTextures_[2] = {0, 0}, warmBuffer_ = 0, warmBufferTexture_ = 0;
  std::unique_ptr<QOpenGLFramebufferObject> warmTarget_;
  bool intoWindow_ = false;
  bool warmed_ = false;
  Counters counters_;
};

}  // namespace qo::ui
