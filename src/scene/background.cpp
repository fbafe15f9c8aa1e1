/*
 * Renders an ambient background of drifting colour blobs, two slowly turning blurred copies of the
 * artwork and a beat-driven glow. The ambient functions compute colours, positions and timings
 * from time and palette alone. AmbientView keeps animated values and two sets of textures (current
 * and previous) so that palette and artwork changes cross-fade. A pulse timer drives glow, blob
 * scale and dim from the beats. Its paint collects sprites into AmbientParams for AmbientPass,
 * which draws them into a small scratch framebuffer and scales that up with dithering.
 * BackgroundView turns app state, player data and settings into AmbientView::update calls and
 * holds the meter's "pulse" tap. BackgroundLayer makes the view present only when the app is
 * active, expanded and in its role.
 */
#include "scene/background.h"

#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QRadialGradient>
#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/beatmeter.h"
#include "audio/livebandmix.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "ui/framepacer.h"
#include "ui/glpainter.h"
#include "ui/gltexture.h"
#include "ui/rendercontext.h"

namespace qo {
namespace ambient {
namespace {

// Blob i takes palette entry kBlobPalette[i] modulo the palette size. With three colours, entry 3
// wraps to 0.
constexpr int kBlobPalette[kBlobs] = {0, 1, 2, 3, 1, 0};
constexpr double kBlobBrightness[kBlobs] = {0.62, 0.5, 0.45, 0.5, 0.35, 0.4};
// Four waypoints per blob, as fractions of the view's width and height. drift loops through them
// as a closed curve.
constexpr double kWaypoints[kBlobs][4][2] = {
    {{0.25, 0.3}, {0.45, 0.15}, {0.3, 0.55}, {0.15, 0.35}},  //
    {{0.75, 0.25}, {0.6, 0.45}, {0.85, 0.5}, {0.7, 0.1}},    //
    {{0.5, 0.8}, {0.3, 0.7}, {0.6, 0.95}, {0.45, 0.6}},      //
    {{0.85, 0.85}, {0.95, 0.6}, {0.7, 0.75}, {0.9, 0.95}},   //
    {{0.1, 0.85}, {0.25, 0.95}, {0.05, 0.6}, {0.2, 0.75}},   //
    {{0.5, 0.45}, {0.4, 0.55}, {0.6, 0.35}, {0.55, 0.5}},    //
};

// NaN and infinities become 0; everything else is clamped to 0…1.
double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Position within an animation that runs `oneWay` seconds forth and as long back,
// eased both ways: 0 … 1 … 0.
double autoreversed(double t, double oneWay) {
  // Example: t = 30, oneWay = 24 gives phase 30, on the way back, so p = (48 - 30) / 24 = 0.75
  // before easing. Negative times wrap into the same 0…2·oneWay cycle.
  if (!std::isfinite(t) || oneWay <= 0) return 0;
  double phase = std::fmod(t, 2 * oneWay);
  if (phase < 0) phase += 2 * oneWay;
  const double p = phase <= oneWay ? phase / oneWay : (2 * oneWay - phase) / oneWay;
  // Built once and shared by every call.
  static const ui::Animation easing = ui::Animation::easeInOut(1);
  return easing.ease(p);
}

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

}  // namespace

StyleOpacities styleOpacities(BackgroundStyle style) {
  // Artwork gets its own set of layer opacities. Pulse, flowing and any value outside the named
  // cases all fall through to the default set.
  switch (style) {
    case BackgroundStyle::artwork:
      return {0, 1, 0.5, 0, 0.32};
    case BackgroundStyle::pulse:
    case BackgroundStyle::flowing:
      break;
  }
  return {1, 0, 0, 0, 0.18};
}

BackgroundStyle shownStyle(BackgroundStyle chosen, PowerLevel power) {
  // Pulse is shown only at full power; below it the flowing style is used instead.
  return chosen == BackgroundStyle::pulse && power != PowerLevel::full ? BackgroundStyle::flowing : chosen;
}

double strengthFactor(PulseStrength strength) {
  switch (strength) {
    case PulseStrength::subtle:
      return 0.5;
    case PulseStrength::strong:
      return 1.7;
    case PulseStrength::medium:
      break;
  }
  return 1.0;
}

// Returns nothing for an empty palette or an out-of-range blob. Saturation is raised 15 % up to 1.
// Brightness is squeezed into 0.55…1 and then scaled per blob. Example: brightness 0.2 gives 0.64,
// and for blob 0 that becomes 0.62 · 0.64 ≈ 0.40.
std::optional<PaletteColor> blobColor(const QVector<PaletteColor>& palette, int blob) {
  if (palette.isEmpty() || blob < 0 || blob >= kBlobs) return std::nullopt;
  const PaletteColor& c = palette[kBlobPalette[blob] % palette.size()];
  return PaletteColor{unit(c.h), std::min(1.0, 1.15 * unit(c.s)), kBlobBrightness[blob] * (0.45 * unit(c.b) + 0.55)};
}

// Same treatment as a blob colour, but from the first palette entry and without the per-blob
// brightness factor.
std::optional<PaletteColor> glowColor(const QVector<PaletteColor>& palette) {
  if (palette.isEmpty()) return std::nullopt;
  const PaletteColor& c = palette.front();
  return PaletteColor{unit(c.h), std::min(1.0, 1.15 * unit(c.s)), 0.45 * unit(c.b) + 0.55};
}

QColor toColor(const PaletteColor& hsb) {
  return QColor::fromHsvF(static_cast<float>(unit(hsb.h)), static_cast<float>(unit(hsb.s)),
                          static_cast<float>(unit(hsb.b)), 1.0f)
      .toRgb();
}

// A 256 × 256 premultiplied radial gradient, opaque at the centre, 0.55 alpha at 45 % of the
// radius and clear at the edge. A failed allocation returns a null image.
QImage blobImage(const QColor& color) {
  QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.fill(Qt::transparent);
  const QColor c = color.toRgb();
  QRadialGradient g(QPointF(128, 128), 128);
  const auto at = [&](double alpha) {
    QColor k = c;
    k.setAlphaF(static_cast<float>(alpha));
    return k;
  };
  g.setColorAt(0, at(1.0));
  g.setColorAt(0.45, at(0.55));
  g.setColorAt(1.0, at(0.0));
  QPainter p(&image);
  p.fillRect(image.rect(), g);
  return image;
}

QPointF waypoint(int blob, int k, QSizeF size) {
  // The blob index is clamped and k wraps into 0…3 even when negative: k = -1 maps to 3, k = 4 to
  // 0.
  const auto& w = kWaypoints[std::clamp(blob, 0, kBlobs - 1)][((k % 4) + 4) % 4];
  return {w[0] * size.width(), w[1] * size.height()};
}

QPointF drift(int blob, double t, QSizeF size) {
  // Each blob loops in 26 + 5·blob seconds, offset by 3·blob seconds. Example: blob 1, t = 10
  // gives local 13 of 31, x = 1.68, so k = 1 and s = 0.68. The curve runs between waypoints 1 and
  // 2, with 0 and 3 shaping it. The min guards against x rounding up to 4.
  const double duration = 26 + 5 * blob;
  double local = std::isfinite(t) ? std::fmod(t + 3 * blob, duration) : 0;
  if (local < 0) local += duration;
  const double x = local / duration * 4;
  const int k = std::min(static_cast<int>(x), 3);
  const double s = x - k;
  const QPointF p0 = waypoint(blob, k - 1, size), p1 = waypoint(blob, k, size), p2 = waypoint(blob, k + 1, size),
                p3 = waypoint(blob, k + 2, size);
  // Catmull–Rom through the waypoints, closed.
  const double s2 = s * s, s3 = s2 * s;
  // At s = 0 this equals p1 and at s = 1 it equals p2, so the four segments join into a closed
  // loop.
  return 0.5 * (2 * p1 + (p2 - p0) * s + (2 * p0 - 5 * p1 + 4 * p2 - p3) * s2 + (3 * p1 - p0 - 3 * p2 + p3) * s3);
}

// Size factor between 0.85 and 1.15, swinging over 13 + 3·blob seconds each way.
double breathe(int blob, double t) { return 0.85 + 0.3 * autoreversed(t, 13 + 3 * blob); }

double turn(int layer, double t) {
  // Layer 0 swings between -14° and 14°. The other layer swings between -200° and -160°, each 24 s
  // one way.
  const double from = layer == 0 ? -14 : -200, to = layer == 0 ? 14 : -160;
  return radians(from + (to - from) * autoreversed(t, 24));
}

// The strength-scaled beat k is clamped to 0…1.8, and NaN counts as 0. Example: k = 1 gives 0.55,
// 1.1 and 0.08. At k = 1.8 the values are capped at 0.8, 1.18 and the 0.04 floor.
Pulse pulse(double beat, double strength) {
  double k = beat * strength;
  if (!std::isfinite(k)) k = 0;
  k = std::clamp(k, 0.0, 1.8);
  return {std::min(0.8, 0.55 * k), 1 + 0.1 * k, std::max(0.04, 0.18 - 0.1 * k)};
}

}  // namespace ambient

namespace {

// One soft layer: a square turned about its centre, showing the cross-fade of two
// textures (either may be absent), in the pixels of the reduced pass.
const char* kSpriteVertex = R"(#version 330 core
layout(location = 0) in vec2 corner;
uniform vec2 u_center;
uniform vec2 u_half;
uniform vec2 u_rot;  // cos, sin of the turn (counter-clockwise on screen)
uniform vec2 u_viewport;
out vec2 v_uv;
void main() {
  vec2 o = (corner * 2.0 - 1.0) * u_half;
  o = vec2(o.x * u_rot.x + o.y * u_rot.y, -o.x * u_rot.y + o.y * u_rot.x);
  vec2 px = u_center + o;
  v_uv = corner;
  gl_Position = vec4(px.x / u_viewport.x * 2.0 - 1.0, 1.0 - px.y / u_viewport.y * 2.0, 0.0, 1.0);
}
)";

// Each texture is sampled through its own crop rect (offset in xy, size in zw). A missing texture
// contributes transparent black, and the mix is then scaled by alpha, which keeps the result
// premultiplied.
const char* kSpriteFragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_a;
uniform sampler2D u_b;
uniform vec4 u_uvA;
uniform vec4 u_uvB;
uniform int u_hasA;
uniform int u_hasB;
uniform float u_mix;
uniform float u_alpha;
out vec4 frag;
void main() {
  vec4 a = u_hasA == 1 ? texture(u_a, u_uvA.xy + v_uv * u_uvA.zw) : vec4(0.0);
  vec4 b = u_hasB == 1 ? texture(u_b, u_uvB.xy + v_uv * u_uvB.zw) : vec4(0.0);
  frag = mix(a, b, u_mix) * u_alpha;
}
)";

