#include "ui/glpainter.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "base/log.h"
#include "ui/gltexture.h"

namespace qo::ui {

const char* const kPassVertexShader = R"(#version 330 core
layout(location = 0) in vec2 corner;
out vec2 v_uv;
void main() {
  v_uv = corner;
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

namespace {

const char* kShapeVertex = R"(#version 330 core
layout(location = 0) in vec2 corner;
uniform vec4 u_quad;      // x, y, w, h in framebuffer pixels, y down
uniform vec2 u_viewport;  // framebuffer size in pixels
out vec2 v_px;
void main() {
  v_px = u_quad.xy + corner * u_quad.zw;
  gl_Position = vec4(v_px.x / u_viewport.x * 2.0 - 1.0, 1.0 - v_px.y / u_viewport.y * 2.0, 0.0, 1.0);
}
)";

// Modes: 0 fill, 1 shadow, 2 texture, 3 glass, 4 cached shadow (texture alpha × colour).
// Colours are premultiplied. Each mode is its own program (u_mode is defined before this):
// llvmpipe runs every branch of a shader for every pixel, masked, so one program of all
// modes paid for the shadow's erf and two texture reads on every fill.
const char* kShapeFragment = R"(
in vec2 v_px;
out vec4 frag;
uniform vec4 u_shape;     // the rounded rectangle, pixels
uniform float u_radius;   // its corner radius, pixels
uniform vec4 u_color;
uniform float u_sigma;
uniform sampler2D u_tex;
uniform vec4 u_uv;        // texture: source rect in 0..1 (y down); glass: backdrop region in pixels
uniform float u_opacity;
uniform float u_saturation;

float coverage() {
  vec2 h = u_shape.zw * 0.5;
  vec2 q = abs(v_px - (u_shape.xy + h)) - h + vec2(u_radius);
  float d = min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - u_radius;
  return clamp(0.5 - d, 0.0, 1.0);
}

vec2 erf2(vec2 x) {
  vec2 s = sign(x), a = abs(x);
  x = 1.0 + (0.278393 + (0.230389 + 0.078108 * (a * a)) * a) * a;
  x *= x;
  return s - s / (x * x);
}

float gaussian(float x, float sigma) {
  return exp(-(x * x) / (2.0 * sigma * sigma)) / (2.50662827463 * sigma);
}

// The Gaussian-blurred rounded rectangle: exact along x, four samples along y.
float shadowX(float x, float y, float sigma, float corner, vec2 h) {
  float delta = min(h.y - corner - abs(y), 0.0);
  float curved = h.x - corner + sqrt(max(0.0, corner * corner - delta * delta));
  vec2 integral = 0.5 + 0.5 * erf2((x + vec2(-curved, curved)) * (sqrt(0.5) / sigma));
  return integral.y - integral.x;
}

float shadow() {
  vec2 h = u_shape.zw * 0.5;
  vec2 p = v_px - (u_shape.xy + h);
  float sigma = max(u_sigma, 0.05);
  float corner = min(u_radius, min(h.x, h.y));
  float lo = p.y - h.y, hi = p.y + h.y;
  float start = clamp(-3.0 * sigma, lo, hi), end = clamp(3.0 * sigma, lo, hi);
  float step = (end - start) / 4.0;
  float y = start + step * 0.5;
  float v = 0.0;
  for (int i = 0; i < 4; ++i) {
    v += shadowX(p.x, p.y - y, sigma, corner, h) * gaussian(y, sigma) * step;
    y += step;
  }
  return clamp(v, 0.0, 1.0);
}

void main() {
  if (u_mode == 0) {
    frag = u_color * coverage();
  } else if (u_mode == 1) {
    frag = u_color * shadow();
  } else if (u_mode == 4) {
    vec2 t = (v_px - u_shape.xy) / u_shape.zw;
    frag = u_color * texture(u_tex, u_uv.xy + t * u_uv.zw).a;
  } else if (u_mode == 2) {
    vec2 t = (v_px - u_shape.xy) / u_shape.zw;
    frag = texture(u_tex, u_uv.xy + t * u_uv.zw) * (u_opacity * coverage());
  } else {
    vec2 t = (v_px - u_uv.xy) / u_uv.zw;
    vec4 b = texture(u_tex, vec2(t.x, 1.0 - t.y));
    vec3 rgb = b.a > 0.0 ? b.rgb / b.a : vec3(0.0);
    float l = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
    rgb = clamp(mix(vec3(l), rgb, u_saturation), 0.0, 1.0);
    vec4 c = vec4(rgb * b.a, b.a);
    c = c * (1.0 - u_color.a) + u_color;
    frag = c * (u_opacity * coverage());
  }
}
)";

// Weights and offsets come from blurTaps(): each fetch between two texels reads both
// through the linear filter, so a Gaussian of reach r costs 1 + 2·ceil(r/2) fetches.
// One program per pair count (PAIRS is defined ahead of this source): llvmpipe runs a
// loop of constant length unrolled, with plain loads of the offsets and weights.
const char* kBlurFragment = R"(
in vec2 v_uv;
out vec4 frag;
uniform sampler2D u_tex;
uniform vec2 u_step;   // one texel along the pass's direction
uniform float u_center;
uniform float u_offsets[24];
uniform float u_weights[24];
void main() {
  vec4 acc = texture(u_tex, v_uv) * u_center;
  for (int i = 0; i < PAIRS; ++i) {
    vec2 d = u_step * u_offsets[i];
    acc += (texture(u_tex, v_uv + d) + texture(u_tex, v_uv - d)) * u_weights[i];
  }
  frag = acc;
}
)";

