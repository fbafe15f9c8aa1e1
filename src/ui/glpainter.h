#pragma once

#include <QColor>
#include <QRectF>
#include <QSize>
#include <QTransform>

#include <array>
#include <memory>
#include <optional>
#include <type_traits>

#include "ui/renderframe.h"

namespace qo::ui {

class GlTexture;

// The vertex shader of passes over a whole framebuffer: the unit quad's corners
// (attribute 0, in 0…1) as `v_uv`.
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

// Records the primitives of the scene into a frame, in an item's local coordinates
// (device-independent pixels, y down); the render side draws them later, maybe on
// another thread. The renderer sets the transform and opacity of each item before it
// paints. Main thread only; makes no GL call.
class GlPainter {
 public:
  GlPainter(RecordedFrame& frame);

  RecordedFrame& frame() { return frame_; }
  QSize pixelSize() const { return frame_.pixelSize(); }
  double dpr() const { return frame_.dpr(); }

  // Local → framebuffer pixels (y down). Only translation and scale.
  const QTransform& transform() const { return transform_; }
  void setTransform(const QTransform& t) { transform_ = t; }
  double opacity() const { return opacity_; }
  void setOpacity(double o) { opacity_ = o; }
  BlendMode blendMode() const { return blend_; }
  void setBlendMode(BlendMode mode) { blend_ = mode; }
  // Local rectangle → framebuffer pixel rectangle.
  QRectF toPixels(const QRectF& local) const { return transform_.mapRect(local); }
  // The size of what is drawn into now: the frame, or the layer being recorded.
  QSize targetSize() const { return layerDepth_ ? layerSize_ : pixelSize(); }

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

  // Draws only inside `pixels` (framebuffer pixels, y down) until unclip().
  void clip(const QRect& pixels);
  void unclip();

  // A pass of an item's own, replayed with a copy of `params` (trivially copyable).
  template <class Params>
  void pass(const std::shared_ptr<RenderPass>& pass, const Params& params) {
    static_assert(std::is_trivially_copyable_v<Params>);
    passBytes(pass, &params, sizeof params);
  }
  void passBytes(const std::shared_ptr<RenderPass>& pass, const void* params, std::size_t size);

  // Records into the layer of `owner` (kept by the render side as long as the pass lives)
  // of `size` pixels, cleared to transparent, until endLayer(); the render side skips its
  // commands while the layer already holds `key`. Draws inside address the layer's pixels.
  void beginLayer(const std::shared_ptr<RenderPass>& owner, std::uint64_t key, QSize size);
  void endLayer();
  // A reference to the layer of `owner`, for passes that sample it.
  static TexRef layer(const RenderPass& owner) { return TexRef{-1, owner.id()}; }
  // A reference to a texture for a pass (empty when the texture is).
  TexRef texture(GlTexture& texture);

 private:
  void shape(int mode, const QRectF& pixelRect, const QRectF& shapePx, double radiusPx, const QColor& color,
             double sigmaPx, TexRef texture, const QRectF& uv, double saturation);

  RecordedFrame& frame_;
  QTransform transform_;
  double opacity_ = 1;
  BlendMode blend_ = BlendMode::normal;
  int layerDepth_ = 0;
  QSize layerSize_;
  std::uint32_t layerStart_ = 0;
};

}  // namespace qo::ui
