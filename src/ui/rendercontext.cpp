/*
 * Replays recorded frames into GL framebuffers and owns the per-context GL objects this needs. The
 * shape and blur programs are registered once during static initialisation. current() gives one
 * RenderContext per QOpenGLContext and deletes it with that context. Each RenderContext compiles
 * programs lazily in program() and keeps the quad vertex array, scratch framebuffers, cached
 * shadows, uploaded textures and layer framebuffers. replay() binds and clears the target, then
 * dispatches each command: shapes, cached shadows, glass, clips, passes and layers. warm() and
 * warmMore() draw each program once per target and blend it is used with, before the first real
 * frame.
 */
#include "ui/rendercontext.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QVariant>
#include <QVector2D>
#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/log.h"
#include "ui/glpainter.h"

namespace qo::ui {
namespace {

// Maps the unit corner into the quad in framebuffer pixels (y down), then to clip space with y
// flipped: with a 100-pixel-high viewport, v_px.y 0 gives clip y 1 (the top) and 100 gives -1.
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

// Blend use of each shape mode: fills, textures and glass in both blends, shadows in the
// normal one; the cached shadow is also drawn (opaque) into its small texture.
const std::array<int, 5> kShapeIndex = [] {
  // Runs once during static initialisation, registering five programs (one per mode) before any
  // RenderContext is made.
  std::array<int, 5> index{};
  for (int mode = 0; mode < 5; ++mode) {
    ProgramSpec s;
    static const char* const names[] = {"shape0", "shape1", "shape2", "shape3", "shape4"};
    s.name = names[mode];
    s.vertex = kShapeVertex;
    // The mode is a preprocessor constant, so the compiler can drop every branch of main() but
    // this mode's.
    s.fragment = "#version 330 core\n#define u_mode " + std::to_string(mode) + "\n" + kShapeFragment;
    s.blends = ProgramSpec::over | ProgramSpec::add;
    s.targets = ProgramSpec::window | ProgramSpec::layer;
    // Mode 1 is also used opaque, because cachedShadow draws it with blending disabled into its
    // texture.
    if (mode == 1) s.blends |= ProgramSpec::opaque;
    // The returned index selects the spec in registeredPrograms() and the slot in each context's
    // programs_.
    index[static_cast<std::size_t>(mode)] = registerProgram(std::move(s));
  }
  return index;
}();

// Blur programs by the pairs they fetch: a blur of fewer pairs runs in the next larger
// one with weights of zero, so a handful of programs serve every radius (a scale animation
// moves the radius through many) and all of them are warm before the first frame.
constexpr std::array<int, 4> kBlurClasses = {3, 6, 12, BlurTaps::kMaxPairs};
const std::array<int, kBlurClasses.size()> kBlurIndex = [] {
  // The shader's fixed arrays of 24 offsets and weights must match what blurTaps() fills.
  static_assert(BlurTaps::kMaxPairs == 24, "the blur shader's arrays");
  std::array<int, kBlurClasses.size()> index{};
  // Static because s.name keeps the c_str() pointer, which must stay valid after the lambda
  // returns.
  static std::array<std::string, kBlurClasses.size()> names;
  for (std::size_t c = 0; c < kBlurClasses.size(); ++c) {
    names[c] = "blur" + std::to_string(kBlurClasses[c]);
    ProgramSpec s;
    s.name = names[c].c_str();
    s.vertex = kPassVertexShader;
    s.fragment = "#version 330 core\n#define PAIRS " + std::to_string(kBlurClasses[c]) + "\n" + kBlurFragment;
    // Blurs draw only into scratch framebuffers with blending disabled, hence one target and the
    // opaque blend.
    s.blends = ProgramSpec::opaque;
    s.targets = ProgramSpec::layer;
    // The glass and the ring's glow at the density of a usual screen take the second;
    // the others are warmed when the render thread is idle.
    s.early = kBlurClasses[c] == 6;
    index[c] = registerProgram(std::move(s));
  }
  return index;
}();

// Narrows to the float that GL uniforms take.
float f(double v) { return static_cast<float>(v); }

}  // namespace

PassState::~PassState() = default;

// Uniform locations looked up once per shape program, so drawShape sets uniforms without a name
// lookup per draw.
struct RenderContext::ShapeUniforms {
  int quad, viewport, shape, radius, color, sigma, uv, opacity, saturation, tex;
  explicit ShapeUniforms(QOpenGLShaderProgram& p)
      : quad(p.uniformLocation("u_quad")),
        viewport(p.uniformLocation("u_viewport")),
        shape(p.uniformLocation("u_shape")),
        radius(p.uniformLocation("u_radius")),
        color(p.uniformLocation("u_color")),
        sigma(p.uniformLocation("u_sigma")),
        uv(p.uniformLocation("u_uv")),
        opacity(p.uniformLocation("u_opacity")),
        saturation(p.uniformLocation("u_saturation")),
        tex(p.uniformLocation("u_tex")) {}
};

// Two triangles over the unit square, fed as attribute 0, which the shape vertex shader reads as
// `corner`.
RenderContext::RenderContext(QOpenGLContext* context) : context_(context), gl_(context->extraFunctions()) {
  static const float corners[] = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};
  gl_->glGenVertexArrays(1, &vao_);
  gl_->glBindVertexArray(vao_);
  gl_->glGenBuffers(1, &vbo_);
  gl_->glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  gl_->glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
  gl_->glEnableVertexAttribArray(0);
  gl_->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  gl_->glBindVertexArray(0);
  // A vertex array with no attributes, bound for draws whose vertices the shader makes itself; a
  // core profile needs some vertex array bound to draw.
  gl_->glGenVertexArrays(1, &emptyVao_);
  // Sized to the programs registered so far; program() grows these when more are registered later.
  const std::size_t n = registeredPrograms().size();
  programs_.resize(n);
  tried_.assign(n, false);
  shapeUniforms_.resize(5);
}