// The reduced pass scaled up to the window, under the veil.
const char* kUpscaleVertex = R"(#version 330 core
layout(location = 0) in vec2 corner;
uniform vec4 u_quad;
uniform vec2 u_viewport;
out vec2 v_uv;
void main() {
  vec2 px = u_quad.xy + corner * u_quad.zw;
  v_uv = vec2(corner.x, 1.0 - corner.y);
  gl_Position = vec4(px.x / u_viewport.x * 2.0 - 1.0, 1.0 - px.y / u_viewport.y * 2.0, 0.0, 1.0);
}
)";

// Darkens the colour by u_dim and scales everything by u_alpha. The dither is added in proportion
// to alpha so that transparent areas stay at zero; the max keeps it from going negative.
const char* kUpscaleFragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_tex;
uniform float u_dim;
uniform float u_alpha;
out vec4 frag;
// A 4 × 4 ordered dither of half a level hides the steps of the dark gradients.
float dither() {
  ivec2 p = ivec2(gl_FragCoord.xy) & 3;
  int b = ((p.x ^ p.y) & 1) * 8 + (p.y & 1) * 4 + (((p.x ^ p.y) >> 1) & 1) * 2 + ((p.y >> 1) & 1);
  return (float(b) + 0.5) / 16.0 - 0.5;
}
void main() {
  vec4 c = texture(u_tex, v_uv);
  c = vec4(c.rgb * (1.0 - u_dim), c.a) * u_alpha;
  frag = vec4(max(c.rgb + vec3(dither() / 255.0) * c.a, vec3(0.0)), c.a);
}
)";

