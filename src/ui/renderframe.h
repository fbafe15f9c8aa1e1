#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace qo::ui {

class RenderContext;
class RecordedFrame;

enum class BlendMode : std::uint8_t {
  normal,       // source over, premultiplied
  plusLighter,  // additive: brightens what lies below
};

// The identity of a texture for the render side: it lives as long as some owner or
// frame holds it, and the render side frees its GL texture once it is gone.
struct TextureIdentity {
  TextureIdentity();
  const std::uint64_t id;
};

// One texture a frame draws: its pixels as of the frame (implicitly shared, read only),
// uploaded by the render side when their generation is new to it.
struct TextureUse {
  std::shared_ptr<const TextureIdentity> identity;
  std::uint64_t generation = 0;
  QImage image;
  bool mipmapped = false;
};

// What a draw samples: an image texture of the frame (by index) or a cached layer.
struct TexRef {
  std::int32_t image = -1;
  std::uint64_t layer = 0;
  bool empty() const { return image < 0 && layer == 0; }
};

// Work of an item that the primitives do not cover, replayed on the render side with a
// copy of the parameters the item recorded. The object lives as long as its item or a
// frame holds it and must not touch the item: the render side may run on another thread.
// GL objects it needs go in a state of its own per context (RenderContext::state).
class RenderPass {
 public:
  RenderPass();
  virtual ~RenderPass();
  RenderPass(const RenderPass&) = delete;
  RenderPass& operator=(const RenderPass&) = delete;
  std::uint64_t id() const { return id_; }
  // Draws into the context's present target with `params` as recorded.
  virtual void render(RenderContext& context, const RecordedFrame& frame, const void* params) = 0;

 private:
  const std::uint64_t id_;
};

// A shader program the render side compiles and warms before a window is first shown.
// `vertexInput`: the unit quad (attribute 0) or vertices made from gl_VertexID alone.
struct ProgramSpec {
  enum class Input : std::uint8_t { quad, generated };
  enum Blend : std::uint8_t { opaque = 1, over = 2, add = 4 };
  enum Target : std::uint8_t { window = 1, layer = 2 };
  const char* name;
  std::string vertex, fragment;
  Input input = Input::quad;
  std::uint8_t blends = over;
  std::uint8_t targets = window;
  // The program samples a buffer texture on unit 0 (else 2D textures on units 0 and 1).
  bool bufferTexture = false;
  // Warmed before the first frame (else only in the render thread's idle time after it).
  bool early = true;
};
// Adds a program to the set every render context compiles (call before the first
// context starts, e.g. at static initialisation); answers its index for program().
int registerProgram(ProgramSpec spec);
const std::vector<ProgramSpec>& registeredPrograms();

// One recorded draw. Coordinates are framebuffer pixels, y down; colours premultiplied.
struct Command {
  enum class Op : std::uint8_t {
    shape,        // the primitive program `mode` over `quad`
    cachedShadow, // a shadow kept in a small texture, then drawn as shape mode 4
    glass,        // a blur of what lies behind `shape`, saturated, tinted
    clip,         // scissor to `clip` (pixels)
    unclip,
    pass,         // passes[pass]->render(params + paramsOffset)
    beginLayer,   // commands up to `end` draw into layer `layer` unless it holds `key`
    endLayer,
  };
  Op op = Op::shape;
  std::uint8_t mode = 0;
  BlendMode blend = BlendMode::normal;
  std::int32_t pass = -1;
  std::uint32_t paramsOffset = 0;
  std::uint32_t end = 0;
  TexRef texture;
  float quad[4]{}, shape[4]{}, uv[4]{}, color[4]{};
  float radius = 0, sigma = 0, opacity = 1, saturation = 1;
  QRect clip;
  QSize size;
  std::uint64_t layer = 0, key = 0;
  // cachedShadow: local w, h, corner, sigma; texels w, h; margin and σ in texels.
  double shadow[8]{};
};

// A frame as the main thread recorded it: its draws, the textures they sample, the
// passes they run with their parameters. Reused frame after frame: once its buffers
// have grown, recording allocates nothing.
class RecordedFrame {
 public:
  RecordedFrame();
  void reset(QSize pixelSize, double dpr, const QColor& clear);

  QSize pixelSize() const { return pixelSize_; }
  double dpr() const { return dpr_; }
  QColor clearColor() const { return clear_; }
  std::uint64_t serial() const { return serial_; }
  bool empty() const { return commands_.empty(); }
  // A frame drawn only to warm the driver before the window first shows; never presented.
  bool warmOnly() const { return warmOnly_; }
  void setWarmOnly(bool on) { warmOnly_ = on; }
  // Which state of its window's surface the frame was recorded for (the window counts one
  // on every resize, expose and surface event).
  std::uint32_t surfaceGeneration() const { return surfaceGeneration_; }
  void setSurfaceGeneration(std::uint32_t generation) { surfaceGeneration_ = generation; }

  const std::vector<Command>& commands() const { return commands_; }
  const std::vector<TextureUse>& textures() const { return textures_; }
  const std::vector<std::shared_ptr<RenderPass>>& passes() const { return passes_; }
  const std::byte* params(std::uint32_t offset) const { return params_.data() + offset; }

  Command& add(Command::Op op);
  std::uint32_t commandCount() const { return static_cast<std::uint32_t>(commands_.size()); }
  Command& commandAt(std::uint32_t i) { return commands_[i]; }
  // Index of `use` in this frame's textures (added once per identity).
  std::int32_t addTexture(const TextureUse& use);
  std::int32_t addPass(const std::shared_ptr<RenderPass>& pass);
  // Copies `size` bytes of parameters; answers their offset (16-byte aligned).
  std::uint32_t addParams(const void* data, std::size_t size);

 private:
  QSize pixelSize_;
  double dpr_ = 1;
  QColor clear_;
  std::uint64_t serial_ = 0;
  bool warmOnly_ = false;
  std::uint32_t surfaceGeneration_ = 0;
  std::vector<Command> commands_;
  std::vector<TextureUse> textures_;
  std::vector<std::shared_ptr<RenderPass>> passes_;
  std::vector<std::byte> params_;
};

}  // namespace qo::ui