QColor premultiplied(const QColor& c, double opacity) {
  const QColor r = c.toRgb();
  const double a = std::clamp(r.alphaF() * opacity, 0.0, 1.0);
  return QColor::fromRgbF(static_cast<float>(r.redF() * a), static_cast<float>(r.greenF() * a),
                          static_cast<float>(r.blueF() * a), static_cast<float>(a));
}

bool finiteRect(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

}  // namespace

// ---- SceneGl ----

SceneGl::SceneGl(QOpenGLContext* context) : context_(context), gl_(context->extraFunctions()) {
  static const float corners[] = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};
  gl_->glGenVertexArrays(1, &vao_);
  gl_->glBindVertexArray(vao_);
  gl_->glGenBuffers(1, &vbo_);
  gl_->glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  gl_->glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
  gl_->glEnableVertexAttribArray(0);
  gl_->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  gl_->glBindVertexArray(0);
  gl_->glGenVertexArrays(1, &emptyVao_);
}

SceneGl::~SceneGl() {
  if (QOpenGLContext::currentContext() == context_) {
    gl_->glDeleteBuffers(1, &vbo_);
    gl_->glDeleteVertexArrays(1, &vao_);
    gl_->glDeleteVertexArrays(1, &emptyVao_);
  }
}

SceneGl& SceneGl::current() {
  QOpenGLContext* ctx = QOpenGLContext::currentContext();
  static const char* key = "qo.sceneGl";
  auto* existing = ctx->property(key).value<SceneGl*>();
  if (existing) return *existing;
  auto* made = new SceneGl(ctx);
  ctx->setProperty(key, QVariant::fromValue(made));
  // Freed with the context, while it can still be made current.
  QObject::connect(ctx, &QOpenGLContext::aboutToBeDestroyed, ctx, [ctx, made] {
    ctx->setProperty(key, QVariant());
    delete made;
  });
  return *made;
}

QOpenGLShaderProgram* SceneGl::program(const char* name, const char* vertexSource, const char* fragmentSource) {
  for (auto& n : programs_)
    if (std::strcmp(n.name, name) == 0) return n.program.get();
  auto p = std::make_unique<QOpenGLShaderProgram>();
  const bool ok = p->addShaderFromSourceCode(QOpenGLShader::Vertex, vertexSource) &&
                  p->addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentSource) && p->link();
  if (!ok) {
    systemLog(QStringLiteral("QuorvaneOrbel: shader %1 failed: %2").arg(QLatin1String(name), p->log()));
    p.reset();
  }
  programs_.push_back({name, std::move(p)});
  return programs_.back().program.get();
}