// The slot under which the context hands this pass its reduced-size framebuffer.
constexpr int kScratchSlot = 2;
constexpr double kInvisible = 0.0005;  // a layer's opacity below which it is not drawn

// Sprites are only ever drawn into an offscreen layer (the scratch framebuffer), with
// premultiplied over blending.
const int kSpriteProgram = ui::registerProgram({.name = "ambientSprite",
                                                .vertex = kSpriteVertex,
                                                .fragment = kSpriteFragment,
                                                .blends = ui::ProgramSpec::over,
                                                .targets = ui::ProgramSpec::layer});
const int kUpscaleProgram = ui::registerProgram({.name = "ambientUpscale",
                                                 .vertex = kUpscaleVertex,
                                                 .fragment = kUpscaleFragment,
                                                 .blends = ui::ProgramSpec::opaque | ui::ProgramSpec::over |
                                                           ui::ProgramSpec::add});

// One soft layer of the reduced pass.
struct Sprite {
  // center and half are in pixels of the reduced pass. rot holds the cosine and sine of the turn.
  // uvA and uvB are the texture crop rects.
  float center[2], half[2], rot[2], uvA[4], uvB[4];
  ui::TexRef a, b;
  float mix, alpha;
};

struct AmbientParams {
  // Room for every blob plus the two artwork copies and the glow, which is the most paint ever
  // records.
  static constexpr int kMaxSprites = ambient::kBlobs + 3;
  Sprite sprites[kMaxSprites];
  int count = 0;
  int region[4];  // x, y, w, h in pixels of the target
  int small[2];
  // Scale between the reduced pass and target pixels. small times factor covers the region,
  // rounded up.
  int factor;
  float dim, alpha;
  bool opaque;
  ui::BlendMode blend;
};