// Wrappers are dropped first; raw GL names are deleted only when context_ is current, since GL
// calls go to the current context.
RenderContext::~RenderContext() {
  if (QOpenGLContext::currentContext() == context_) freeWarmObjects();
  passStates_.clear();
  layers_.clear();
  for (auto& s : shadows_) s.fbo.reset();
  for (auto& slot : scratch_) slot.clear();
  programs_.clear();
  if (QOpenGLContext::currentContext() == context_) {
    for (auto& [id, e] : textures_) gl_->glDeleteTextures(1, &e.name);
    gl_->glDeleteBuffers(1, &vbo_);
    gl_->glDeleteVertexArrays(1, &vao_);
    gl_->glDeleteVertexArrays(1, &emptyVao_);
  }
}

// One RenderContext per QOpenGLContext, kept as a dynamic property, so every caller with the same
// current context shares it. A context must be current, since ctx is used without a check.
RenderContext& RenderContext::current() {
  QOpenGLContext* ctx = QOpenGLContext::currentContext();
  static const char* key = "qo.renderContext";
  auto* existing = ctx->property(key).value<RenderContext*>();
  if (existing) return *existing;
  auto* made = new RenderContext(ctx);
  ctx->setProperty(key, QVariant::fromValue(made));
  // Freed with the context, while it can still be made current.
  QObject::connect(ctx, &QOpenGLContext::aboutToBeDestroyed, ctx, [ctx, made] {
    // Cleared before the delete, so current() cannot hand out the freed object.
    ctx->setProperty(key, QVariant());
    delete made;
  });
  return *made;
}

// Compiles on first use, and only once: tried_ marks the attempt, so a program that fails is
// logged once and then gives null without being recompiled. A negative or unregistered index gives
// null.
QOpenGLShaderProgram* RenderContext::program(int index) {
  if (index < 0) return nullptr;
  const auto i = static_cast<std::size_t>(index);
  if (i >= programs_.size()) {
    // Registered after this context was made.
    programs_.resize(registeredPrograms().size());
    tried_.resize(registeredPrograms().size(), false);
    if (i >= programs_.size()) return nullptr;
  }
  if (programs_[i] || tried_[i]) return programs_[i].get();
  tried_[i] = true;
  const ProgramSpec& spec = registeredPrograms()[i];
  auto p = std::make_unique<QOpenGLShaderProgram>();
  const bool ok = p->addShaderFromSourceCode(QOpenGLShader::Vertex, spec.vertex.c_str()) &&
                  p->addShaderFromSourceCode(QOpenGLShader::Fragment, spec.fragment.c_str()) && p->link();
  if (!ok) {
    systemLog(QStringLiteral("shader %1 failed: %2").arg(QLatin1String(spec.name), p->log()));
    return nullptr;
  }
  programs_[i] = std::move(p);
  return programs_[i].get();
}

