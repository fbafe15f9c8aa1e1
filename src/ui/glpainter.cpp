/*
 * Records the scene's drawing primitives as commands in a RecordedFrame, in framebuffer pixels,
 * for a render side to replay. Each draw call maps its local rectangle through the current
 * transform, clamps radii and opacity, and skips shapes that are non-finite, empty or entirely
 * outside the current target, before it adds one command. Shared helpers handle premultiplied
 * colours and the blur-tap table for the Gaussian pass. beginLayer()/endLayer() bracket commands
 * drawn into an offscreen layer and patch the opening command with the index of the closing one.
 */
#include "ui/glpainter.h"

#include <algorithm>
#include <cmath>

#include "ui/gltexture.h"
#include "ui/rendercontext.h"

namespace qo::ui {

// The corner runs from 0 to 1 in each axis and maps to clip space −1 to 1: (0,0) becomes (−1,−1)
// and (1,1) becomes (1,1).
const char* const kPassVertexShader = R"(#version 330 core
layout(location = 0) in vec2 corner;
out vec2 v_uv;
void main() {
  v_uv = corner;
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// For σ = 1, reach is 3 and the weights are w(0..3) ≈ 1, 0.607, 0.135, 0.011. The sum is 2.506 and
// the centre weight 0.399. The pair at i = 1 gets weight 0.296 at offset 1.18. The pair at i = 3,
// whose partner w(4) is past reach and so 0, gets 0.004 at offset 3. All weights together come to
// 1.
BlurTaps blurTaps(double sigma) {
  BlurTaps t;
  // NaN, infinite or tiny σ falls back to 0.05, which gives reach 1 and a centre weight of nearly
  // 1, so the blur is practically a copy.
  if (!(sigma > 0.05) || !std::isfinite(sigma)) sigma = 0.05;
  const int reach = std::min(static_cast<int>(std::ceil(3 * sigma)), 2 * BlurTaps::kMaxPairs);
  const auto w = [&](int i) { return i > reach ? 0.0 : std::exp(-(i * i) / (2 * sigma * sigma)); };
  double sum = 1;
  for (int i = 1; i <= reach; ++i) sum += 2 * w(i);
  t.center = static_cast<float>(1 / sum);
  for (int i = 1; i <= reach; i += 2) {
    const double a = w(i), b = w(i + 1);
    t.weights[static_cast<std::size_t>(t.pairs)] = static_cast<float>((a + b) / sum);
    // Each fetch sits between texels i and i+1, shifted towards the heavier one by b/(a+b). When
    // both weights are 0 it stays on texel i.
    t.offsets[static_cast<std::size_t>(t.pairs)] = static_cast<float>(a + b > 0 ? i + b / (a + b) : i);
    ++t.pairs;
  }
  return t;
}

namespace {

// Opacity multiplies the alpha, and every channel is then scaled by the result. A colour at alpha
// 0.5 with opacity 0.5 becomes alpha 0.25 with RGB times 0.25.
QColor premultiplied(const QColor& c, double opacity) {
  const QColor r = c.toRgb();
  const double a = std::clamp(r.alphaF() * opacity, 0.0, 1.0);
  return QColor::fromRgbF(static_cast<float>(r.redF() * a), static_cast<float>(r.greenF() * a),
                          static_cast<float>(r.blueF() * a), static_cast<float>(a));
}

bool finiteRect(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

void put(float (&out)[4], const QRectF& r) {
  out[0] = static_cast<float>(r.x());
  out[1] = static_cast<float>(r.y());
  out[2] = static_cast<float>(r.width());
  out[3] = static_cast<float>(r.height());
}

void put(float (&out)[4], const QColor& c) {
  out[0] = c.redF();
  out[1] = c.greenF();
  out[2] = c.blueF();
  out[3] = c.alphaF();
}

// The smaller axis scale, so radii and σ measured in pixels never exceed what the narrower axis
// shows.
double pixelScale(const QTransform& t) { return std::min(std::abs(t.m11()), std::abs(t.m22())); }
// NaN or negative radii become 0, and radii are capped at half the shorter side, which makes a
// full circle at most.
double radiusIn(const QRectF& px, double r) {
  if (!std::isfinite(r) || r < 0) r = 0;
  return std::min(r, std::min(px.width(), px.height()) / 2);
}

}  // namespace

GlPainter::GlPainter(RecordedFrame& frame) : frame_(frame) {
  // Until the renderer sets an item's transform, local device-independent pixels map to
  // framebuffer pixels by the device pixel ratio alone.
  transform_ = QTransform::fromScale(frame_.dpr(), frame_.dpr());
}

// The callers choose the mode: 0 for fills, 1 for exact shadows, 2 for textures. The quad is the
// area covered and the shape is the rounded rectangle inside it.
void GlPainter::shape(int mode, const QRectF& quadPx, const QRectF& shapePx, double radiusPx, const QColor& color,
                      double sigmaPx, TexRef texture, const QRectF& uv, double saturation) {
  if (!finiteRect(quadPx) || !finiteRect(shapePx) || quadPx.isEmpty()) return;
  // Nothing to draw outside the framebuffer.
  if (!quadPx.intersects(QRectF(QPointF(0, 0), QSizeF(targetSize())))) return;
  Command& c = frame_.add(Command::Op::shape);
  c.mode = static_cast<std::uint8_t>(mode);
  c.blend = blend_;
  c.texture = texture;
  put(c.quad, quadPx);
  put(c.shape, shapePx);
  put(c.uv, uv);
  put(c.color, color);
  c.radius = static_cast<float>(radiusPx);
  c.sigma = static_cast<float>(sigmaPx);
  c.opacity = static_cast<float>(std::clamp(opacity_, 0.0, 1.0));
  c.saturation = static_cast<float>(saturation);
}

void GlPainter::fillRoundedRect(const QRectF& rect, double radius, const QColor& color) {
  const QRectF px = toPixels(rect);
  const QColor c = premultiplied(color, opacity_);
  if (c.alphaF() <= 0) return;
  // The quad is one pixel larger than the shape on each side, so the pixels along the shape's edge
  // are covered too.
  shape(0, px.adjusted(-1, -1, 1, 1), px, radiusIn(px, radius * pixelScale(transform_)), c, 0, {}, {}, 1);
}

void GlPainter::drawShadow(const QRectF& rect, double cornerRadius, const QColor& color, double shadowRadius,
                           QPointF offset) {
  const QRectF px = toPixels(rect.translated(offset));
  const QColor c = premultiplied(color, opacity_);
  if (c.alphaF() <= 0 || !finiteRect(px)) return;
  const double scale = pixelScale(transform_);
  // A shadow radius r becomes σ = r/2 in local units, and a NaN or negative radius gives σ = 0.
  // The exact path spreads its quad by 3σ + 1 pixels.
  const double sigmaLocal = std::max(0.0, (std::isfinite(shadowRadius) ? shadowRadius : 0) / 2);
  const double sigma = sigmaLocal * scale;
  const double reach = 3 * sigma + 1;
  const double corner = radiusIn(px, cornerRadius * scale);
  // A Gaussian of σ is smooth at texels of σ/4 under the linear filter, so the shadow is
  // drawn once into a small texture and kept while its local shape stays (a scale only
  // stretches it); the erf of every pixel every frame is what llvmpipe cannot afford.
  constexpr double kTexelsPerSigma = 4;
  const double texel = sigmaLocal / kTexelsPerSigma;  // local units
  const double margin = (3 * sigmaLocal + texel);
  const int side = RenderContext::kShadowTextureSide;
  // For a 100×40 rect with shadow radius 16: σ = 8, a texel is 2 units and the margin 26, so the
  // texture is 76×46 texels. With σ = 0 the texel is 0 and the side + 1 value forces the exact
  // path.
  const int tw = texel > 0 ? static_cast<int>(std::ceil((rect.width() + 2 * margin) / texel)) : side + 1;
  const int th = texel > 0 ? static_cast<int>(std::ceil((rect.height() + 2 * margin) / texel)) : side + 1;
  // Small or sharp shadows (a texel under a pixel, or too many texels) stay exact.
  if (texel * scale < 1 || tw > side || th > side || !rect.isValid()) {
    shape(1, px.adjusted(-reach, -reach, reach, reach), px, corner, c, sigma, {}, {}, 1);
    return;
  }
  // The quad starts one margin before the offset rect and spans whole texels, so it is at least
  // the rect plus twice the margin.
  const QRectF quad = toPixels(QRectF(rect.x() + offset.x() - margin, rect.y() + offset.y() - margin, tw * texel,
                                      th * texel));
  if (!finiteRect(quad) || !quad.intersects(QRectF(QPointF(0, 0), QSizeF(targetSize())))) return;
  Command& cmd = frame_.add(Command::Op::cachedShadow);
  cmd.blend = blend_;
  put(cmd.quad, quad);
  put(cmd.color, c);
  // Only local sizes and counts, with no position or scale, so moving or scaling the rect leaves
  // these values unchanged.
  const double s[8] = {rect.width(), rect.height(), cornerRadius, sigmaLocal, double(tw), double(th), margin / texel,
                       kTexelsPerSigma};
  std::copy(std::begin(s), std::end(s), cmd.shadow);
  // The used corner of the square shadow texture, tw/side by th/side, with v running from 1
  // downwards.
  put(cmd.uv, QRectF(0, 1, static_cast<double>(tw) / side, -static_cast<double>(th) / side));
}

// Layer 0 here marks an ordinary texture; the index is −1 when the texture is empty.
TexRef GlPainter::texture(GlTexture& texture) { return TexRef{texture.record(frame_), 0}; }

void GlPainter::drawTexture(GlTexture& texture, const QRectF& rect, double radius, const QRectF& source) {
  if (opacity_ <= 0 || texture.isEmpty()) return;
  const QRectF px = toPixels(rect);
  if (!finiteRect(px) || px.isEmpty() || !px.intersects(QRectF(QPointF(0, 0), QSizeF(targetSize())))) return;
  shape(2, px, px, radiusIn(px, radius * pixelScale(transform_)), QColor(), 0, this->texture(texture), source, 1);
}

void GlPainter::drawTextureFill(GlTexture& texture, const QRectF& rect, double radius) {
  const QSizeF ts = texture.pixelSize();
  if (ts.isEmpty() || rect.isEmpty()) return;
  // Crop the texture to the rect's aspect ratio, centred.
  const double ta = ts.width() / ts.height(), ra = rect.width() / rect.height();
  QRectF src(0, 0, 1, 1);
  if (ta > ra) {
    const double w = ra / ta;
    src = QRectF((1 - w) / 2, 0, w, 1);
  } else if (ta < ra) {
    const double h = ta / ra;
    src = QRectF(0, (1 - h) / 2, 1, h);
  }
  drawTexture(texture, rect, radius, src);
}

void GlPainter::drawGlass(const QRectF& rect, double radius, double sigma, double saturation,
                          const std::optional<QColor>& tint) {
  if (opacity_ <= 0) return;
  const QRectF px = toPixels(rect);
  if (!finiteRect(px) || px.isEmpty()) return;
  const double sigmaPx = std::max(0.0, std::isfinite(sigma) ? sigma : 0) * pixelScale(transform_);
  // The blur reads up to 3σ pixels past the shape, so the region of already drawn content it needs
  // is the shape grown by that much, aligned to whole pixels and cut to the target.
  const double margin = std::ceil(3 * sigmaPx);
  const QRect region = px.adjusted(-margin, -margin, margin, margin).toAlignedRect().intersected(
      QRect(QPoint(0, 0), targetSize()));
  if (region.isEmpty()) return;
  Command& c = frame_.add(Command::Op::glass);
  c.blend = blend_;
  put(c.quad, px.adjusted(-1, -1, 1, 1));
  put(c.shape, px);
  c.radius = static_cast<float>(radiusIn(px, radius * pixelScale(transform_)));
  c.sigma = static_cast<float>(sigmaPx);
  c.clip = region;
  // The tint is premultiplied at full strength because the item's opacity travels separately in
  // the command's opacity field. Without a tint it is transparent black.
  put(c.color, tint ? premultiplied(*tint, 1.0) : QColor::fromRgbF(0, 0, 0, 0));
  c.opacity = static_cast<float>(std::clamp(opacity_, 0.0, 1.0));
  c.saturation = static_cast<float>(saturation);
}

// The painter keeps no clip stack; each clip and unclip is one command in recording order.
void GlPainter::clip(const QRect& pixels) { frame_.add(Command::Op::clip).clip = pixels; }

void GlPainter::unclip() { frame_.add(Command::Op::unclip); }

void GlPainter::passBytes(const std::shared_ptr<RenderPass>& pass, const void* params, std::size_t size) {
  // A null pass records nothing.
  if (!pass) return;
  const std::int32_t index = frame_.addPass(pass);
  const std::uint32_t offset = frame_.addParams(params, size);
  Command& c = frame_.add(Command::Op::pass);
  c.pass = index;
  c.paramsOffset = offset;
  c.blend = blend_;
  c.opacity = static_cast<float>(std::clamp(opacity_, 0.0, 1.0));
}

void GlPainter::beginLayer(const std::shared_ptr<RenderPass>& owner, std::uint64_t key, QSize size) {
  // The depth rises on every call, so each endLayer() pairs with one beginLayer() even when nested
  // or when the owner is null.
  if (layerDepth_++ > 0 || !owner) return;  // one level: a layer inside a layer draws into the outer one
  layerSize_ = size;
  // The index the beginLayer command is about to take, kept so endLayer() can patch it.
  layerStart_ = frame_.commandCount();
  const std::int32_t pass = frame_.addPass(owner);
  Command& c = frame_.add(Command::Op::beginLayer);
  c.pass = pass;
  c.layer = owner->id();
  c.key = key;
  c.size = size;
}

void GlPainter::endLayer() {
  if (layerDepth_ == 0 || --layerDepth_ > 0) return;
  frame_.add(Command::Op::endLayer);
  // The begin command stores the endLayer command's index. With 10 commands before it, the begin
  // sits at 10, five draws at 11–15 and the end at 16, so end = 16.
  frame_.commandAt(layerStart_).end = frame_.commandCount() - 1;
}

}  // namespace qo::ui