// The soft layers drawn at a fraction of the resolution, then scaled up into the target.
class AmbientPass : public ui::RenderPass {
 public:
  // Skips the whole frame if either program or the scratch framebuffer is unavailable.
  void render(ui::RenderContext& ctx, const ui::RecordedFrame& frame, const void* params) override {
    const auto& a = *static_cast<const AmbientParams*>(params);
    QOpenGLShaderProgram* sprite = ctx.program(kSpriteProgram);
    QOpenGLShaderProgram* upscale = ctx.program(kUpscaleProgram);
    if (!sprite || !upscale) return;
    const QSize small(a.small[0], a.small[1]);
    QOpenGLFramebufferObject* fbo = ctx.scratch(kScratchSlot, small);
    if (!fbo) return;
    auto& f = ctx.gl();
    f.glBindFramebuffer(GL_FRAMEBUFFER, fbo->handle());
    f.glViewport(0, 0, small.width(), small.height());
    // The reduced pass starts as opaque black. Sprites are composited over it with premultiplied
    // over blending.
    f.glClearColor(0, 0, 0, 1);
    f.glClear(GL_COLOR_BUFFER_BIT);
    f.glEnable(GL_BLEND);
    f.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    sprite->bind();
    sprite->setUniformValue("u_viewport", QVector2D(static_cast<float>(small.width()), static_cast<float>(small.height())));
    sprite->setUniformValue("u_a", 0);
    sprite->setUniformValue("u_b", 1);
    for (int i = 0; i < a.count; ++i) {
      const Sprite& s = a.sprites[i];
      const unsigned ta = ctx.texture(frame, s.a), tb = ctx.texture(frame, s.b);
      // The same skip test paint made, repeated on the GL handles, because a texture may still
      // resolve to 0 here.
      if ((!ta || s.mix >= 1) && (!tb || s.mix <= 0)) continue;
      sprite->setUniformValue("u_center", QVector2D(s.center[0], s.center[1]));
      sprite->setUniformValue("u_half", QVector2D(s.half[0], s.half[1]));
      sprite->setUniformValue("u_rot", QVector2D(s.rot[0], s.rot[1]));
      sprite->setUniformValue("u_uvA", QVector4D(s.uvA[0], s.uvA[1], s.uvA[2], s.uvA[3]));
      sprite->setUniformValue("u_uvB", QVector4D(s.uvB[0], s.uvB[1], s.uvB[2], s.uvB[3]));
      sprite->setUniformValue("u_hasA", ta ? 1 : 0);
      sprite->setUniformValue("u_hasB", tb ? 1 : 0);
      sprite->setUniformValue("u_mix", s.mix);
      sprite->setUniformValue("u_alpha", s.alpha);
      // Unit 1 is bound first so that unit 0 stays active. The later bind of the scratch texture
      // then lands on unit 0, which u_tex reads.
      f.glActiveTexture(GL_TEXTURE1);
      f.glBindTexture(GL_TEXTURE_2D, tb);
      f.glActiveTexture(GL_TEXTURE0);
      f.glBindTexture(GL_TEXTURE_2D, ta);
      ctx.drawQuad();
    }
    // Unbinds unit 1 so the sprite texture does not stay attached for later passes.
    f.glActiveTexture(GL_TEXTURE1);
    f.glBindTexture(GL_TEXTURE_2D, 0);
    f.glActiveTexture(GL_TEXTURE0);

    // Scaled up into the window, under the veil.
    ctx.bindTarget();
    ctx.applyBlend(a.blend);
    // The pass is opaque at full opacity: without blending llvmpipe drops what lay under it.
    if (a.opaque) f.glDisable(GL_BLEND);
    upscale->bind();
    // The quad spans small × factor pixels, which can pass the region's right and bottom edges by
    // up to factor - 1 pixels. Example: width 1001 with factor 8 gives 126 texels, so 1008 pixels.
    upscale->setUniformValue("u_quad", QVector4D(static_cast<float>(a.region[0]), static_cast<float>(a.region[1]),
                                                 static_cast<float>(small.width() * a.factor),
                                                 static_cast<float>(small.height() * a.factor)));
    const QSize target = ctx.targetSize();
    upscale->setUniformValue("u_viewport", QVector2D(static_cast<float>(target.width()),
                                                     static_cast<float>(target.height())));
    upscale->setUniformValue("u_tex", 0);
    upscale->setUniformValue("u_dim", a.dim);
    upscale->setUniformValue("u_alpha", a.alpha);
    f.glBindTexture(GL_TEXTURE_2D, fbo->texture());
    ctx.drawQuad();
    // Restores blending for whatever draws after this pass.
    f.glEnable(GL_BLEND);
    f.glBindTexture(GL_TEXTURE_2D, 0);
  }
};

// The timing of the platform's own implicit animations.
ui::Animation fade(double seconds) { return ui::Animation::timingCurve(0.25, 0.1, 0.25, 1.0, seconds); }

double frameNow() { return ui::FrameClock::shared().now(); }

// The centred square of an image in 0…1 units: aspect fill of a square.
QVector4D squareCrop(QSize size) {
  if (size.isEmpty()) return QVector4D(0, 0, 1, 1);
  const double a = static_cast<double>(size.width()) / size.height();
  if (a > 1) return QVector4D(static_cast<float>((1 - 1 / a) / 2), 0, static_cast<float>(1 / a), 1);
  if (a < 1) return QVector4D(0, static_cast<float>((1 - a) / 2), 1, static_cast<float>(a));
  return QVector4D(0, 0, 1, 1);
}

}  // namespace

// ---- AmbientView ----