QOpenGLShaderProgram* RenderContext::shapeProgram(int mode) {
  if (mode < 0 || mode > 4) return nullptr;
  QOpenGLShaderProgram* p = program(kShapeIndex[static_cast<std::size_t>(mode)]);
  auto& u = shapeUniforms_[static_cast<std::size_t>(mode)];
  // Locations are taken the first time the program is there, and kept.
  if (p && !u) u = std::make_unique<ShapeUniforms>(*p);
  return p;
}

// The smallest class that holds the pairs: 5 pairs use blur6, 13 use blur24; more than kMaxPairs
// gives null.
QOpenGLShaderProgram* RenderContext::blurProgram(int pairs) {
  for (std::size_t c = 0; c < kBlurClasses.size(); ++c)
    if (pairs <= kBlurClasses[c]) return program(kBlurIndex[c]);
  return nullptr;
}

// Colour only, RGBA8, linearly filtered and clamped at the edges, so taps between texels
// interpolate and reads past the edge repeat the border.
std::unique_ptr<QOpenGLFramebufferObject> RenderContext::makeFbo(QSize size) {
  QOpenGLFramebufferObjectFormat format;
  format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
  format.setInternalTextureFormat(GL_RGBA8);
  auto fbo = std::make_unique<QOpenGLFramebufferObject>(size, format);
  gl_->glBindTexture(GL_TEXTURE_2D, fbo->texture());
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl_->glBindTexture(GL_TEXTURE_2D, 0);
  return fbo;
}

// Each of eight slots keeps up to kSizesPerSlot framebuffers of different sizes, most recent
// first. Every request counts one use for its slot. An out-of-range slot or an empty size gives
// null.
QOpenGLFramebufferObject* RenderContext::scratch(int slot, QSize size) {
  if (slot < 0 || slot >= 8 || size.isEmpty()) return nullptr;
  auto& sizes = scratch_[slot];
  const std::uint64_t use = ++scratchUses_[slot];
  // Sizes not asked for in more than kIdleRequests uses of this slot are dropped; the size asked
  // for now never is.
  std::erase_if(sizes, [&](const Scratch& s) { return use - s.lastUse > kIdleRequests && s.fbo->size() != size; });
  auto it = std::find_if(sizes.begin(), sizes.end(), [&](const Scratch& s) { return s.fbo->size() == size; });
  if (it != sizes.end()) {
    it->lastUse = use;
    // The most recent first, so the least used one goes when a new size comes.
    std::rotate(sizes.begin(), it, it + 1);
    return sizes.front().fbo.get();
  }
  // A new size in a full slot evicts the last entry, the one used least recently.
  if (sizes.size() >= kSizesPerSlot) sizes.pop_back();
  sizes.insert(sizes.begin(), Scratch{makeFbo(size), use});
  return sizes.front().fbo.get();
}

void RenderContext::drawQuad() {
  gl_->glBindVertexArray(vao_);
  gl_->glDrawArrays(GL_TRIANGLES, 0, 6);
  gl_->glBindVertexArray(0);
}

// Zero or negative instance counts draw nothing; drawGenerated below does the same for counts.
void RenderContext::drawQuadInstanced(int instances) {
  if (instances <= 0) return;
  gl_->glBindVertexArray(vao_);
  gl_->glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances);
  gl_->glBindVertexArray(0);
}

void RenderContext::drawGenerated(unsigned mode, int count, int instances) {
  if (count <= 0 || instances <= 0) return;
  gl_->glBindVertexArray(emptyVao_);
  gl_->glDrawArraysInstanced(mode, 0, count, instances);
  gl_->glBindVertexArray(0);
}

