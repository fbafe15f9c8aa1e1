/*
 * Draws the ring visualiser. OrbelVisualizer keeps its settings, power state, track and palette in
 * step with the environment and passes the geometry to a render queue that produces frames of ring
 * points. On each paint it takes the newest frame, packs everything the GPU needs into one
 * OrbelParams block and hands that block, with an OrbelPass, to the painter. OrbelPass::render
 * later runs with the GL context current. It uploads the points to a buffer texture when the frame
 * serial changes, optionally draws a blurred shadow of the glow ring at an eighth of the
 * resolution, then draws the glow fill as a triangle fan and all rings as instanced strips. The
 * shaders rebuild each ring's closed spline from the uploaded points.
 */
#include "scene/orbel.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/autoreadout.h"
#include "audio/beatmeter.h"
#include "audio/livebandmix.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "scene/usesaudiotap.h"
#include "state/appstate.h"
#include "state/settings.h"
#include "ui/framepacer.h"
#include "ui/glpainter.h"
#include "ui/rendercontext.h"

namespace qo {
namespace orbel {

// Non-finite or out-of-range hue and saturation are clamped to 0..1, with NaN becoming 0.
// Saturation is then raised to at least 0.6, so h 0.3, s 0.2 gives HSV (0.3, 0.6, 1).
QColor ringColor(const PaletteColor& c) {
  const auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
  return QColor::fromHsvF(static_cast<float>(unit(c.h)), static_cast<float>(std::max(unit(c.s), 0.6)), 1.0f, 1.0f)
      .toRgb();
}

// Repeating the first colour makes the conic gradient end at t = 1 on the colour it started with
// at t = 0, so no seam shows. For example, [red, blue] becomes [red, blue, red].
QVector<QColor> gradientColors(const QVector<QColor>& colors) {
  if (colors.isEmpty()) return {};
  QVector<QColor> out = colors;
  out.append(colors.front());
  return out;
}

// An empty palette gives opaque black.
QColor glowFill(const QVector<QColor>& colors) {
  if (colors.isEmpty()) return QColor(0, 0, 0);
  QColor c = colors.front().toRgb();
  c.setAlphaF(0.6f);
  return c;
}

// An empty palette gives opaque black.
QColor glowShadow(const QVector<QColor>& colors) {
  if (colors.isEmpty()) return QColor(0, 0, 0);
  return (colors.size() > 1 ? colors[1] : colors[0]).toRgb();
}

// fmod wraps at 90 s, so 45 s gives π and 135 s also gives π. A negative time keeps its sign
// through fmod, so the angle stays within (-2π, 2π).
double spinAngle(double seconds) {
  if (!std::isfinite(seconds)) return 0;
  return 2 * std::numbers::pi * std::fmod(seconds, 90.0) / 90.0;
}

}  // namespace orbel

namespace {

// Strip steps per spline segment: a chord of a few pixels strays from the curve by a
// hundredth of a pixel, and every vertex costs time on the GUI thread under llvmpipe.
constexpr int kSubdivisions = 4;
// Must equal the size of the u_from and u_to arrays in kRingsFragment, since all kMaxStops entries
// are uploaded.
constexpr int kMaxStops = 9;           // up to eight colours and the first again
// paint converts this to pixels with the transform's scale. At scale 2, σ is 50 px on the target
// and 6.25 px in the small buffer.
constexpr double kShadowRadius = 50;   // points; σ = radius / 2
// Divides both the shadow region's size (rounded up) and the fan transform that draws into it.
constexpr int kShadowFactor = 8;       // the shadow is blurred at an eighth of the resolution

// The closed spline of one ring evaluated on the GPU from the ring's 96 points.
const char* kSplineCommon = R"(#version 330 core
uniform samplerBuffer u_points;  // x, y of the rings' points, ring-major, local
uniform int u_segments;
uniform float u_c;
uniform vec2 u_center;     // the spin's centre, local
uniform vec2 u_shift;      // from the frame's centre to the view's middle now
uniform vec2 u_spin;       // cos, sin of the turn (counter-clockwise on screen)
uniform vec4 u_transform;  // local → pixels: x·s.x + t.x, y·s.y + t.y
uniform vec2 u_viewport;
vec2 pointAt(int ring, int j) {
  j = (j % 96 + 96) % 96;
  return texelFetch(u_points, ring * 96 + j).xy;
}
// The spline at step `idx` of ring `ring`, and its tangent; both turned and in pixels.
void splineAt(int ring, int idx, out vec2 pos, out vec2 der) {
  int k = idx / u_segments;
  float t = float(idx - k * u_segments) / float(u_segments);
  vec2 pm = pointAt(ring, k - 1), p0 = pointAt(ring, k), p1 = pointAt(ring, k + 1), p2 = pointAt(ring, k + 2);
  vec2 c1 = p0 + (p1 - pm) * u_c;
  vec2 c2 = p1 - (p2 - p0) * u_c;
  float u = 1.0 - t;
  vec2 p = u * u * u * p0 + 3.0 * u * u * t * c1 + 3.0 * u * t * t * c2 + t * t * t * p1;
  vec2 d = 3.0 * u * u * (c1 - p0) + 6.0 * u * t * (c2 - c1) + 3.0 * t * t * (p1 - c2);
  vec2 r = p + u_shift - u_center;
  r = vec2(r.x * u_spin.x + r.y * u_spin.y, -r.x * u_spin.y + r.y * u_spin.x);
  d = vec2(d.x * u_spin.x + d.y * u_spin.y, -d.x * u_spin.y + d.y * u_spin.x);
  pos = (u_center + r) * u_transform.xy + u_transform.zw;
  der = d * u_transform.xy;
}
vec4 toClip(vec2 px) {
  return vec4(px.x / u_viewport.x * 2.0 - 1.0, 1.0 - px.y / u_viewport.y * 2.0, 0.0, 1.0);
}
)";

// Rings: one triangle strip per ring (instance), two vertices per spline step.
const char* kRingsVertexMain = R"(
uniform float u_halfWidth;  // pixels
out float v_d;
out vec2 v_px;
void main() {
  vec2 pos, der;
  splineAt(gl_InstanceID, gl_VertexID >> 1, pos, der);
  float len = length(der);
  vec2 n = len > 1e-6 ? vec2(-der.y, der.x) / len : vec2(0.0);
  float side = (gl_VertexID & 1) == 1 ? 1.0 : -1.0;
  float reach = u_halfWidth + 1.0;
  v_px = pos + n * side * reach;
  v_d = side * reach;
  gl_Position = toClip(v_px);
}
)";