AmbientView::AmbientView() : guard_(std::make_unique<QObject>()), pacer_(std::make_unique<ui::FramePacer>(this)) {
  name = QStringLiteral("ambient");
  for (auto& i : images_) i = std::make_unique<ui::GlTexture>();
  for (auto& i : oldImages_) i = std::make_unique<ui::GlTexture>();
  artImage_ = std::make_unique<ui::GlTexture>();
  oldArtImage_ = std::make_unique<ui::GlTexture>();
  pulseTimer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&pulseTimer_, &QTimer::timeout, guard_.get(), [this] { pulseTick(); });
  // The default palette and the flowing style are set without animation, so the first frame shows
  // them fully.
  setPalette(defaultPalette(), false);
  setStyle(BackgroundStyle::flowing, false);
}

// Both drivers are stopped before the members they call back into are destroyed.
AmbientView::~AmbientView() {
  pulseTimer_.stop();
  pacer_->stop();
}

void AmbientView::setClock(const Clock& clock) {
  // The new clock starts in the pause state the old one had.
  const bool was = clock_.paused();
  clock_ = ui::LayerClock(clock);
  if (was) clock_.pause();
}

void AmbientView::setBeatSource(const BeatMeter* meter, const LiveBandMix* mix) {
  meter_ = meter;
  mix_ = mix;
}

void AmbientView::update(BackgroundStyle style, const QVector<PaletteColor>& palette, const QImage& artwork,
                         double strength, bool paused, bool reduced) {
  // The palette is rebuilt only when it differs. setArtwork compares images itself, and the style
  // fades only when it changes.
  setStrength(strength);
  if (palette != palette_) setPalette(palette, true);
  setArtwork(artwork);
  if (style != style_) setStyle(style, true);
  setPaused(paused);
  setReduced(reduced);
}

void AmbientView::setStyle(BackgroundStyle style, bool animated) {
  style_ = style;
  const ambient::StyleOpacities o = ambient::styleOpacities(style);
  const ui::Animation a = animated ? fade(0.7) : ui::Animation::none();
  const double now = frameNow();
  // Every layer heads for the new style's opacity over the same 0.7 s fade, or jumps there when
  // not animated. The blob scale returns to 1, which drops any pulse swelling.
  blobs_.set(o.blobs, a, now);
  art_.set(o.art, a, now);
  art2_.set(o.art2, a, now);
  glow_.set(o.glow, a, now);
  dim_.set(o.dim, a, now);
  blobScale_.set(1.0, a, now);
  if (animated) animationStarted();
  SceneItem::update();
  updatePulseTimer();
}

void AmbientView::setPalette(const QVector<PaletteColor>& palette, bool animated) {
  palette_ = palette;
  // An empty palette is stored, but the textures are kept, so the last colours stay on screen.
  if (palette.isEmpty()) return;
  ++paletteChanges_;
  // The current textures become the fading-out set. The new set is cleared, and its colours are
  // only recorded for blobTexture to build on first use.
  std::swap(images_, oldImages_);
  std::swap(colors_, oldColors_);
  // Index kBlobs is the glow's slot, so the arrays hold one more entry than there are blobs.
  for (int i = 0; i <= ambient::kBlobs; ++i) {
    const auto c = i < ambient::kBlobs ? ambient::blobColor(palette, i) : ambient::glowColor(palette);
    const auto k = static_cast<std::size_t>(i);
    images_[k]->clear();
    colors_[k] = c ? std::optional<QColor>(ambient::toColor(*c)) : std::nullopt;
  }
  const double now = frameNow();
  // The mix drops to 0 and then animates to 1 over 1.2 s, fading from the old textures to the new.
  // Without animation it is set straight to 1.
  paletteMix_.set(animated ? 0.0 : 1.0, ui::Animation::none(), now);
  if (animated) {
    paletteMix_.set(1.0, fade(1.2), now);
    animationStarted();
  }
  SceneItem::update();
}

void AmbientView::setArtwork(const QImage& artwork) {
  // Images are compared by cache key. Two null images count as the same, and a null against a
  // non-null does not.
  const bool same = artwork.isNull() ? artwork_.isNull() : (!artwork_.isNull() && artwork.cacheKey() == artwork_.cacheKey());
  if (same) return;
  artwork_ = artwork;
  ++artworkChanges_;
  std::swap(artImage_, oldArtImage_);
  artImage_->setImage(artwork);
  const double now = frameNow();
  // Every artwork change cross-fades from the previous image over 1 s, including a change to or
  // from no artwork.
  artMix_.set(0.0, ui::Animation::none(), now);
  artMix_.set(1.0, fade(1.0), now);
  animationStarted();
  SceneItem::update();
}

void AmbientView::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  // The layer clock stops while paused, so drift, breathing and turns resume where they were.
  if (paused)
    clock_.pause();
  else
    clock_.resume();
  updatePulseTimer();
  updateFrames();
}

void AmbientView::setReduced(bool reduced) {
  if (reduced == reduced_) return;
  reduced_ = reduced;
  // Stopping the timer makes updatePulseTimer restart it with the interval for the new power
  // level.
  pulseTimer_.stop();
  updatePulseTimer();
  updateFrames();
}