// Separable Gaussian in two passes through scratch slots a and b, returning a's texture. The input
// texture is returned unchanged if either framebuffer or the program is missing. Afterwards a's
// framebuffer is still bound, so callers rebind their own target.
unsigned RenderContext::blur(unsigned texture, QSize size, double sigma, int a, int b) {
  QOpenGLFramebufferObject* fa = scratch(a, size);
  QOpenGLFramebufferObject* fb = scratch(b, size);
  const BlurTaps taps = blurTaps(sigma);
  QOpenGLShaderProgram* p = blurProgram(taps.pairs);
  if (!fa || !fb || !p) return texture;
  // Blending off so each pass overwrites its target; it is turned on again before returning.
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
  // One texel in texture coordinates: 1/200 for a width of 200.
  p->setUniformValue("u_step", QVector2D(1.0f / static_cast<float>(size.width()), 0));
  drawQuad();
  gl_->glBindFramebuffer(GL_FRAMEBUFFER, fa->handle());
  gl_->glBindTexture(GL_TEXTURE_2D, fb->texture());
  p->setUniformValue("u_step", QVector2D(0, 1.0f / static_cast<float>(size.height())));
  drawQuad();
  gl_->glEnable(GL_BLEND);
  return fa->texture();
}

void RenderContext::bindTarget() {
  // targets_[0] is the frame's target and targets_[1] the layer being drawn; depth_ picks one.
  const Target& t = targets_[static_cast<std::size_t>(depth_)];
  gl_->glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  gl_->glViewport(0, 0, t.size.width(), t.size.height());
}

void RenderContext::applyBlend(BlendMode mode) {
  gl_->glEnable(GL_BLEND);
  // Colours are premultiplied: plus-lighter adds source and destination, the normal blend is
  // source over.
  if (mode == BlendMode::plusLighter)
    gl_->glBlendFunc(GL_ONE, GL_ONE);
  else
    gl_->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// 0 means nothing to sample. A layer gives its framebuffer's texture only once it has been
// finished (valid). An image is uploaded once per identity and again only when its generation
// changes.
unsigned RenderContext::texture(const RecordedFrame& frame, TexRef ref) {
  if (ref.layer) {
    const auto it = layers_.find(ref.layer);
    return it != layers_.end() && it->second.valid ? it->second.fbo->texture() : 0;
  }
  if (ref.image < 0 || static_cast<std::size_t>(ref.image) >= frame.textures().size()) return 0;
  const TextureUse& use = frame.textures()[static_cast<std::size_t>(ref.image)];
  if (!use.identity || use.image.isNull()) return 0;
  // The entry is made by operator[] the first time an id is seen.
  TextureEntry& e = textures_[use.identity->id];
  if (e.name && e.generation == use.generation) return e.name;
  if (!e.name) {
    gl_->glGenTextures(1, &e.name);
    // Held weakly: collect() deletes the GL texture once the identity has expired.
    e.owner = use.identity;
  }
  e.generation = use.generation;
  ++counters_.uploads;
  gl_->glBindTexture(GL_TEXTURE_2D, e.name);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Rows aligned to 4 bytes, which 4-byte RGBA pixels always meet.
  gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, use.image.width(), use.image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    use.image.constBits());
  // Mipmaps are rebuilt with every upload, and the min filter is switched to trilinear.
  if (use.mipmapped) {
    gl_->glGenerateMipmap(GL_TEXTURE_2D);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  }
  return e.name;
}