// Coverage of a line of the stroke's width by each pixel, times the conic gradient.
// The gradient starts straight down (where sample 0 of the ring points) and sweeps
// counter-clockwise on screen, the same way as the samples; it turns with the spin.
const char* kRingsFragment = R"(#version 330 core
in float v_d;
in vec2 v_px;
uniform float u_halfWidth;
uniform vec2 u_centerPx;
uniform float u_spinAngle;
uniform vec4 u_from[9];
uniform int u_fromCount;
uniform vec4 u_to[9];
uniform int u_toCount;
uniform float u_mix;
uniform float u_alpha;
out vec4 frag;
vec4 conicFrom(float t) {
  if (u_fromCount <= 0) return vec4(0.0);
  if (u_fromCount == 1) return u_from[0];
  float x = t * float(u_fromCount - 1);
  int i = min(int(floor(x)), u_fromCount - 2);
  return mix(u_from[i], u_from[i + 1], x - float(i));
}
vec4 conicTo(float t) {
  if (u_toCount <= 0) return vec4(0.0);
  if (u_toCount == 1) return u_to[0];
  float x = t * float(u_toCount - 1);
  int i = min(int(floor(x)), u_toCount - 2);
  return mix(u_to[i], u_to[i + 1], x - float(i));
}
void main() {
  float cov = clamp(min(v_d + u_halfWidth, 0.5) - max(v_d - u_halfWidth, -0.5), 0.0, 1.0);
  vec2 r = v_px - u_centerPx;
  float a = atan(-r.y, r.x) - u_spinAngle + 1.57079633;
  float t = fract(a / 6.28318531);
  frag = mix(conicFrom(t), conicTo(t), u_mix) * (cov * u_alpha);
}
)";

// The glow's filled ring: a fan from the centre over the spline of one ring.
const char* kFanVertexMain = R"(
uniform int u_ring;
void main() {
  vec2 pos, der;
  if (gl_VertexID == 0) {
    pos = u_center * u_transform.xy + u_transform.zw;
  } else {
    splineAt(u_ring, gl_VertexID - 1, pos, der);
  }
  gl_Position = toClip(pos);
}
)";

// Used by the fan both as the white mask drawn into the shadow buffer and as the premultiplied
// glow fill on the target.
const char* kFlatFragment = R"(#version 330 core
uniform vec4 u_color;
out vec4 frag;
void main() { frag = u_color; }
)";

// The blurred fill's alpha as the glow's shadow colour.
const char* kShadowVertex = R"(#version 330 core
layout(location = 0) in vec2 corner;
uniform vec4 u_quad;
uniform vec4 u_uv;  // the quad's part of the blurred texture
uniform vec2 u_viewport;
out vec2 v_uv;
void main() {
  vec2 px = u_quad.xy + corner * u_quad.zw;
  v_uv = u_uv.xy + corner * u_uv.zw;
  gl_Position = vec4(px.x / u_viewport.x * 2.0 - 1.0, 1.0 - px.y / u_viewport.y * 2.0, 0.0, 1.0);
}
)";

// Only the blurred mask's alpha is read. u_color is already premultiplied, so scaling all four
// channels keeps the output premultiplied.
const char* kShadowFragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_tex;
uniform vec4 u_color;
out vec4 frag;
void main() { frag = u_color * texture(u_tex, v_uv).a; }
)";

