#pragma once

#include <QColor>
#include <QRectF>
#include <QSize>
#include <QTransform>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QOpenGLContext;
class QOpenGLExtraFunctions;
class QOpenGLShaderProgram;
class QOpenGLFramebufferObject;

namespace qo::ui {

class GlTexture;

enum class BlendMode {
  normal,       // source over, premultiplied
  plusLighter,  // additive: brightens what lies below
};

// The GL objects every scene window shares: the programs of the primitives, one quad,
// and scratch framebuffers that are made once per size and reused, so a steady scene
// allocates nothing per frame. One per context.
// The vertex shader of passes over a whole framebuffer: drawQuad()'s corners (attribute
// 0, in 0…1) as `v_uv`.
extern const char* const kPassVertexShader;

// A separable Gaussian of `sigma` texels as the blur pass reads it: the centre's weight
// and pairs of symmetric fetches, each placed between two texels so the linear filter
// reads both with their summed weight. The reach is 3σ, at most 48 texels.
struct BlurTaps {
  static constexpr int kMaxPairs = 24;
  int pairs = 0;
  float center = 1;
  std::array<float, kMaxPairs> offsets{}, weights{};
};
BlurTaps blurTaps(double sigma);

class SceneGl {
 public:
  explicit SceneGl(QOpenGLContext* context);
  ~SceneGl();

  // The resources of the current context, made on first use.
  static SceneGl& current();

  QOpenGLExtraFunctions& gl() { return *gl_; }
  QOpenGLContext* context() const { return context_; }
  // Compiles a program of our own passes once (cached by name); null when it fails.
  QOpenGLShaderProgram* program(const char* name, const char* vertexSource, const char* fragmentSource);
  // A scratch framebuffer of `size` for `slot` (0 … 7). Each slot keeps the framebuffers
  // of the last few sizes it was asked for, so shapes of different sizes drawn every frame
  // (the glass of a card and of its buttons) reuse theirs instead of making new ones.
  QOpenGLFramebufferObject* scratch(int slot, QSize size);
  // Binds the unit quad (two triangles, attribute 0 = corner in 0…1) and draws it.
  void drawQuad();
  // The unit quad drawn `instances` times (gl_InstanceID tells them apart).
  void drawQuadInstanced(int instances);
  // Draws `count` vertices in `mode`, `instances` times, that the vertex shader makes
  // from gl_VertexID and gl_InstanceID alone (no vertex attributes).
  void drawGenerated(unsigned mode, int count, int instances = 1);
  // Blurs `texture` (of `size` pixels) with a two-pass Gaussian of `sigma` pixels through
  // scratch slots `a` and `b`; the result is left in slot `a` and its texture answered.
  unsigned blur(unsigned texture, QSize size, double sigma, int a, int b);

 private:
  friend class GlPainter;
  QOpenGLShaderProgram* shapeProgram(int mode);
  QOpenGLShaderProgram* blurProgram(int pairs);
  // The texture (alpha only) of a blurred rounded rect of local size w × h, drawn into
  // `texels` with the shape `margin` texels in and σ = `sigmaTexels`; made on a miss.
  unsigned cachedShadow(double w, double h, double corner, double sigma, QSize texels, double margin,
                        double sigmaTexels);
  // A shadow drawn once into a small texture and kept while its shape stays.
  struct CachedShadow {
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    double w = -1, h = -1, corner = -1, sigma = -1;  // local units: unchanged by the item's scale
  };
  static constexpr int kShadowCacheSize = 4;
  static constexpr int kShadowTextureSide = 256;

  QOpenGLContext* context_;
  QOpenGLExtraFunctions* gl_;
  unsigned vao_ = 0, vbo_ = 0, emptyVao_ = 0;
  struct Named {
    const char* name;
    std::unique_ptr<QOpenGLShaderProgram> program;
  };
  std::vector<Named> programs_;
  static constexpr size_t kSizesPerSlot = 6;
  // Requests of its slot after which an unused size is freed: a layout that moved on (a
  // lyrics column of another height) leaves no full-size framebuffers behind for good.
  static constexpr std::uint64_t kIdleRequests = 240;
  struct Scratch {
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    std::uint64_t lastUse = 0;
  };
  std::vector<Scratch> scratch_[8];
  std::uint64_t scratchUses_[8] = {};
  CachedShadow shadows_[kShadowCacheSize];  // most recently used first
};

// Draws the primitives of the scene into the framebuffer being rendered, in an item's
// local coordinates (device-independent pixels, y down). The renderer sets the transform
// and opacity of each item before it paints.
class GlPainter {
 public:
  GlPainter(SceneGl& resources, unsigned targetFramebuffer, QSize pixelSize, double dpr);

  SceneGl& resources() { return res_; }
  QOpenGLExtraFunctions& gl() { return res_.gl(); }
  unsigned targetFramebuffer() const { return target_; }
  QSize pixelSize() const { return pixelSize_; }
  double dpr() const { return dpr_; }

  // Local → framebuffer pixels (y down). Only translation and scale.
  const QTransform& transform() const { return transform_; }
  void setTransform(const QTransform& t) { transform_ = t; }
  double opacity() const { return opacity_; }
  void setOpacity(double o) { opacity_ = o; }
  BlendMode blendMode() const { return blend_; }
  void setBlendMode(BlendMode mode) { blend_ = mode; }
  // Local rectangle → framebuffer pixel rectangle.
  QRectF toPixels(const QRectF& local) const { return transform_.mapRect(local); }
  // Sets GL's blending for the current blend mode (for passes of our own).
  void applyBlend();
  // Rebinds the target framebuffer and its viewport (after a pass drew elsewhere).
  void bindTarget();

  // A rounded rectangle (radius limited to half the shorter side; a circle when it is half).
  void fillRoundedRect(const QRectF& rect, double radius, const QColor& color);
  // The soft shadow of a rounded rectangle: a shadow radius r is a Gaussian of σ = r / 2.
  void drawShadow(const QRectF& rect, double cornerRadius, const QColor& color, double shadowRadius,
                  QPointF offset = {});
  // A texture stretched over `rect`, clipped to a rounded rectangle of `radius`.
  // `source` is the part of the texture to show, in 0…1 units (y down).
  void drawTexture(GlTexture& texture, const QRectF& rect, double radius = 0,
                   const QRectF& source = QRectF(0, 0, 1, 1));
  // A texture filling `rect` with its aspect ratio kept (cropped to the rect).
  void drawTextureFill(GlTexture& texture, const QRectF& rect, double radius = 0);
  // Glass: a blurred copy of what is already drawn behind the shape (σ = `sigma`
  // device-independent pixels), saturated, then tinted; clipped to the rounded rectangle.
  void drawGlass(const QRectF& rect, double radius, double sigma, double saturation,
                 const std::optional<QColor>& tint);

 private:
  void shape(int mode, const QRectF& pixelRect, const QRectF& shapePx, double radiusPx, const QColor& color,
             double sigmaPx, unsigned texture, const QRectF& uv, double saturation);

  SceneGl& res_;
  unsigned target_;
  QSize pixelSize_;
  double dpr_;
  QTransform transform_;
  double opacity_ = 1;
  BlendMode blend_ = BlendMode::normal;
};

}  // namespace qo::ui