// Frees textures, pass states and layers whose owners have expired.
void RenderContext::collect() {
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (it->second.owner.expired()) {
      gl_->glDeleteTextures(1, &it->second.name);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(passStates_, [](const auto& e) { return e.second.owner.expired(); });
  std::erase_if(layers_, [](const auto& e) { return e.second.owner.expired(); });
}

// Every uniform is set on each draw, because one program serves many commands; a location of -1 (a
// uniform the mode's shader dropped) is ignored by GL.
void RenderContext::drawShape(const Command& c, unsigned texture) {
  QOpenGLShaderProgram* p = shapeProgram(c.mode);
  if (!p) return;
  // Present, because shapeProgram returned a program and so made the locations.
  const ShapeUniforms& u = *shapeUniforms_[c.mode];
  applyBlend(c.blend);
  p->bind();
  const QSize size = targetSize();
  p->setUniformValue(u.quad, QVector4D(c.quad[0], c.quad[1], c.quad[2], c.quad[3]));
  p->setUniformValue(u.viewport, QVector2D(f(size.width()), f(size.height())));
  p->setUniformValue(u.shape, QVector4D(c.shape[0], c.shape[1], c.shape[2], c.shape[3]));
  p->setUniformValue(u.radius, c.radius);
  p->setUniformValue(u.color, QVector4D(c.color[0], c.color[1], c.color[2], c.color[3]));
  p->setUniformValue(u.sigma, c.sigma);
  p->setUniformValue(u.uv, QVector4D(c.uv[0], c.uv[1], c.uv[2], c.uv[3]));
  p->setUniformValue(u.opacity, c.opacity);
  p->setUniformValue(u.saturation, c.saturation);
  p->setUniformValue(u.tex, 0);
  gl_->glActiveTexture(GL_TEXTURE0);
  gl_->glBindTexture(GL_TEXTURE_2D, texture);
  drawQuad();
}

// Keeps shadow textures keyed by local width, height, corner and sigma. A hit moves to the front.
// A miss repaints the last entry with the analytic shadow (mode 1) in white; its alpha is later
// tinted by mode 4. With sigma 8 and sigmaTexels 4, k is 0.5, so a 100×60 shape becomes 50×30
// texels at the margin.
unsigned RenderContext::cachedShadow(const Command& c) {
  const double w = c.shadow[0], h = c.shadow[1], corner = c.shadow[2], sigma = c.shadow[3];
  auto* hit = std::find_if(std::begin(shadows_), std::end(shadows_), [&](const CachedShadow& e) {
    return e.fbo && e.w == w && e.h == h && e.corner == corner && e.sigma == sigma;
  });
  if (hit == std::end(shadows_)) {
    hit = std::end(shadows_) - 1;  // the least recently used
    QOpenGLShaderProgram* p = shapeProgram(1);
    // Returns 0 before the entry is touched, and the caller then skips the draw.
    if (!p) return 0;
    const ShapeUniforms& u = *shapeUniforms_[1];
    if (!hit->fbo) hit->fbo = makeFbo(QSize(kShadowTextureSide, kShadowTextureSide));
    hit->w = w;
    hit->h = h;
    hit->corner = corner;
    hit->sigma = sigma;
    const double texW = c.shadow[4], texH = c.shadow[5], margin = c.shadow[6], sigmaTexels = c.shadow[7];
    const double k = sigmaTexels / sigma;  // local → texels
    const QRectF shapeT(margin, margin, w * k, h * k);
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, hit->fbo->handle());
    gl_->glViewport(0, 0, kShadowTextureSide, kShadowTextureSide);
    // Cleared whole: the linear filter reads a texel past the shadow's corner.
    gl_->glClearColor(0, 0, 0, 0);
    gl_->glClear(GL_COLOR_BUFFER_BIT);
    // Opaque, so the texture holds the shadow's coverage exactly rather than blended onto the
    // clear.
    gl_->glDisable(GL_BLEND);
    p->bind();
    p->setUniformValue(u.quad, QVector4D(0, 0, f(texW), f(texH)));
    p->setUniformValue(u.viewport, QVector2D(kShadowTextureSide, kShadowTextureSide));
    p->setUniformValue(u.shape, QVector4D(f(shapeT.x()), f(shapeT.y()), f(shapeT.width()), f(shapeT.height())));
    // The corner is kept within half the shorter side in texels; a non-finite corner becomes 0.
    const double cornerT = std::clamp(std::isfinite(corner) ? corner * k : 0.0, 0.0,
                                      std::min(shapeT.width(), shapeT.height()) / 2);
    p->setUniformValue(u.radius, f(cornerT));
    p->setUniformValue(u.color, QVector4D(1, 1, 1, 1));
    p->setUniformValue(u.sigma, f(sigmaTexels));
    drawQuad();
    gl_->glEnable(GL_BLEND);
    // Back to the frame's target after drawing into the shadow texture.
    bindTarget();
  }
  // The entry used, hit or repainted, becomes shadows_[0].
  std::rotate(std::begin(shadows_), hit, hit + 1);
  return shadows_[0].fbo->texture();
}