// The colour's own alpha is multiplied by `alpha` and clamped, then RGB is scaled by the result.
// For example, (1, 0.5, 0) at alpha 0.6 with alpha 0.5 gives (0.3, 0.15, 0, 0.3).
QVector4D premultiplied(const QColor& c, double alpha) {
  const QColor r = c.toRgb();
  const float a = static_cast<float>(std::clamp(r.alphaF() * alpha, 0.0, 1.0));
  return QVector4D(r.redF() * a, r.greenF() * a, r.blueF() * a, a);
}

// Start times for the colour animations are taken from the shared frame clock.
double frameNow() { return ui::FrameClock::shared().now(); }

// Programs are registered once during static initialisation, and each render looks them up by the
// returned id. Both spline programs take no vertex attributes: vertex and instance ids select the
// spline step and the ring. bufferTexture is set because of the samplerBuffer.
const int kRingsProgram = ui::registerProgram({.name = "orbelRings",
                                               .vertex = std::string(kSplineCommon) + kRingsVertexMain,
                                               .fragment = kRingsFragment,
                                               .input = ui::ProgramSpec::Input::generated,
                                               .blends = ui::ProgramSpec::over | ui::ProgramSpec::add,
                                               .bufferTexture = true});
// This program also draws the opaque white mask into the shadow buffer, with blending off.
const int kFanProgram = ui::registerProgram({.name = "orbelFan",
                                             .vertex = std::string(kSplineCommon) + kFanVertexMain,
                                             .fragment = kFlatFragment,
                                             .input = ui::ProgramSpec::Input::generated,
                                             .blends = ui::ProgramSpec::opaque | ui::ProgramSpec::over |
                                                       ui::ProgramSpec::add,
                                             .targets = ui::ProgramSpec::window | ui::ProgramSpec::layer,
                                             .bufferTexture = true});
// Unlike the spline programs, this one reads a `corner` attribute, which drawQuad supplies.
const int kShadeProgram = ui::registerProgram({.name = "orbelShadow",
                                               .vertex = kShadowVertex,
                                               .fragment = kShadowFragment,
                                               .blends = ui::ProgramSpec::over | ui::ProgramSpec::add});

// Handed to the painter as raw bytes and read back through a static_cast in OrbelPass::render. It
// must therefore stay plain data with no owning members. Most of its size is the points array.
struct OrbelParams {
  std::array<float, orbel::kRings * orbel::kSamples * 2> points;
  std::uint64_t serial;
  int ringCount;
  ui::BlendMode blend;
  float center[2], shift[2], spin[2], toPixels[4];
  float angle, halfWidth, centerPx[2];
  // The glow: fill colour, and its shadow (when `shadow`) in a region of the target
  // drawn at an eighth of the resolution, then blurred.
  float glowAlpha, fill[4];
  // When false, the fields up to `small` are not set by paint and are not read by render.
  bool shadow;
  // sigma is in small-buffer pixels. quad is the drawn part of the target in pixels, and uv is the
  // matching part of the blurred texture, with the vertical direction flipped.
  float shadowColor[4], sigma, quad[4], uv[4];
  // region is the target rectangle (x, y, width, height) the small buffer covers. small is that
  // size divided by kShadowFactor, rounded up.
  int region[4], small[2];
  // The rings' gradient.
  float ringsAlpha, mix;
  // toCount must be above zero for the rings to be drawn. A fromCount of 0 makes the shader's
  // start colour transparent.
  int fromCount, toCount;
  // Premultiplied at full alpha; the shader scales them by coverage and ringsAlpha.
  float from[kMaxStops][4], to[kMaxStops][4];
};

// The ring's points in a buffer texture of the context, refilled when new points come.
struct OrbelGl : ui::PassState {
  // A zero buffer means the GL objects are not created yet. serial records which frame's points
  // the buffer holds.
  unsigned buffer = 0, texture = 0;
  std::uint64_t serial = 0;
  // The context that created the objects, checked again before deleting them.
  QOpenGLContext* context = nullptr;
  // The objects are only deleted while their own context is current. Otherwise they are left as
  // they are.
  ~OrbelGl() override {
    if (context && QOpenGLContext::currentContext() == context) {
      auto* f = context->extraFunctions();
      f->glDeleteTextures(1, &texture);
      f->glDeleteBuffers(1, &buffer);
    }
  }
};

// Stateless apart from its per-context OrbelGl, so a single shared instance serves every frame.
class OrbelPass : public ui::RenderPass {
 public:
  void render(ui::RenderContext& ctx, const ui::RecordedFrame&, const void* params) override;
};