void AmbientView::shownChanged(bool) {
  updatePulseTimer();
  updateFrames();
}

ui::GlTexture& AmbientView::blobTexture(bool old, std::size_t i) {
  // The gradient image is built on the first request after a palette change. The pending colour is
  // then cleared, so each texture is built once.
  ui::GlTexture& texture = old ? *oldImages_[i] : *images_[i];
  std::optional<QColor>& color = old ? oldColors_[i] : colors_[i];
  if (color) {
    texture.setImage(ambient::blobImage(*color));
    color.reset();
  }
  return texture;
}

void AmbientView::dropFadedImages() {
  // A texture cleared here frees its GL copy the next time it is bound, or with the view.
  if (paletteMix_.value() >= 1)
    for (std::size_t i = 0; i < oldImages_.size(); ++i) {
      oldColors_[i].reset();
      if (!oldImages_[i]->isEmpty()) oldImages_[i]->clear();
    }
  if (artMix_.value() >= 1 && !oldArtImage_->isEmpty()) oldArtImage_->clear();
}

void AmbientView::updatePulseTimer() {
  if (style_ == BackgroundStyle::pulse && !paused_ && isShown()) {
    // Integer intervals: 66 ms when reduced, 33 ms otherwise.
    if (!pulseTimer_.isActive()) pulseTimer_.start(reduced_ ? 1000 / 15 : 1000 / 30);
  } else {
    pulseTimer_.stop();
  }
}

void AmbientView::updateFrames() {
  // The frame pacer runs only while shown and awake, with the lower argument when power is
  // reduced.
  if (isShown() && !paused_)
    pacer_->start(reduced_ ? 30 : 60);
  else
    pacer_->stop();
}

bool AmbientView::framesRunning() const { return pacer_->isRunning(); }

void AmbientView::pulseTick() {
  std::array<float, 3> beats{};
  if (meter_)
    for (int j = 0; j < 3; ++j) beats[static_cast<std::size_t>(j)] = meter_->beat(j);
  // Without a meter the beats are 0; without a mix a default BandMix is used.
  const BandMix mix = mix_ ? mix_->current(meter_) : BandMix{};
  const ambient::Pulse p = ambient::pulse(weightedBeat(mix, beats.data()), strength_);
  const double now = frameNow();
  // Values jump on each tick rather than animating; the tick rate alone smooths them.
  glow_.set(p.glowOpacity, ui::Animation::none(), now);
  blobScale_.set(p.blobScale, ui::Animation::none(), now);
  dim_.set(p.dimOpacity, ui::Animation::none(), now);
  SceneItem::update();
}

bool AmbientView::advance(double now) {
  bool moving = SceneItem::advance(now);
  // Every animated value advances, because |= does not short-circuit. The item keeps moving while
  // any of them changes.
  for (auto* a : {&blobs_, &art_, &art2_, &glow_, &dim_, &blobScale_, &paletteMix_, &artMix_}) moving |= a->advance(now);
  return moving;
}