// Copies the region behind the glass at a quarter size, blurs it with sigma / 4 in slots 6 and 7,
// then draws mode 3 over the region from the blurred copy. A 101×40 region becomes 26×10, rounded
// up.
void RenderContext::drawGlass(const Command& c) {
  const QRect region = c.clip;
  constexpr int factor = 4;
  const QSize small((region.width() + factor - 1) / factor, (region.height() + factor - 1) / factor);
  QOpenGLFramebufferObject* copy = scratch(6, small);
  if (!copy) return;
  const int h = targetSize().height();
  gl_->glBindFramebuffer(GL_READ_FRAMEBUFFER, targetFramebuffer());
  gl_->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy->handle());
  // GL rows count from the bottom: with a target 800 high, a region at top 100 and 40 high reads
  // rows 660 to 700.
  gl_->glBlitFramebuffer(region.left(), h - region.top() - region.height(), region.left() + region.width(),
                         h - region.top(), 0, 0, small.width(), small.height(), GL_COLOR_BUFFER_BIT, GL_LINEAR);
  // Slot 6 is both the copy and the result: the horizontal pass reads it into 7, the vertical
  // writes back into 6.
  const unsigned blurred = blur(copy->texture(), small, c.sigma / factor, 6, 7);
  bindTarget();
  Command s = c;
  s.mode = 3;
  // For mode 3, uv carries the backdrop region in target pixels, which the shader maps v_px into.
  s.uv[0] = f(region.x());
  s.uv[1] = f(region.y());
  s.uv[2] = f(region.width());
  s.uv[3] = f(region.height());
  drawShape(s, blurred);
}