// Order matters: points are uploaded first, then the shadow is drawn off-screen and composited,
// then the fill, then the rings. The later layers are drawn over the earlier ones.
void OrbelPass::render(ui::RenderContext& ctx, const ui::RecordedFrame&, const void* params) {
  const auto& o = *static_cast<const OrbelParams*>(params);
  auto& f = ctx.gl();
  auto& gl = ctx.state<OrbelGl>();
  // The buffer is sized for a full Frame's points, so any later upload of up to kRings rings fits.
  // RG32F makes each texel one (x, y) pair, which the shader reads as texelFetch(ring * 96 +
  // j).xy. This 96 stride must match orbel::kSamples.
  if (!gl.buffer) {
    gl.context = ctx.context();
    f.glGenBuffers(1, &gl.buffer);
    f.glBindBuffer(GL_TEXTURE_BUFFER, gl.buffer);
    f.glBufferData(GL_TEXTURE_BUFFER, sizeof(orbel::Frame::points), nullptr, GL_DYNAMIC_DRAW);
    f.glGenTextures(1, &gl.texture);
    f.glBindTexture(GL_TEXTURE_BUFFER, gl.texture);
    f.glTexBuffer(GL_TEXTURE_BUFFER, GL_RG32F, gl.buffer);
    f.glBindTexture(GL_TEXTURE_BUFFER, 0);
    f.glBindBuffer(GL_TEXTURE_BUFFER, 0);
  }
  // Uploads only when a new frame arrives. A redraw of the same frame with only the spin changed
  // reuses the buffer. Only ringCount × kSamples × 2 floats are sent, for example 576 floats for 3
  // rings of 96 samples.
  if (gl.serial != o.serial) {
    gl.serial = o.serial;
    const int floats = o.ringCount * orbel::kSamples * 2;
    f.glBindBuffer(GL_TEXTURE_BUFFER, gl.buffer);
    f.glBufferSubData(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(floats * sizeof(float)), o.points.data());
    f.glBindBuffer(GL_TEXTURE_BUFFER, 0);
  }
  QOpenGLShaderProgram* rings = ctx.program(kRingsProgram);
  QOpenGLShaderProgram* fan = ctx.program(kFanProgram);
  QOpenGLShaderProgram* shade = ctx.program(kShadeProgram);
  // If any program is unavailable, nothing is drawn this frame, although the points are already
  // uploaded.
  if (!rings || !fan || !shade) return;
  const QVector2D center(o.center[0], o.center[1]), shift(o.shift[0], o.shift[1]), spin(o.spin[0], o.spin[1]);
  const QVector4D toPixels(o.toPixels[0], o.toPixels[1], o.toPixels[2], o.toPixels[3]);
  const QSize target = ctx.targetSize();
  const QVector2D viewport(static_cast<float>(target.width()), static_cast<float>(target.height()));
  // Each spline step gives two vertices, one on each side of the stroke. The extra step closes the
  // loop: for 96 samples, step 384 has k = 96, which wraps to point 0 with t = 0, for (96·4 + 1)·2
  // = 770 vertices.
  const int stripVertices = (orbel::kSamples * kSubdivisions + 1) * 2;
  // One centre vertex plus the same closed run of steps: 1 + 385 = 386 for 96 samples.
  const int fanVertices = orbel::kSamples * kSubdivisions + 2;
  // Sets every uniform of kSplineCommon, so the fan and rings programs can each be prepared with
  // their own transform and viewport.
  const auto setSpline = [&](QOpenGLShaderProgram* p, const QVector4D& transform, const QVector2D& port) {
    p->bind();
    p->setUniformValue("u_points", 0);
    p->setUniformValue("u_segments", kSubdivisions);
    p->setUniformValue("u_c", static_cast<float>(orbel::kSplineC));
    p->setUniformValue("u_center", center);
    p->setUniformValue("u_shift", shift);
    p->setUniformValue("u_spin", spin);
    p->setUniformValue("u_transform", transform);
    p->setUniformValue("u_viewport", port);
  };
  // The points are always read from texture unit 0, matching u_points = 0.
  const auto bindPoints = [&] {
    f.glActiveTexture(GL_TEXTURE0);
    f.glBindTexture(GL_TEXTURE_BUFFER, gl.texture);
  };
  // The last ring holds the glow, the same ring paint measures `reach` on.
  const int glowRing = o.ringCount - 1;

  // The fan transform maps local coordinates to target pixels, subtracts the region's origin and
  // divides by 8. For example, with toPixels (2, 2, 0, 0) and region x = 100, local x 150 maps to
  // target pixel 300 and then to small-buffer x (300 − 100) / 8 = 25.
  if (o.shadow) {
    const QSize small(o.small[0], o.small[1]);
    if (QOpenGLFramebufferObject* fbo = ctx.scratch(0, small)) {
      f.glBindFramebuffer(GL_FRAMEBUFFER, fbo->handle());
      f.glViewport(0, 0, small.width(), small.height());
      f.glClearColor(0, 0, 0, 0);
      f.glClear(GL_COLOR_BUFFER_BIT);
      // With blending off, the mask is exactly alpha 1 inside the fan and 0 elsewhere after the
      // clear.
      f.glDisable(GL_BLEND);
      bindPoints();
      setSpline(fan,
                QVector4D(toPixels.x() / kShadowFactor, toPixels.y() / kShadowFactor,
                          (toPixels.z() - static_cast<float>(o.region[0])) / kShadowFactor,
                          (toPixels.w() - static_cast<float>(o.region[1])) / kShadowFactor),
                QVector2D(static_cast<float>(small.width()), static_cast<float>(small.height())));
      fan->setUniformValue("u_ring", glowRing);
      fan->setUniformValue("u_color", QVector4D(1, 1, 1, 1));
      ctx.drawGenerated(GL_TRIANGLE_FAN, fanVertices);
      f.glBindTexture(GL_TEXTURE_BUFFER, 0);
      // Sigma is already in small-buffer pixels. The blurred result is read through its alpha
      // alone.
      const unsigned blurred = ctx.blur(fbo->texture(), small, o.sigma, 0, 1);
      // Back on the real target with the painter's blend mode, the quad is filled with the shadow
      // colour.
      ctx.bindTarget();
      ctx.applyBlend(o.blend);
      shade->bind();
      shade->setUniformValue("u_quad", QVector4D(o.quad[0], o.quad[1], o.quad[2], o.quad[3]));
      shade->setUniformValue("u_uv", QVector4D(o.uv[0], o.uv[1], o.uv[2], o.uv[3]));
      shade->setUniformValue("u_viewport", viewport);
      shade->setUniformValue("u_tex", 0);
      shade->setUniformValue("u_color", QVector4D(o.shadowColor[0], o.shadowColor[1], o.shadowColor[2], o.shadowColor[3]));
      f.glActiveTexture(GL_TEXTURE0);
      f.glBindTexture(GL_TEXTURE_2D, blurred);
      ctx.drawQuad();
      f.glBindTexture(GL_TEXTURE_2D, 0);
    }
  }

  // Applied again because the shadow path turned blending off for its mask. It is also needed when
  // there is no shadow.
  ctx.applyBlend(o.blend);
  bindPoints();
  // The glow's fill.
  if (o.glowAlpha > 0) {
    // Drawn with the full-resolution transform over the shadow, in the premultiplied fill colour.
    setSpline(fan, toPixels, viewport);
    fan->setUniformValue("u_ring", glowRing);
    fan->setUniformValue("u_color", QVector4D(o.fill[0], o.fill[1], o.fill[2], o.fill[3]));
    ctx.drawGenerated(GL_TRIANGLE_FAN, fanVertices);
  }
  // The rings, masked colours of the conic gradient.
  if (o.ringsAlpha > 0 && o.toCount > 0) {
    // Value-initialised to zero: all kMaxStops entries are uploaded, and the shader never reads
    // past the counts.
    QVector4D from[kMaxStops], to[kMaxStops];
    for (int i = 0; i < o.fromCount; ++i) from[i] = QVector4D(o.from[i][0], o.from[i][1], o.from[i][2], o.from[i][3]);
    for (int i = 0; i < o.toCount; ++i) to[i] = QVector4D(o.to[i][0], o.to[i][1], o.to[i][2], o.to[i][3]);
    setSpline(rings, toPixels, viewport);
    rings->setUniformValue("u_halfWidth", o.halfWidth);
    rings->setUniformValue("u_centerPx", QVector2D(o.centerPx[0], o.centerPx[1]));
    rings->setUniformValue("u_spinAngle", o.angle);
    rings->setUniformValueArray("u_from", from, kMaxStops);
    rings->setUniformValue("u_fromCount", o.fromCount);
    rings->setUniformValueArray("u_to", to, kMaxStops);
    rings->setUniformValue("u_toCount", o.toCount);
    rings->setUniformValue("u_mix", o.mix);
    rings->setUniformValue("u_alpha", o.ringsAlpha);
    // One instance per ring; gl_InstanceID selects the ring's 96 points.
    ctx.drawGenerated(GL_TRIANGLE_STRIP, stripVertices, o.ringCount);
  }
  f.glBindTexture(GL_TEXTURE_BUFFER, 0);
}