QOpenGLShaderProgram* SceneGl::shapeProgram(int mode) {
  static const char* const names[] = {"shape0", "shape1", "shape2", "shape3", "shape4"};
  static const std::string sources[] = {
      std::string("#version 330 core\n#define u_mode 0\n") + kShapeFragment,
      std::string("#version 330 core\n#define u_mode 1\n") + kShapeFragment,
      std::string("#version 330 core\n#define u_mode 2\n") + kShapeFragment,
      std::string("#version 330 core\n#define u_mode 3\n") + kShapeFragment,
      std::string("#version 330 core\n#define u_mode 4\n") + kShapeFragment};
  if (mode < 0 || mode > 4) return nullptr;
  return program(names[mode], kShapeVertex, sources[mode].c_str());
}
QOpenGLShaderProgram* SceneGl::blurProgram(int pairs) {
  static_assert(BlurTaps::kMaxPairs == 24, "the blur shader's arrays");
  static const auto sources = [] {
    std::array<std::pair<std::string, std::string>, BlurTaps::kMaxPairs + 1> s;
    for (int i = 0; i <= BlurTaps::kMaxPairs; ++i)
      s[static_cast<std::size_t>(i)] = {"blur" + std::to_string(i),
                                        "#version 330 core\n#define PAIRS " + std::to_string(i) + "\n" + kBlurFragment};
    return s;
  }();
  if (pairs < 0 || pairs > BlurTaps::kMaxPairs) return nullptr;
  const auto& s = sources[static_cast<std::size_t>(pairs)];
  return program(s.first.c_str(), kPassVertexShader, s.second.c_str());
}

QOpenGLFramebufferObject* SceneGl::scratch(int slot, QSize size) {
  if (slot < 0 || slot >= 8 || size.isEmpty()) return nullptr;
  auto& sizes = scratch_[slot];
  const std::uint64_t use = ++scratchUses_[slot];
  std::erase_if(sizes, [&](const Scratch& s) { return use - s.lastUse > kIdleRequests && s.fbo->size() != size; });
  auto it = std::find_if(sizes.begin(), sizes.end(), [&](const Scratch& s) { return s.fbo->size() == size; });
  if (it != sizes.end()) {
    it->lastUse = use;
    // The most recent first, so the least used one goes when a new size comes.
    std::rotate(sizes.begin(), it, it + 1);
    return sizes.front().fbo.get();
  }
  QOpenGLFramebufferObjectFormat format;
  format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
  format.setInternalTextureFormat(GL_RGBA8);
  auto f = std::make_unique<QOpenGLFramebufferObject>(size, format);
  gl_->glBindTexture(GL_TEXTURE_2D, f->texture());
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (sizes.size() >= kSizesPerSlot) sizes.pop_back();
  sizes.insert(sizes.begin(), Scratch{std::move(f), use});
  return sizes.front().fbo.get();
}

void SceneGl::drawQuad() {
  gl_->glBindVertexArray(vao_);
  gl_->glDrawArrays(GL_TRIANGLES, 0, 6);
  gl_->glBindVertexArray(0);
}

void SceneGl::drawQuadInstanced(int instances) {
  if (instances <= 0) return;
  gl_->glBindVertexArray(vao_);
  gl_->glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances);
  gl_->glBindVertexArray(0);
}

void SceneGl::drawGenerated(unsigned mode, int count, int instances) {
  if (count <= 0 || instances <= 0) return;
  gl_->glBindVertexArray(emptyVao_);
  gl_->glDrawArraysInstanced(mode, 0, count, instances);
  gl_->glBindVertexArray(0);
}