void AmbientView::paint(ui::GlPainter& painter) {
  const QSizeF s = size();
  if (s.isEmpty()) return;
  const double alpha = std::clamp(painter.opacity(), 0.0, 1.0);
  if (alpha <= 0) return;
  // The item's bounds in target pixels, clipped to the target. Nothing is drawn when none of it is
  // on the target.
  const QRect region =
      painter.toPixels(bounds()).toAlignedRect().intersected(QRect(QPoint(0, 0), painter.targetSize()));
  if (region.isEmpty()) return;
  if (!pass_) pass_ = std::make_shared<AmbientPass>();

  // The soft layers at an eighth of the resolution: the softest of them (the blurred cover
  // at σ ≈ 190 pixels, the blobs) change by far less than a level between its texels.
  const int factor = 8 * std::max(1, static_cast<int>(std::lround(painter.dpr())));
  // Rounds up, so the reduced pass covers the whole region.
  const QSize small((region.width() + factor - 1) / factor, (region.height() + factor - 1) / factor);
  AmbientParams params{};
  params.region[0] = region.x();
  params.region[1] = region.y();
  params.region[2] = region.width();
  params.region[3] = region.height();
  params.small[0] = small.width();
  params.small[1] = small.height();
  params.factor = factor;

  const QTransform& t = painter.transform();
  // Maps local coordinates straight to reduced-pass pixels. Example: m11 = 2, dx = 100, region.x =
  // 100 and factor 16 send local x = 80 to (160 + 0) / 16 = 10.
  const double sx = t.m11() / factor, sy = t.m22() / factor;
  const double ox = (t.dx() - region.x()) / factor, oy = (t.dy() - region.y()) / factor;
  const double time = clock_.time();
  // Sizes use the longer side, so the squares cover the whole view in either orientation.
  const double m = std::max(s.width(), s.height());
  const QPointF mid(s.width() / 2, s.height() / 2);
  const auto put4 = [](float* out, const QVector4D& v) {
    out[0] = v.x(), out[1] = v.y(), out[2] = v.z(), out[3] = v.w();
  };
  const auto draw = [&](QPointF center, double side, double angle, ui::GlTexture& from, ui::GlTexture& to, double mix,
                        double opacity, bool crop) {
    // Layers that are invisible, or that would exceed the sprite array, are not recorded.
    if (opacity <= kInvisible || params.count >= AmbientParams::kMaxSprites) return;
    const double m2 = std::clamp(mix, 0.0, 1.0);
    // Skips a layer whose visible texture is empty: the old one at full mix, the new one at zero
    // mix, or both.
    if ((from.isEmpty() || m2 >= 1) && (to.isEmpty() || m2 <= 0)) return;
    Sprite& sp = params.sprites[params.count++];
    sp.center[0] = static_cast<float>(center.x() * sx + ox);
    sp.center[1] = static_cast<float>(center.y() * sy + oy);
    sp.half[0] = static_cast<float>(side / 2 * sx);
    sp.half[1] = static_cast<float>(side / 2 * sy);
    sp.rot[0] = static_cast<float>(std::cos(angle));
    sp.rot[1] = static_cast<float>(std::sin(angle));
    put4(sp.uvA, crop ? squareCrop(from.pixelSize()) : QVector4D(0, 0, 1, 1));
    put4(sp.uvB, crop ? squareCrop(to.pixelSize()) : QVector4D(0, 0, 1, 1));
    sp.a = painter.texture(from);
    sp.b = painter.texture(to);
    sp.mix = static_cast<float>(m2);
    sp.alpha = static_cast<float>(std::clamp(opacity, 0.0, 1.0));
  };

  // Runs before textures are chosen, so finished fades no longer draw their old images.
  dropFadedImages();
  // Blobs, in their container scaled about the middle by the pulse.
  const double scale = blobScale_.value();
  for (int i = 0; i < ambient::kBlobs && blobs_.value() > kInvisible; ++i) {
    // Each blob's drift position is scaled about the view's middle by the pulse's blob scale.
    const QPointF c = mid + (ambient::drift(i, time, s) - mid) * scale;
    const auto k = static_cast<std::size_t>(i);
    draw(c, 0.95 * m * ambient::breathe(i, time) * scale, 0, blobTexture(true, k), blobTexture(false, k),
         paletteMix_.value(), blobs_.value(), false);
  }
  // The two artwork copies.
  draw(mid, 1.5 * m, ambient::turn(0, time), *oldArtImage_, *artImage_, artMix_.value(), art_.value(), true);
  draw(mid, 1.2 * m, ambient::turn(1, time), *oldArtImage_, *artImage_, artMix_.value(), art2_.value(), true);
  // The pulse's glow.
  if (glow_.value() > kInvisible)
    draw(mid, 1.3 * m, 0, blobTexture(true, ambient::kBlobs), blobTexture(false, ambient::kBlobs),
         paletteMix_.value(), glow_.value(), false);
  // The dim is clamped to 0…1 before it reaches the shader.
  params.dim = static_cast<float>(std::clamp(dim_.value(), 0.0, 1.0));
  params.alpha = static_cast<float>(alpha);
  params.blend = painter.blendMode();
  // Only a fully opaque draw with normal blending is treated as opaque.
  params.opaque = alpha >= 1 && painter.blendMode() == ui::BlendMode::normal;
  painter.pass(pass_, params);
}

// ---- BackgroundView ----

BackgroundView::BackgroundView(const SceneEnv& env, Presentation role)
    : env_(env),
      role_(role),
      mix_(std::make_unique<LiveBandMix>(env.defaults, QStringLiteral("bg"))),
      guard_(std::make_unique<QObject>()) {
  name = QStringLiteral("backgroundView");
  // The view fades in and out by opacity as it becomes present or not.
  setTransition(ui::Transition::opacity());
  ambient_ = add<AmbientView>();
  // The ambient view reads beats from the shared meter through this view's own band mix.
  ambient_->setBeatSource(env_.meter, mix_.get());
  if (env_.state) {
    // Sleep and power changes restyle the background and, while shown, re-decide whether the pulse
    // tap is held.
    QObject::connect(env_.state, &AppState::displayAsleepChanged, guard_.get(), [this] {
      refresh();
      if (isShown()) updatePulseTap();
    });
    QObject::connect(env_.state, &AppState::powerChanged, guard_.get(), [this] {
      refresh();
      if (isShown()) updatePulseTap();
    });
  }
  if (env_.player) {
    QObject::connect(env_.player, &Player::paletteChanged, guard_.get(), [this] { refresh(); });
    QObject::connect(env_.player, &Player::artworkChanged, guard_.get(), [this] { refresh(); });
  }
  if (env_.defaults) QObject::connect(env_.defaults, &Defaults::changed, guard_.get(), [this] { refresh(); });
  refresh();
}

BackgroundView::~BackgroundView() {
  // Releases the tap only if it could have been taken, that is, while shown.
  if (isShown() && env_.meter) env_.meter->release(QStringLiteral("pulse"));
}