void put4(float* out, const QVector4D& v) { out[0] = v.x(), out[1] = v.y(), out[2] = v.z(), out[3] = v.w(); }

}  // namespace

// artSide is sanitised here as in setArtSide. The signal connections use guard_ as their context,
// so they end when guard_ is destroyed. guard_ is declared last, so that happens before the other
// members go.
OrbelVisualizer::OrbelVisualizer(const SceneEnv& env, double artSide, OrbelAutoReadout* readout)
    : env_(env),
      artSide_(std::isfinite(artSide) ? std::max(artSide, 0.0) : 0.0),
      tap_(std::make_unique<UsesAudioTap>(env, QStringLiteral("visualizer"))),
      mix_(std::make_unique<LiveBandMix>(env.defaults, QStringLiteral("orbel"))),
      pacer_(std::make_unique<ui::FramePacer>(this)),
      guard_(std::make_unique<QObject>()) {
  name = QStringLiteral("orbel");
  // Without an explicit readout, the shared one is used.
  queue_ = std::make_unique<orbel::RenderQueue>(env_.meter, mix_.get(), readout ? readout : &OrbelAutoReadout::shared(),
                                                SteadyClock::instance());
  // Stays paused until updateClock finds the item shown, awake and not minimal.
  spin_.pause();
  if (env_.defaults) QObject::connect(env_.defaults, &Defaults::changed, guard_.get(), [this] { readSettings(); });
  if (env_.state) {
    QObject::connect(env_.state, &AppState::displayAsleepChanged, guard_.get(), [this] { readState(); });
    QObject::connect(env_.state, &AppState::powerChanged, guard_.get(), [this] { readState(); });
  }
  if (env_.player) {
    // A change to the same track id does nothing. A new id, including none, is passed to the queue
    // through syncGeometry.
    QObject::connect(env_.player, &Player::trackChanged, guard_.get(), [this] {
      const QString id = env_.player->track() ? env_.player->track()->id : QString();
      if (id == track_) return;
      track_ = id;
      syncGeometry();
    });
    // Each palette change goes through the same ring-colour mapping as the initial palette.
    // applyColors ignores repeats and empty palettes.
    QObject::connect(env_.player, &Player::paletteChanged, guard_.get(), [this](const QVector<PaletteColor>& p) {
      QVector<QColor> colors;
      for (const PaletteColor& c : p) colors.append(orbel::ringColor(c));
      applyColors(colors);
    });
    track_ = env_.player->track() ? env_.player->track()->id : QString();
    QVector<QColor> colors;
    for (const PaletteColor& c : env_.player->palette()) colors.append(orbel::ringColor(c));
    applyColors(colors);
  }
  // The flags are set directly, without readState's comparison. readSettings may find its values
  // unchanged and skip syncing, hence the explicit syncGeometry at the end.
  reduced_ = env_.state && env_.state->power() != PowerLevel::full;
  paused_ = env_.state && env_.state->displayAsleep();
  minimal_ = env_.state && env_.state->power() == PowerLevel::minimal;
  readSettings();
  syncGeometry();
}