void RenderContext::replay(const RecordedFrame& frame, unsigned target) {
  const QSize size = frame.pixelSize();
  if (size.isEmpty()) return;
  ++counters_.frames;
  // Now and then the objects of textures, layers and passes that are gone.
  if (counters_.frames % 30 == 1) collect();
  depth_ = 0;
  // The caller's framebuffer as the base target, with no texture of its own.
  targets_[0] = {target, size, 0};
  auto& gl = *gl_;
  bindTarget();
  gl.glDisable(GL_DEPTH_TEST);
  gl.glDisable(GL_SCISSOR_TEST);
  const QColor c = frame.clearColor();
  // Clear colour premultiplied, to match the blends.
  gl.glClearColor(c.redF() * c.alphaF(), c.greenF() * c.alphaF(), c.blueF() * c.alphaF(), c.alphaF());
  gl.glClear(GL_COLOR_BUFFER_BIT);
  const auto& commands = frame.commands();
  std::uint64_t drawingLayer = 0;
  std::uint64_t drawingKey = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Command& cmd = commands[i];
    switch (cmd.op) {
      case Command::Op::shape:
        // Texture 0 when the command names none.
        drawShape(cmd, cmd.texture.empty() ? 0 : texture(frame, cmd.texture));
        break;
      case Command::Op::cachedShadow:
        if (const unsigned t = cachedShadow(cmd)) {
          Command s = cmd;
          s.mode = 4;
          // Mode 4 spreads the texture across the whole quad, so the shape is the quad.
          std::copy(std::begin(cmd.quad), std::end(cmd.quad), s.shape);
          drawShape(s, t);
        }
        break;
      case Command::Op::glass:
        drawGlass(cmd);
        break;
      case Command::Op::clip: {
        const int h = targetSize().height();
        gl.glEnable(GL_SCISSOR_TEST);
        // The clip is y down; scissor rows count from the bottom, as in the glass blit.
        gl.glScissor(cmd.clip.x(), h - cmd.clip.y() - cmd.clip.height(), cmd.clip.width(), cmd.clip.height());
        break;
      }
      case Command::Op::unclip:
        gl.glDisable(GL_SCISSOR_TEST);
        break;
      case Command::Op::pass: {
        const auto& passes = frame.passes();
        if (cmd.pass < 0 || static_cast<std::size_t>(cmd.pass) >= passes.size()) break;
        currentPass_ = &passes[static_cast<std::size_t>(cmd.pass)];
        (*currentPass_)->render(*this, frame, frame.params(cmd.paramsOffset));
        currentPass_ = nullptr;
        // Passes leave the target bound as they found it, but GL state may differ.
        gl.glActiveTexture(GL_TEXTURE0);
        break;
      }
      case Command::Op::beginLayer: {
        // Made by operator[] the first time a layer id is seen.
        Layer& layer = layers_[cmd.layer];
        const bool kept = layer.valid && layer.key == cmd.key && layer.fbo && layer.fbo->size() == cmd.size;
        // The layer's commands are skipped, the one at cmd.end included, because the loop's
        // increment follows. This happens when the size is empty, when drawing is already inside a
        // layer (only one level is drawn), or when the key and size match the last drawing. max
        // keeps i from moving back.
        if (cmd.size.isEmpty() || depth_ > 0 || kept) {
          counters_.layersKept += kept ? 1 : 0;
          i = std::max<std::size_t>(i, cmd.end);
          break;
        }
        if (!layer.fbo || layer.fbo->size() != cmd.size) layer.fbo = makeFbo(cmd.size);
        // The layer lives as long as the pass that names it.
        if (layer.owner.expired() && cmd.pass >= 0 && static_cast<std::size_t>(cmd.pass) < frame.passes().size())
          layer.owner = frame.passes()[static_cast<std::size_t>(cmd.pass)];
        // Not valid until its endLayer, so texture() gives 0 for it meanwhile.
        layer.valid = false;
        drawingLayer = cmd.layer;
        drawingKey = cmd.key;
        depth_ = 1;
        targets_[1] = {layer.fbo->handle(), cmd.size, layer.fbo->texture()};
        bindTarget();
        gl.glClearColor(0, 0, 0, 0);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        ++counters_.layersDrawn;
        break;
      }
      case Command::Op::endLayer:
        // Counts only at depth 1; the layer is then marked valid with the key it was drawn for.
        if (depth_ == 1) {
          gl.glDisable(GL_SCISSOR_TEST);
          Layer& layer = layers_[drawingLayer];
          layer.key = drawingKey;
          layer.valid = true;
          depth_ = 0;
          bindTarget();
        }
        break;
    }
  }
  // Leaves scissor off, blending on and no 2D texture bound.
  gl.glDisable(GL_SCISSOR_TEST);
  gl.glEnable(GL_BLEND);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
}