BlurTaps blurTaps(double sigma) {
  BlurTaps t;
  if (!(sigma > 0.05) || !std::isfinite(sigma)) sigma = 0.05;
  const int reach = std::min(static_cast<int>(std::ceil(3 * sigma)), 2 * BlurTaps::kMaxPairs);
  const auto w = [&](int i) { return i > reach ? 0.0 : std::exp(-(i * i) / (2 * sigma * sigma)); };
  double sum = 1;
  for (int i = 1; i <= reach; ++i) sum += 2 * w(i);
  t.center = static_cast<float>(1 / sum);
  for (int i = 1; i <= reach; i += 2) {
    const double a = w(i), b = w(i + 1);
    t.weights[static_cast<std::size_t>(t.pairs)] = static_cast<float>((a + b) / sum);
    t.offsets[static_cast<std::size_t>(t.pairs)] = static_cast<float>(a + b > 0 ? i + b / (a + b) : i);
    ++t.pairs;
  }
  return t;
}

unsigned SceneGl::blur(unsigned texture, QSize size, double sigma, int a, int b) {
  QOpenGLFramebufferObject* fa = scratch(a, size);
  QOpenGLFramebufferObject* fb = scratch(b, size);
  const BlurTaps taps = blurTaps(sigma);
  QOpenGLShaderProgram* p = blurProgram(taps.pairs);
  if (!fa || !fb || !p) return texture;
  gl_->glDisable(GL_BLEND);
  gl_->glViewport(0, 0, size.width(), size.height());
  p->bind();
  p->setUniformValue("u_tex", 0);
  p->setUniformValue("u_center", taps.center);
  p->setUniformValueArray("u_offsets", taps.offsets.data(), BlurTaps::kMaxPairs, 1);
  p->setUniformValueArray("u_weights", taps.weights.data(), BlurTaps::kMaxPairs, 1);
  gl_->glActiveTexture(GL_TEXTURE0);
  // Horizontal into b, vertical back into a.
  gl_->glBindFramebuffer(GL_FRAMEBUFFER, fb->handle());
  gl_->glBindTexture(GL_TEXTURE_2D, texture);
  p->setUniformValue("u_step", QVector2D(1.0f / static_cast<float>(size.width()), 0));
  drawQuad();
  gl_->glBindFramebuffer(GL_FRAMEBUFFER, fa->handle());
  gl_->glBindTexture(GL_TEXTURE_2D, fb->texture());
  p->setUniformValue("u_step", QVector2D(0, 1.0f / static_cast<float>(size.height())));
  drawQuad();
  gl_->glEnable(GL_BLEND);
  return fa->texture();
}

unsigned SceneGl::cachedShadow(double w, double h, double corner, double sigma, QSize texels, double margin,
                               double sigmaTexels) {
  auto* hit = std::find_if(std::begin(shadows_), std::end(shadows_), [&](const CachedShadow& e) {
    return e.fbo && e.w == w && e.h == h && e.corner == corner && e.sigma == sigma;
  });
  if (hit == std::end(shadows_)) {
    hit = std::end(shadows_) - 1;  // the least recently used
    QOpenGLShaderProgram* p = shapeProgram(1);
    if (!p) return 0;
    if (!hit->fbo) {
      QOpenGLFramebufferObjectFormat format;
      format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
      format.setInternalTextureFormat(GL_RGBA8);
      hit->fbo = std::make_unique<QOpenGLFramebufferObject>(QSize(kShadowTextureSide, kShadowTextureSide), format);
      gl_->glBindTexture(GL_TEXTURE_2D, hit->fbo->texture());
      gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    hit->w = w;
    hit->h = h;
    hit->corner = corner;
    hit->sigma = sigma;
    const double k = sigmaTexels / sigma;  // local → texels
    const QRectF shapeT(margin, margin, w * k, h * k);
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, hit->fbo->handle());
    gl_->glViewport(0, 0, kShadowTextureSide, kShadowTextureSide);
    // Cleared whole: the linear filter reads a texel past the shadow's corner.
    gl_->glClearColor(0, 0, 0, 0);
    gl_->glClear(GL_COLOR_BUFFER_BIT);
    gl_->glDisable(GL_BLEND);
    p->bind();
    p->setUniformValue("u_quad", QVector4D(0, 0, texels.width(), texels.height()));
    p->setUniformValue("u_viewport", QVector2D(kShadowTextureSide, kShadowTextureSide));
    p->setUniformValue("u_shape", QVector4D(shapeT.x(), shapeT.y(), shapeT.width(), shapeT.height()));
    const double cornerT = std::clamp(std::isfinite(corner) ? corner * k : 0.0, 0.0,
                                      std::min(shapeT.width(), shapeT.height()) / 2);
    p->setUniformValue("u_radius", static_cast<float>(cornerT));
    p->setUniformValue("u_color", QVector4D(1, 1, 1, 1));
    p->setUniformValue("u_sigma", static_cast<float>(sigmaTexels));
    drawQuad();
    gl_->glEnable(GL_BLEND);
  }
  std::rotate(std::begin(shadows_), hit, hit + 1);
  return shadows_[0].fbo->texture();
}