// The queue is stopped here, while mix_, tap_ and the other members it may use are still alive.
OrbelVisualizer::~OrbelVisualizer() {
  queue_->stop();
  pacer_->stop();
}

// A new LayerClock keeps the paused state of the old one, so swapping clocks while hidden does not
// start the spin.
void OrbelVisualizer::setSpinClock(const Clock& clock) {
  const bool was = spin_.paused();
  spin_ = ui::LayerClock(clock);
  if (was) spin_.pause();
  update();
}

// Non-finite sizes are ignored, negative ones become 0, and an unchanged value does not resync the
// queue.
void OrbelVisualizer::setArtSide(double artSide) {
  if (!std::isfinite(artSide)) return;
  artSide = std::max(artSide, 0.0);
  if (artSide == artSide_) return;
  artSide_ = artSide;
  syncGeometry();
}

// Without defaults, intensity 1.0 and auto mode are used. The queue is resynced only when either
// value actually changed.
void OrbelVisualizer::readSettings() {
  double intensity = 1.0;
  bool autoMode = true;
  if (env_.defaults) {
    intensity = clampedOrbelIntensity(doubleSetting(*env_.defaults, keys::orbelIntensity, 1.0));
    autoMode = boolSetting(*env_.defaults, keys::orbelAuto, true);
  }
  if (intensity == intensity_ && autoMode == auto_) return;
  intensity_ = intensity;
  auto_ = autoMode;
  syncGeometry();
}

// Every change reruns updateClock. The geometry is resynced only for a change between full and
// reduced power, because geo_ carries `reduced` and not the pause or minimal flags.
void OrbelVisualizer::readState() {
  const bool paused = env_.state && env_.state->displayAsleep();
  const bool reduced = env_.state && env_.state->power() != PowerLevel::full;
  const bool minimal = env_.state && env_.state->power() == PowerLevel::minimal;
  if (paused == paused_ && reduced == reduced_ && minimal == minimal_) return;
  const bool rateChanged = reduced != reduced_;
  paused_ = paused;
  reduced_ = reduced;
  minimal_ = minimal;
  if (rateChanged) syncGeometry();
  updateClock();
}

// The centre is the middle of the item in local coordinates. syncedSize_ lets paint detect a
// resize and resync.
void OrbelVisualizer::syncGeometry() {
  geo_.center = QPointF(size().width() / 2, size().height() / 2);
  geo_.artSide = artSide_;
  geo_.intensity = intensity_;
  geo_.autoMode = auto_;
  geo_.track = track_;
  geo_.reduced = reduced_;
  syncedSize_ = size();
  queue_->setGeometry(geo_);
}

// An empty palette keeps the current colours. An identical one is ignored, so colorTransactions
// counts only real changes.
void OrbelVisualizer::applyColors(const QVector<QColor>& colors) {
  if (colors.isEmpty() || colors == colors_) return;
  const bool first = colors_.isEmpty();
  colors_ = colors;
  ++colorTransactions_;
  const double now = frameNow();
  // With no previous colours, there is nothing to fade from.
  if (first) {
    // The first colours are there from the start.
    toStops_ = orbel::gradientColors(colors).mid(0, kMaxStops);
    colorMix_.set(1.0, ui::Animation::none(), now);
    fill_.set(orbel::glowFill(colors), ui::Animation::none(), now);
    shadow_.set(orbel::glowShadow(colors), ui::Animation::none(), now);
    update();
    return;
  }
  // Brought to the present so that value() reflects the fade as currently shown.
  colorMix_.advance(now);
  // The gradient in flight becomes the starting one.
  if (colorMix_.value() >= 0.5 || fromStops_.isEmpty()) fromStops_ = toStops_;
  toStops_ = orbel::gradientColors(colors).mid(0, kMaxStops);
  const ui::Animation fade = ui::Animation::linear(1.2);
  // Jumping to 0 first makes the linear fade run the whole 1.2 s from the start stops.
  colorMix_.set(0.0, ui::Animation::none(), now);
  colorMix_.set(1.0, fade, now);
  fill_.set(orbel::glowFill(colors), fade, now);
  shadow_.set(orbel::glowShadow(colors), fade, now);
  animationStarted();
  update();
}