// Made once and kept until freeWarmObjects: a 16×16 target, two 4×4 textures and a texture buffer
// of points.
void RenderContext::makeWarmObjects() {
  if (warmTarget_) return;
  auto& gl = *gl_;
  warmTarget_ = makeFbo(QSize(16, 16));
  // Textures like the scene's: 2D RGBA on units 0 and 1, a buffer of points.
  gl.glGenTextures(2, warmTextures_);
  const unsigned char pixels[4 * 4 * 4] = {};
  for (unsigned t : warmTextures_) {
    gl.glBindTexture(GL_TEXTURE_2D, t);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  gl.glGenBuffers(1, &warmBuffer_);
  gl.glBindBuffer(GL_TEXTURE_BUFFER, warmBuffer_);
  const float points[8] = {};
  gl.glBufferData(GL_TEXTURE_BUFFER, sizeof points, points, GL_STATIC_DRAW);
  gl.glGenTextures(1, &warmBufferTexture_);
  gl.glBindTexture(GL_TEXTURE_BUFFER, warmBufferTexture_);
  gl.glTexBuffer(GL_TEXTURE_BUFFER, GL_RG32F, warmBuffer_);
  gl.glBindTexture(GL_TEXTURE_BUFFER, 0);
  gl.glBindBuffer(GL_TEXTURE_BUFFER, 0);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
}

void RenderContext::freeWarmObjects() {
  if (!warmTarget_) return;
  gl_->glDeleteTextures(2, warmTextures_);
  gl_->glDeleteTextures(1, &warmBufferTexture_);
  gl_->glDeleteBuffers(1, &warmBuffer_);
  warmTarget_.reset();
}

// Draws the program once into a scissored 16×16 corner of the target, then clears that corner. The
// driver thus builds the variant for this target and blend, and leaves no pixels behind. A program
// that does not compile is skipped.
void RenderContext::warmCombo(const Combo& combo, unsigned windowFramebuffer) {
  auto& gl = *gl_;
  const ProgramSpec& spec = registeredPrograms()[static_cast<std::size_t>(combo.program)];
  QOpenGLShaderProgram* p = program(combo.program);
  if (!p) return;
  makeWarmObjects();
  constexpr int kSide = 16;
  p->bind();
  gl.glActiveTexture(GL_TEXTURE1);
  gl.glBindTexture(GL_TEXTURE_2D, warmTextures_[1]);
  gl.glActiveTexture(GL_TEXTURE0);
  if (spec.bufferTexture)
    gl.glBindTexture(GL_TEXTURE_BUFFER, warmBufferTexture_);
  else
    gl.glBindTexture(GL_TEXTURE_2D, warmTextures_[0]);
  const bool window = combo.target == ProgramSpec::window;
  gl.glBindFramebuffer(GL_FRAMEBUFFER, window ? windowFramebuffer : warmTarget_->handle());
  gl.glViewport(0, 0, kSide, kSide);
  gl.glEnable(GL_SCISSOR_TEST);
  gl.glScissor(0, 0, kSide, kSide);
  if (combo.blend == ProgramSpec::opaque)
    gl.glDisable(GL_BLEND);
  else
    applyBlend(combo.blend == ProgramSpec::add ? BlendMode::plusLighter : BlendMode::normal);
  if (spec.input == ProgramSpec::Input::generated)
    drawGenerated(GL_TRIANGLE_STRIP, 4, 1);
  else
    drawQuad();
  gl.glClearColor(0, 0, 0, 0);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glDisable(GL_SCISSOR_TEST);
  gl.glEnable(GL_BLEND);
  if (spec.bufferTexture) gl.glBindTexture(GL_TEXTURE_BUFFER, 0);
  gl.glActiveTexture(GL_TEXTURE1);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Compiles every registered program and returns how many failed. Each combination of target and
// blend a program uses is either drawn now or queued. warm(false) leaves out every window
// combination.
int RenderContext::warm(bool intoWindow, unsigned windowFramebuffer) {
  intoWindow_ = intoWindow;
  int failed = 0;
  const auto& specs = registeredPrograms();
  pendingWarm_.clear();
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const ProgramSpec& spec = specs[i];
    if (!program(static_cast<int>(i))) {
      ++failed;
      continue;
    }
    // Every combination the program is used in; the first (the window's, where it draws
    // there) is drawn now for the early ones, the rest when the thread is idle.
    bool first = spec.early;
    for (std::uint8_t target : {ProgramSpec::window, ProgramSpec::layer}) {
      if (!(spec.targets & target) || (target == ProgramSpec::window && !intoWindow)) continue;
      for (std::uint8_t blend : {ProgramSpec::over, ProgramSpec::opaque, ProgramSpec::add}) {
        if (!(spec.blends & blend)) continue;
        const Combo combo{static_cast<int>(i), target, blend};
        // true only for the first combination of an early program.
        if (first)
          warmCombo(combo, windowFramebuffer);
        else
          pendingWarm_.push_back(combo);
        first = false;
      }
    }
  }
  // Waits until the driver has done the work queued here.
  gl_->glFinish();
  // The warm objects go once nothing is queued; warmMore frees them after the last one.
  if (pendingWarm_.empty()) freeWarmObjects();
  warmed_ = true;
  return failed;
}

// Draws one queued combination per call, oldest first; false when none was left.
bool RenderContext::warmMore(unsigned windowFramebuffer) {
  if (pendingWarm_.empty()) return false;
  const Combo combo = pendingWarm_.front();
  pendingWarm_.erase(pendingWarm_.begin());
  if (combo.target != ProgramSpec::window || intoWindow_) warmCombo(combo, windowFramebuffer);
  gl_->glFinish();
  if (pendingWarm_.empty()) freeWarmObjects();
  return true;
}

}  // namespace qo::ui