void BackgroundView::setChosenStyle(BackgroundStyle style) {
  if (style == chosen_) return;
  chosen_ = style;
  refresh();
  if (isShown()) updatePulseTap();
}

void BackgroundView::refresh() {
  const PowerLevel power = env_.state ? env_.state->power() : PowerLevel::full;
  // The ambient view is paused while asleep or at minimal power, and reduced at any level below
  // full. Without a player, the default palette and no artwork are used.
  const bool asleep = env_.state && env_.state->displayAsleep();
  const PulseStrength strength =
      env_.defaults ? readEnumSetting(*env_.defaults, keys::pulseStrength, PulseStrength::medium) : PulseStrength::medium;
  ambient_->update(ambient::shownStyle(chosen_, power), env_.player ? env_.player->palette() : defaultPalette(),
                   env_.player ? env_.player->blurredArtwork() : QImage(), ambient::strengthFactor(strength),
                   asleep || power == PowerLevel::minimal, power != PowerLevel::full);
}

void BackgroundView::shownChanged(bool shown) {
  // Hiding always releases the pulse tap; showing re-decides whether to take it.
  if (shown)
    updatePulseTap();
  else if (env_.meter)
    env_.meter->release(QStringLiteral("pulse"));
}

void BackgroundView::updatePulseTap() {
  if (!env_.meter) return;
  const QString id = QStringLiteral("pulse");
  const bool asleep = env_.state && env_.state->displayAsleep();
  const PowerLevel power = env_.state ? env_.state->power() : PowerLevel::full;
  // The tap is held only for the pulse style, awake and at full power.
  if (chosen_ != BackgroundStyle::pulse || asleep || power != PowerLevel::full) {
    env_.meter->release(id);
    return;
  }
  const auto granted = [this] { return env_.defaults && env_.defaults->boolValue(keys::audioTapGranted); };
  // On the lock screen without the audio permission granted, the tap is neither taken nor
  // released.
  if (!granted() && env_.state && env_.state->onLockScreen()) return;
  env_.meter->acquire(id);
  // Leaving full screen until the sound is confirmed makes sense only where the widget
  // layout exists: the desktop shows no widget card to come back from.
  if (!granted() && role_ == Presentation::lock)
    QTimer::singleShot(400, guard_.get(), [this] { collapseToWidget(); });
}

void BackgroundView::collapseToWidget() {
  if (!env_.state) return;
  const ui::Animation spring =
      env_.defaults ? motionSpring(currentMotion(*env_.defaults)) : motionSpring(Motion::bouncy);
  // Settings, lyrics and the expanded state close together under one spring. Clearing expanded
  // makes BackgroundLayer::refresh hide this view.
  ui::withAnimation(spring, [this] {
    env_.state->setShowSettings(false);
    env_.state->setShowLyrics(false);
    env_.state->setExpanded(false);
  });
}

void BackgroundView::paint(ui::GlPainter&) {
  // The view draws nothing itself; it keeps the ambient child filling its bounds.
  if (ambient_->frame() != bounds()) ambient_->setFrame(bounds(), ui::Animation::none());
}

// ---- BackgroundLayer ----

BackgroundLayer::BackgroundLayer(const SceneEnv& env, Presentation role)
    : env_(env), role_(role), guard_(std::make_unique<QObject>()) {
  name = QStringLiteral("background");
  view_ = add<BackgroundView>(env, role);
  // The view starts hidden without animation. refresh then decides whether to show it.
  view_->setPresent(false, ui::Animation::none());
  if (env_.state) {
    for (auto signal : {&AppState::activeChanged, &AppState::expandedChanged})
      QObject::connect(env_.state, signal, guard_.get(), [this] { refresh(); });
    QObject::connect(env_.state, &AppState::presentationChanged, guard_.get(), [this] { refresh(); });
  }
  if (env_.defaults) QObject::connect(env_.defaults, &Defaults::changed, guard_.get(), [this] { readSettings(); });
  // The chosen style is read before the first refresh.
  readSettings();
  refresh();
}

BackgroundLayer::~BackgroundLayer() = default;

void BackgroundLayer::readSettings() {
  // Flowing is used when the setting is absent. setChosenStyle ignores an unchanged value.
  if (env_.defaults)
    view_->setChosenStyle(readEnumSetting(*env_.defaults, keys::backgroundStyle, BackgroundStyle::flowing));
}

void BackgroundLayer::refresh() {
  const bool shown =
      env_.state && env_.state->active() && env_.state->presentation() == role_ && env_.state->expanded();
  // Uses the ambient animation, so a change made inside withAnimation (such as collapseToWidget's
  // spring) moves the view with it.
  view_->setPresent(shown, ui::currentAnimation());
}

void BackgroundLayer::paint(ui::GlPainter&) {
  // Keeps the view filling this layer's bounds.
  if (view_->frame() != bounds()) view_->setFrame(bounds(), ui::Animation::none());
}

}  // namespace qo