// The audio tap follows visibility before the clock decides whether to run.
void OrbelVisualizer::shownChanged(bool shown) {
  tap_->setShown(shown);
  updateClock();
}

// Geometry is synced before the queue starts, so its first frames use the current size and
// settings. The pacer runs at 30 frames a second when reduced, otherwise 60.
void OrbelVisualizer::updateClock() {
  const bool run = isShown() && !paused_ && !minimal_;
  if (run) {
    syncGeometry();
    queue_->start(reduced_);
    spin_.resume();
    pacer_->start(reduced_ ? 30 : 60);
  } else {
    queue_->stop();
    spin_.pause();
    pacer_->stop();
  }
}

// `|=` evaluates every operand, so all three animations advance even when an earlier one is
// already moving.
bool OrbelVisualizer::advance(double now) {
  bool moving = SceneItem::advance(now);
  moving |= colorMix_.advance(now);
  moving |= fill_.advance(now);
  moving |= shadow_.advance(now);
  return moving;
}

// A stopped pacer also counts as ready, so an item that is not running does not hold up being
// shown.
bool OrbelVisualizer::readyToShow() const {
  return drawn_.ringCount > 0 || queue_->frames() > 0 || !pacer_->isRunning();
}

// When no new frame is waiting, the last drawn points are drawn again with the current spin and
// colours.
void OrbelVisualizer::paint(ui::GlPainter& painter) {
  // Catches resizes between sync calls, so the queue gets the new centre.
  if (size() != syncedSize_) syncGeometry();
  if (const orbel::Frame* frame = queue_->takeFrame()) {
    drawn_.ringCount = frame->ringCount;
    drawn_.glowOpacity = frame->glowOpacity;
    drawn_.ringsOpacity = frame->ringsOpacity;
    drawn_.center = frame->center;
    drawn_.serial = frame->serial;
    // Clamped to 0..kRings, so the copy never runs past drawn_.points.
    const std::size_t floats = static_cast<std::size_t>(std::clamp(frame->ringCount, 0, orbel::kRings)) *
                               orbel::kSamples * 2;
    std::copy_n(frame->points.begin(), floats, drawn_.points.begin());
    // Measured only at the sample points, not along the spline between them. The shadow region
    // adds margin beyond this.
    double reach = 0;
    const int last = frame->ringCount - 1;
    for (int j = 0; j < orbel::kSamples && last >= 0; ++j) {
      const QPointF d = frame->point(last, j) - frame->center;
      reach = std::max(reach, std::hypot(d.x(), d.y()));
    }
    drawn_.reach = reach;
  }
  // Nothing is drawn before the first frame or while fully transparent.
  if (drawn_.ringCount <= 0) return;
  const double opacity = std::clamp(painter.opacity(), 0.0, 1.0);
  if (opacity <= 0) return;
  // Created once and reused for every frame.
  if (!pass_) pass_ = std::make_shared<OrbelPass>();
  // Parameters of ~13 kB: kept in the item, so the frame copies them once.
  params_.resize(sizeof(OrbelParams));
  auto& o = *reinterpret_cast<OrbelParams*>(params_.data());
  o.points = drawn_.points;
  o.serial = drawn_.serial;
  // Clamped so the GPU upload and instancing stay within the points array.
  o.ringCount = std::min(drawn_.ringCount, orbel::kRings);
  o.blend = painter.blendMode();

  const QTransform& t = painter.transform();
  // The smaller axis scale sets the stroke width and blur. Only scale and translation (m11, m22,
  // dx, dy) reach the shaders.
  const double scale = std::min(std::abs(t.m11()), std::abs(t.m22()));
  const double angle = orbel::spinAngle(spin_.time());
  // Drawn about the middle of the view as it is now, even before the render queue has
  // seen a new size.
  const QPointF middle(size().width() / 2, size().height() / 2);
  o.center[0] = static_cast<float>(middle.x());
  o.center[1] = static_cast<float>(middle.y());
  // The frame's points were computed about drawn_.center. The shift moves them to the current
  // middle. For example, a frame centred at (200, 150) in a view now 500×400 shifts by (50, 50).
  o.shift[0] = static_cast<float>(middle.x() - drawn_.center.x());
  o.shift[1] = static_cast<float>(middle.y() - drawn_.center.y());
  o.spin[0] = static_cast<float>(std::cos(angle));
  o.spin[1] = static_cast<float>(std::sin(angle));
  put4(o.toPixels, QVector4D(static_cast<float>(t.m11()), static_cast<float>(t.m22()), static_cast<float>(t.dx()),
                             static_cast<float>(t.dy())));
  o.angle = static_cast<float>(angle);
  // Half the stroke width, converted to target pixels.
  o.halfWidth = static_cast<float>(orbel::kLineWidth / 2 * scale);
  // The spin centre in target pixels, from which the fragment shader measures the gradient angle.
  const QPointF c = t.map(middle);
  o.centerPx[0] = static_cast<float>(c.x());
  o.centerPx[1] = static_cast<float>(c.y());
  // The frame's own glow opacity, clamped and then scaled by the painter's opacity.
  const double glowAlpha = std::clamp(static_cast<double>(drawn_.glowOpacity), 0.0, 1.0) * opacity;
  o.glowAlpha = static_cast<float>(glowAlpha);
  put4(o.fill, premultiplied(fill_.value(), glowAlpha));

  // The glow's shadow: the filled ring at an eighth of the resolution, blurred, in the
  // shadow colour. Off when reduced.
  o.shadow = false;
  // The shadow is skipped when reduced or when the glow is invisible.
  if (!reduced_ && glowAlpha > 0) {
    // For example, at scale 1 the blur's σ is 25 px.
    const double sigmaPx = kShadowRadius / 2 * scale;
    // In whole steps, so the scratch framebuffers keep a few sizes while the ring breathes.
    constexpr double kRegionStep = 64;
    // Covers the reach plus three σ plus 4 px, rounded up to a multiple of 64. For example, reach
    // 120 at scale 1 gives 120 + 75 + 4 = 199, rounded up to 256.
    const double r = std::ceil((drawn_.reach * scale + 3 * sigmaPx + 4) / kRegionStep) * kRegionStep;
    // The region is clipped to the target, so it may be off-centre or empty near the edges.
    const QRect region = QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r)
                             .toAlignedRect()
                             .intersected(QRect(QPoint(0, 0), painter.targetSize()));
    if (!region.isEmpty()) {
      // The division rounds up, so 512 px gives 64 and 500 px gives 63, which covers 504 px.
      const QSize small((region.width() + kShadowFactor - 1) / kShadowFactor,
                        (region.height() + kShadowFactor - 1) / kShadowFactor);
      o.shadow = true;
      o.region[0] = region.x();
      o.region[1] = region.y();
      o.region[2] = region.width();
      o.region[3] = region.height();
      o.small[0] = small.width();
      o.small[1] = small.height();
      // Converted to the small buffer's pixels for the blur.
      o.sigma = static_cast<float>(sigmaPx / kShadowFactor);
      // Only the ring's own reach and the blur's is drawn, not the rounded-up region.
      const double rr = drawn_.reach * scale + 3 * sigmaPx + 1;
      const QRectF quad = QRectF(c.x() - rr, c.y() - rr, 2 * rr, 2 * rr).intersected(QRectF(region));
      // The small buffer's extent in target pixels, which can exceed the region by up to 7 px.
      const double tw = small.width() * kShadowFactor, th = small.height() * kShadowFactor;
      put4(o.quad, QVector4D(static_cast<float>(quad.x()), static_cast<float>(quad.y()),
                             static_cast<float>(quad.width()), static_cast<float>(quad.height())));
      // The fan was drawn with y pointing down, while texture v starts at the bottom. v therefore
      // starts at 1 minus the quad's offset and runs with a negative height. For example, a quad
      // 10 px below the region's top with th = 512 starts at v = 1 − 10/512.
      put4(o.uv, QVector4D(static_cast<float>((quad.x() - region.x()) / tw),
                           static_cast<float>(1 - (quad.y() - region.y()) / th), static_cast<float>(quad.width() / tw),
                           static_cast<float>(-quad.height() / th)));
      put4(o.shadowColor, premultiplied(shadow_.value(), glowAlpha));
    }
  }

  // The rings, masked colours of the conic gradient.
  const double ringsAlpha = std::clamp(static_cast<double>(drawn_.ringsOpacity), 0.0, 1.0) * opacity;
  // Rings are drawn only when this is above zero and there are target stops.
  o.ringsAlpha = static_cast<float>(ringsAlpha);
  // Capped to match the shader's arrays.
  o.fromCount = static_cast<int>(std::min<qsizetype>(fromStops_.size(), kMaxStops));
  o.toCount = static_cast<int>(std::min<qsizetype>(toStops_.size(), kMaxStops));
  for (int i = 0; i < o.fromCount; ++i) put4(o.from[i], premultiplied(fromStops_[i], 1.0));
  for (int i = 0; i < o.toCount; ++i) put4(o.to[i], premultiplied(toStops_[i], 1.0));
  // Clamped because the shader mixes the two gradients by this value.
  o.mix = static_cast<float>(std::clamp(colorMix_.value(), 0.0, 1.0));
  // The pass receives the parameters only through these bytes, together with the shared pass
  // object.
  painter.passBytes(pass_, params_.data(), sizeof(OrbelParams));
}

}  // namespace qo