// ---- GlPainter ----

GlPainter::GlPainter(SceneGl& resources, unsigned targetFramebuffer, QSize pixelSize, double dpr)
    : res_(resources), target_(targetFramebuffer), pixelSize_(pixelSize), dpr_(dpr > 0 ? dpr : 1) {
  transform_ = QTransform::fromScale(dpr_, dpr_);
}

void GlPainter::applyBlend() {
  auto& g = gl();
  g.glEnable(GL_BLEND);
  if (blend_ == BlendMode::plusLighter)
    g.glBlendFunc(GL_ONE, GL_ONE);
  else
    g.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void GlPainter::bindTarget() {
  gl().glBindFramebuffer(GL_FRAMEBUFFER, target_);
  gl().glViewport(0, 0, pixelSize_.width(), pixelSize_.height());
}

void GlPainter::shape(int mode, const QRectF& quadPx, const QRectF& shapePx, double radiusPx, const QColor& color,
                      double sigmaPx, unsigned texture, const QRectF& uv, double saturation) {
  if (!finiteRect(quadPx) || !finiteRect(shapePx) || quadPx.isEmpty()) return;
  // Nothing to draw outside the framebuffer.
  if (!quadPx.intersects(QRectF(QPointF(0, 0), QSizeF(pixelSize_)))) return;
  QOpenGLShaderProgram* p = res_.shapeProgram(mode);
  if (!p) return;
  applyBlend();
  p->bind();
  p->setUniformValue("u_quad", QVector4D(quadPx.x(), quadPx.y(), quadPx.width(), quadPx.height()));
  p->setUniformValue("u_viewport", QVector2D(pixelSize_.width(), pixelSize_.height()));
  p->setUniformValue("u_shape", QVector4D(shapePx.x(), shapePx.y(), shapePx.width(), shapePx.height()));
  p->setUniformValue("u_radius", static_cast<float>(radiusPx));
  p->setUniformValue("u_color", QVector4D(color.redF(), color.greenF(), color.blueF(), color.alphaF()));
  p->setUniformValue("u_sigma", static_cast<float>(sigmaPx));
  p->setUniformValue("u_uv", QVector4D(uv.x(), uv.y(), uv.width(), uv.height()));
  p->setUniformValue("u_opacity", static_cast<float>(std::clamp(opacity_, 0.0, 1.0)));
  p->setUniformValue("u_saturation", static_cast<float>(saturation));
  p->setUniformValue("u_tex", 0);
  gl().glActiveTexture(GL_TEXTURE0);
  gl().glBindTexture(GL_TEXTURE_2D, texture);
  res_.drawQuad();
}

namespace {
double pixelScale(const QTransform& t) { return std::min(std::abs(t.m11()), std::abs(t.m22())); }
double radiusIn(const QRectF& px, double r) {
  if (!std::isfinite(r) || r < 0) r = 0;
  return std::min(r, std::min(px.width(), px.height()) / 2);
}
}  // namespace

void GlPainter::fillRoundedRect(const QRectF& rect, double radius, const QColor& color) {
  const QRectF px = toPixels(rect);
  const QColor c = premultiplied(color, opacity_);
  if (c.alphaF() <= 0) return;
  shape(0, px.adjusted(-1, -1, 1, 1), px, radiusIn(px, radius * pixelScale(transform_)), c, 0, 0, {}, 1);
}

void GlPainter::drawShadow(const QRectF& rect, double cornerRadius, const QColor& color, double shadowRadius,
                           QPointF offset) {
  const QRectF px = toPixels(rect.translated(offset));
  const QColor c = premultiplied(color, opacity_);
  if (c.alphaF() <= 0 || !finiteRect(px)) return;
  const double scale = pixelScale(transform_);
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
  const int side = SceneGl::kShadowTextureSide;
  const int tw = texel > 0 ? static_cast<int>(std::ceil((rect.width() + 2 * margin) / texel)) : side + 1;
  const int th = texel > 0 ? static_cast<int>(std::ceil((rect.height() + 2 * margin) / texel)) : side + 1;
  // Small or sharp shadows (a texel under a pixel, or too many texels) stay exact.
  if (texel * scale < 1 || tw > side || th > side || !rect.isValid()) {
    shape(1, px.adjusted(-reach, -reach, reach, reach), px, corner, c, sigma, 0, {}, 1);
    return;
  }
  const QRectF quad = toPixels(QRectF(rect.x() + offset.x() - margin, rect.y() + offset.y() - margin, tw * texel,
                                      th * texel));
  if (!quad.intersects(QRectF(QPointF(0, 0), QSizeF(pixelSize_)))) return;
  const unsigned texture = res_.cachedShadow(rect.width(), rect.height(), cornerRadius, sigmaLocal, QSize(tw, th),
                                             margin / texel, kTexelsPerSigma);
  if (!texture) return;
  bindTarget();
  shape(4, quad, quad, 0, c, 0, texture,
        QRectF(0, 1, static_cast<double>(tw) / side, -static_cast<double>(th) / side), 1);
}

void GlPainter::drawTexture(GlTexture& texture, const QRectF& rect, double radius, const QRectF& source) {
  if (opacity_ <= 0) return;
  const unsigned id = texture.id();
  if (!id) return;
  const QRectF px = toPixels(rect);
  shape(2, px, px, radiusIn(px, radius * pixelScale(transform_)), QColor(), 0, id, source, 1);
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
  const double margin = std::ceil(3 * sigmaPx);
  const QRect region = px.adjusted(-margin, -margin, margin, margin).toAlignedRect().intersected(
      QRect(QPoint(0, 0), pixelSize_));
  if (region.isEmpty()) return;
  constexpr int factor = 4;
  const QSize small((region.width() + factor - 1) / factor, (region.height() + factor - 1) / factor);
  QOpenGLFramebufferObject* copy = res_.scratch(6, small);
  if (!copy) return;
  auto& g = gl();
  const int h = pixelSize_.height();
  g.glBindFramebuffer(GL_READ_FRAMEBUFFER, target_);
  g.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy->handle());
  g.glBlitFramebuffer(region.left(), h - region.top() - region.height(), region.left() + region.width(),
                      h - region.top(), 0, 0, small.width(), small.height(), GL_COLOR_BUFFER_BIT, GL_LINEAR);
  const unsigned blurred = res_.blur(copy->texture(), small, sigmaPx / factor, 6, 7);
  bindTarget();
  const QColor t = tint ? premultiplied(*tint, 1.0) : QColor::fromRgbF(0, 0, 0, 0);
  shape(3, px.adjusted(-1, -1, 1, 1), px, radiusIn(px, radius * pixelScale(transform_)), t, 0, blurred,
        QRectF(region), saturation);
}

}  // namespace qo::ui
