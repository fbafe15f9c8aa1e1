/*
 * Draws a scrolling lyrics column into the GL scene, with karaoke filling of the sung line.
 * KaraokeText lays out one line with QTextLayout and caches a white text texture plus a cell
 * texture that holds each texel's cursor-cell index. LetterFill turns these into FillPass quads.
 * LyricRow keeps a line's animated opacity, blur and scale. LyricsView listens to the LyricsModel,
 * measures every line into a Slot, keeps row items only for slots near the visible window, and
 * runs a timer that moves the fill. Changes flow relayout → measure → scroll → syncRows, and
 * painting draws the resting rows (blurred through cached layers when needed) before the sharp
 * current row.
 */
#include "scene/lyricsview.h"

#include <QDateTime>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QTextLine>
#include <QVector2D>
#include <QVector4D>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "lyrics/lyricsmodel.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "state/appstate.h"
#include "ui/frameclock.h"
#include "ui/glpainter.h"
#include "ui/paint.h"
#include "ui/rendercontext.h"

namespace qo {
namespace {

// Padding inside each row's frame and the empty strip kept at the column's trailing side; for a
// 400 px wide view listWidth is 376 and textWidth 352.
constexpr double kRowPadX = 12, kRowPadY = 6, kListTrailing = 24;
// Corner radius of the faint rounded fill behind a hovered row.
constexpr double kHoverRadius = 14;
// The column's own scratch framebuffer for its blur.
constexpr int kBlurSlotB = 3;
// Rows that own an item (and textures) at most, whatever the view's size.
constexpr int kMaxLiveRows = 160;

// Maps the unit corner to a pixel rectangle in a y-down target and then to clip space; with u_quad
// (10, 20, 100, 50) and a 200×100 viewport, corner (0, 0) lands at px (10, 20), clip (-0.9, 0.6).
const char* kQuadVertex = R"(#version 330 core
layout(location = 0) in vec2 corner;
uniform vec4 u_quad;      // x, y, w, h in framebuffer pixels, y down
uniform vec2 u_viewport;
out vec2 v_px;
out vec2 v_t;
void main() {
  v_px = u_quad.xy + corner * u_quad.zw;
  v_t = corner;
  gl_Position = vec4(v_px.x / u_viewport.x * 2.0 - 1.0, 1.0 - v_px.y / u_viewport.y * 2.0, 0.0, 1.0);
}
)";

// Modes: 0 a text texture alike, 1 with the karaoke fill per cell, 2 a framebuffer layer.
// One program per mode (u_mode is defined before this): llvmpipe runs every branch.
const char* kFillFragment = R"(
in vec2 v_px;
in vec2 v_t;
out vec4 frag;
uniform sampler2D u_tex;
uniform sampler2D u_cells;
uniform float u_opacity;
uniform float u_head;     // the fill's head, in cells
uniform vec2 u_mask;      // the column's top and height in pixels; no fade when the height is 0
float fade() {
  if (u_mask.y <= 0.0) return 1.0;
  float u = (v_px.y - u_mask.x) / u_mask.y;
  return clamp(min(u / 0.12, (1.0 - u) / 0.2), 0.0, 1.0);
}
void main() {
  vec2 t = u_mode == 2 ? vec2(v_t.x, 1.0 - v_t.y) : v_t;
  vec4 c = texture(u_tex, t);
  float o = u_opacity;
  if (u_mode == 1) {
    vec4 k = texture(u_cells, t);
    float i = k.r * 255.0 + k.g * 65280.0;
    float w = (u_head - i) / 3.0;
    o *= w <= 0.0 ? 0.38 : 0.38 + 0.62 * min(w, 1.0);
  }
  frag = c * (o * fade());
}
)";

// One direction of a Gaussian whose sigma is chosen per horizontal band (one per row).
const char* kBandBlurFragment = R"(#version 330 core
in vec2 v_uv;
out vec4 frag;
uniform sampler2D u_tex;
uniform vec2 u_step;
uniform float u_height;
uniform int u_bands;
uniform vec3 u_band[48];  // top, bottom (pixels from the top), sigma (pixels)
void main() {
  float y = (1.0 - v_uv.y) * u_height;
  float sigma = 0.0;
  for (int b = 0; b < u_bands; ++b) {
    if (y >= u_band[b].x && y < u_band[b].y) { sigma = u_band[b].z; break; }
  }
  vec4 acc = texture(u_tex, v_uv);
  if (sigma < 0.2) { frag = acc; return; }
  int r = min(int(ceil(3.0 * sigma)), 24);
  float k = -1.0 / (2.0 * sigma * sigma);
  float sum = 1.0;
  for (int i = 1; i <= r; ++i) {
    float w = exp(float(i * i) * k);
    acc += (texture(u_tex, v_uv + u_step * float(i)) + texture(u_tex, v_uv - u_step * float(i))) * w;
    sum += 2.0 * w;
  }
  frag = acc / sum;
}
)";

// Built during static initialisation: one program per fill mode, each fragment source prefixed
// with "#define u_mode N" so the mode branches are fixed at compile time, usable with the over and
// add blends and drawn into the window or into a layer.
const std::array<int, 3> kFillPrograms = [] {
  std::array<int, 3> index{};
  static const char* const names[] = {"lyrics.fill0", "lyrics.fill1", "lyrics.fill2"};
  for (int mode = 0; mode < 3; ++mode)
    index[static_cast<std::size_t>(mode)] = ui::registerProgram(
        {.name = names[mode],
         .vertex = kQuadVertex,
         .fragment = "#version 330 core\n#define u_mode " + std::to_string(mode) + "\n" + kFillFragment,
         .blends = ui::ProgramSpec::over | ui::ProgramSpec::add,
         .targets = ui::ProgramSpec::window | ui::ProgramSpec::layer});
  return index;
}();
// The band blur is opaque and layer-only: LayerPass runs it twice, across and then down, to
// replace a layer's pixels with their blur.
const int kBandBlurProgram = ui::registerProgram({.name = "lyrics.bandBlur",
                                                  .vertex = ui::kPassVertexShader,
                                                  .fragment = kBandBlurFragment,
                                                  .blends = ui::ProgramSpec::opaque,
                                                  .targets = ui::ProgramSpec::layer});

// Plain data recorded with each fill: the quad in target pixels, the column mask (height 0 turns
// the edge fade off), the text or layer texture, the cell texture (left empty unless mode is 1),
// the opacity, the fill head in cells, the mode and the painter's blend.
struct FillParams {
  float quad[4];
  float mask[2];
  ui::TexRef texture, cells;
  float opacity, head;
  int mode;
  ui::BlendMode blend;
};

// A text texture (alike or filling per cell) or the rows' layer, faded at the column's edges.
class FillPass : public ui::RenderPass {
 public:
  // Resolves the program for the clamped mode and the textures for this frame; with no program or
  // no main texture it draws nothing. The cell texture goes on unit 1 (0 when there is none) and
  // the main one on unit 0, so unit 0 is active for drawQuad.
  void render(ui::RenderContext& ctx, const ui::RecordedFrame& frame, const void* params) override {
    const auto& q = *static_cast<const FillParams*>(params);
    QOpenGLShaderProgram* prog = ctx.program(kFillPrograms[static_cast<std::size_t>(std::clamp(q.mode, 0, 2))]);
    const unsigned texture = ctx.texture(frame, q.texture);
    const unsigned cells = q.cells.empty() ? 0 : ctx.texture(frame, q.cells);
    if (!prog || !texture) return;
    auto& g = ctx.gl();
    ctx.applyBlend(q.blend);
    prog->bind();
    prog->setUniformValue("u_quad", QVector4D(q.quad[0], q.quad[1], q.quad[2], q.quad[3]));
    const QSize size = ctx.targetSize();
    prog->setUniformValue("u_viewport", QVector2D(static_cast<float>(size.width()), static_cast<float>(size.height())));
    prog->setUniformValue("u_tex", 0);
    prog->setUniformValue("u_cells", 1);
    prog->setUniformValue("u_opacity", q.opacity);
    prog->setUniformValue("u_head", q.head);
    prog->setUniformValue("u_mask", QVector2D(q.mask[0], q.mask[1]));
    g.glActiveTexture(GL_TEXTURE1);
    g.glBindTexture(GL_TEXTURE_2D, cells);
    g.glActiveTexture(GL_TEXTURE0);
    g.glBindTexture(GL_TEXTURE_2D, texture);
    ctx.drawQuad();
    // Unit 1 is emptied again so a later pass that samples only unit 0 finds nothing left on it.
    if (cells) {
      g.glActiveTexture(GL_TEXTURE1);
      g.glBindTexture(GL_TEXTURE_2D, 0);
      g.glActiveTexture(GL_TEXTURE0);
    }
  }
};

// A single stateless pass serves every fill, since each draw's data arrives through its params.
const std::shared_ptr<ui::RenderPass>& fillPass() {
  static const std::shared_ptr<ui::RenderPass> pass = std::make_shared<FillPass>();
  return pass;
}

// Up to 48 bands, matching u_band[48] in the blur shader; each triple is top, bottom (layer pixels
// from the top) and sigma, with count the number in use.
struct BandParams {
  static constexpr int kMax = 48;
  float bands[kMax * 3];
  int count;
};

// A row's layer: blurred in place (through a scratch framebuffer) while it is drawn.
class LayerPass : public ui::RenderPass {
 public:
  // Blurs the layer being drawn in place: the horizontal pass reads the layer's texture into
  // scratch slot kBlurSlotB, then the layer is bound again and the vertical pass reads the scratch
  // back into it. Blending is off so each pass replaces pixels, and is turned back on at the end;
  // a missing program, texture or scratch, or no bands, leaves the layer as it is.
  void render(ui::RenderContext& ctx, const ui::RecordedFrame&, const void* params) override {
    const auto& b = *static_cast<const BandParams*>(params);
    QOpenGLShaderProgram* blur = ctx.program(kBandBlurProgram);
    const QSize size = ctx.targetSize();
    const unsigned layer = ctx.targetTexture();
    QOpenGLFramebufferObject* middle = ctx.scratch(kBlurSlotB, size);
    if (!blur || !layer || !middle || b.count <= 0) return;
    auto& g = ctx.gl();
    g.glDisable(GL_BLEND);
    blur->bind();
    blur->setUniformValue("u_tex", 0);
    blur->setUniformValue("u_height", static_cast<float>(size.height()));
    blur->setUniformValue("u_bands", b.count);
    // Each array element is a vec3, hence the tuple size of 3.
    blur->setUniformValueArray("u_band", b.bands, b.count, 3);
    g.glActiveTexture(GL_TEXTURE0);
    g.glBindFramebuffer(GL_FRAMEBUFFER, middle->handle());
    g.glViewport(0, 0, size.width(), size.height());
    g.glBindTexture(GL_TEXTURE_2D, layer);
    // One texel across for the first pass; the second uses one texel down.
    blur->setUniformValue("u_step", QVector2D(1.0f / static_cast<float>(size.width()), 0));
    ctx.drawQuad();
    // The layer becomes the target again before the vertical pass writes into it.
    ctx.bindTarget();
    g.glBindTexture(GL_TEXTURE_2D, middle->texture());
    blur->setUniformValue("u_step", QVector2D(0, 1.0f / static_cast<float>(size.height())));
    ctx.drawQuad();
    g.glBindTexture(GL_TEXTURE_2D, 0);
    g.glEnable(GL_BLEND);
  }
};

// Records one FillPass with the painter's current blend. It returns without drawing for an empty
// texture, an opacity not above 0.001 (NaN included, through the negated test), an empty or
// non-finite rectangle, or one wholly outside the target; the opacity is clamped to [0, 1].
void drawQuad(ui::GlPainter& p, ui::TexRef texture, ui::TexRef cells, const QRectF& px, double opacity, int mode,
              double head, const LetterFill::Mask& mask) {
  if (texture.empty() || !(opacity > 0.001) || px.isEmpty()) return;
  if (!std::isfinite(px.x()) || !std::isfinite(px.y()) || !std::isfinite(px.width()) || !std::isfinite(px.height()))
    return;
  if (!px.intersects(QRectF(QPointF(0, 0), QSizeF(p.targetSize())))) return;
  FillParams q{};
  q.quad[0] = static_cast<float>(px.x());
  q.quad[1] = static_cast<float>(px.y());
  q.quad[2] = static_cast<float>(px.width());
  q.quad[3] = static_cast<float>(px.height());
  q.mask[0] = static_cast<float>(mask.top);
  q.mask[1] = static_cast<float>(mask.height);
  q.texture = texture;
  q.cells = cells;
  q.opacity = static_cast<float>(std::clamp(opacity, 0.0, 1.0));
  q.head = static_cast<float>(head);
  q.mode = mode;
  q.blend = p.blendMode();
  p.pass(fillPass(), q);
}

// A running hash of the values a cached layer was drawn from.
struct KeyMix {
  // Each double's bit pattern is xor'ed in, multiplied and mixed with a shift, so the key depends
  // on every value and on their order; equal inputs in equal order give an equal key.
  quint64 h = 1469598103934665603ull;
  void add(double v) {
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    h = (h ^ bits) * 1099511628211ull;
    h ^= h >> 29;
  }
};

// The smaller absolute axis scale: a transform scaling x by 2 and y by 1.5 gives 1.5. Shear and
// rotation terms are not read.
double pixelScale(const QTransform& t) { return std::min(std::abs(t.m11()), std::abs(t.m22())); }

// Seconds since 1 January 2001 UTC, the dots' clock.
double referenceSeconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0; }

}  // namespace

// The same ramp as the shader's fade(): up over the column's first 12 %, down over its last 20 %.
// u = 0.06 gives 0.5, u = 0.5 gives 1, u = 0.9 gives 0.5; non-finite input gives 0.
double lyricsMask(double u) {
  if (!std::isfinite(u)) return 0;
  return std::clamp(std::min(u / 0.12, (1.0 - u) / 0.2), 0.0, 1.0);
}

// ---- KaraokeText ----

double KaraokeText::layoutText(QTextLayout& layout, const QString& text, const QFont& font, double width) {
  // Text past kMaxChars is dropped; when the cut falls just after a high surrogate it moves one
  // earlier so no surrogate pair is split.
  qsizetype cut = std::min<qsizetype>(text.size(), kMaxChars);
  if (cut > 0 && cut < text.size() && text.at(cut - 1).isHighSurrogate()) --cut;
  layout.setText(cut < text.size() ? text.left(cut) : text);
  layout.setFont(font);
  // AlignAbsolute keeps "left" meaning the left edge even when the paragraph runs right to left.
  QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // The paragraph's direction comes from its text: a Hebrew line reads from the right.
  option.setTextDirection(Qt::LayoutDirectionAuto);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  // A non-finite width becomes 1, any other is raised to at least 1, so every line gets a usable
  // width.
  const double w = std::isfinite(width) ? std::max(1.0, width) : 1.0;
  double y = 0;
  layout.beginLayout();
  // At most kMaxLines lines are made and stacked with no extra spacing; text past them is not laid
  // out, and the returned height is the sum of the lines made.
  for (int n = 0; n < kMaxLines; ++n) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(w);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}

// A call with the same text, font and width as the existing layout does nothing. Otherwise the
// layout is rebuilt and the cells counted: one per cursor step, so a cluster of several code units
// counts once. Text that is only whitespace gets natural width 0, so prepare() refuses it and
// nothing is drawn.
void KaraokeText::set(const QString& text, const QFont& font, double width) {
  if (layout_ && text == text_ && font == font_ && width == width_) return;
  text_ = text;
  font_ = font;
  width_ = width;
  layout_ = std::make_unique<QTextLayout>();
  height_ = layoutText(*layout_, text, font, width);
  naturalWidth_ = 0;
  cells_ = 0;
  for (int l = 0; l < layout_->lineCount(); ++l) {
    const QTextLine line = layout_->lineAt(l);
    naturalWidth_ = std::max(naturalWidth_, line.naturalTextWidth());
    const int end = line.textStart() + line.textLength();
    for (int pos = line.textStart(); pos < end;) {
      // The clamp makes every step advance at least one position and stop at the line's end, so a
      // cell never spans two lines.
      const int next = std::clamp(layout_->nextCursorPosition(pos), pos + 1, end);
      ++cells_;
      pos = next;
    }
  }
  if (text.trimmed().isEmpty()) naturalWidth_ = 0;
  // Room around the ink for glyphs that overhang their advance: a 28 px font gives ceil(7) + 1 = 8
  // px on each side.
  pad_ = std::ceil(font.pixelSize() * 0.25) + 1;
  // The texture cache key: the text's hash, the pixel size, the weight and the width.
  key_ = ui::contentKey({static_cast<double>(qHash(text)), static_cast<double>(font.pixelSize()),
                         static_cast<double>(font.weight()), width});
  // A new layout invalidates the cell texture; it is rebuilt on the next prepare() that asks for
  // cells.
  cellsMade_ = false;
  cellTexture_.clear();
}

// The texture covers the rounded-up layout plus the padding on all sides: natural width 200.3,
// height 34 and pad 8 give 217 × 50; no size when nothing was laid out.
QSizeF KaraokeText::textureSize() const {
  if (height_ <= 0) return {};
  return {std::ceil(naturalWidth_) + 2 * pad_, std::ceil(height_) + 2 * pad_};
}

// Fails without a layout or with zero height or width. Otherwise ensure() is given the key, the
// size and a painter that draws the layout in white at (pad, pad); the cell texture is built once
// per layout, and only when asked for. The result tells whether a text texture exists.
bool KaraokeText::prepare(const ui::GlPainter& painter, bool cells) {
  if (!layout_ || height_ <= 0 || naturalWidth_ <= 0) return false;
  texture_.ensure(painter, key_, textureSize(), [this](QPainter& p) {
    p.setPen(Qt::white);
    layout_->draw(&p, QPointF(pad_, pad_));
  });
  if (cells && !cellsMade_) makeCells();
  return !texture_.isEmpty();
}

// Drops both textures and marks the cells unmade, so the next prepare() paints them again.
void KaraokeText::releaseTextures() {
  texture_.texture().clear();
  texture_.invalidate();
  cellTexture_.clear();
  cellsMade_ = false;
}

// cellsMade_ is set first so a texture that cannot be built (empty, over 16384 px on a side or
// without a layout) is not tried again every frame.
void KaraokeText::makeCells() {
  cellsMade_ = true;
  const QSizeF s = textureSize();
  const int w = static_cast<int>(std::ceil(s.width())), h = static_cast<int>(std::ceil(s.height()));
  if (w < 1 || h < 1 || w > 16384 || h > 16384 || !layout_) {
    cellTexture_.clear();
    return;
  }
  // One texel per device-independent pixel; red and green hold the cell's index, so a
  // texel between two cells reads as between their indices.
  QImage image(w, h, QImage::Format_RGBA8888);
  // Every texel starts as index 0 with full alpha; blue and alpha are never written afterwards.
  image.fill(QColor(0, 0, 0));
  // Paints an index into a span, with x rounded and clamped to [0, w] and rows clamped to [0, h).
  // The low byte goes to red and the high byte to green: index 300 gives r = 44, g = 1, which the
  // shader reads back as 44 + 1·256 = 300.
  auto fill = [&](double x0, double x1, int y0, int y1, int index) {
    const int a = std::clamp(static_cast<int>(std::lround(x0)), 0, w);
    const int b = std::clamp(static_cast<int>(std::lround(x1)), 0, w);
    const auto r = static_cast<uchar>(index & 0xff), g = static_cast<uchar>((index >> 8) & 0xff);
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y) {
      uchar* row = image.scanLine(y);
      for (int x = a; x < b; ++x) {
        row[4 * x] = r;
        row[4 * x + 1] = g;
      }
    }
  };
  int index = 0;
  const int lines = layout_->lineCount();
  for (int l = 0; l < lines; ++l) {
    QTextLine line = layout_->lineAt(l);
    // The first and last lines reach to the texture's edges, for ink above and below.
    const int y0 = l == 0 ? 0 : static_cast<int>(std::floor(pad_ + line.y()));
    // Inner lines cover their own rows, rounded outwards, so two lines can share a row; the later
    // line overwrites it.
    const int y1 = l == lines - 1 ? h : static_cast<int>(std::ceil(pad_ + line.y() + line.height()));
    const int end = line.textStart() + line.textLength();
    double left = 1e9, right = -1e9;
    int leftIndex = index, rightIndex = index;
    for (int pos = line.textStart(); pos < end;) {
      const int next = std::clamp(layout_->nextCursorPosition(pos), pos + 1, end);
      // A cell spans from the leading edge of its first position to the trailing edge of its last
      // one; min and max order the two so a right-to-left cell still gives a span that runs left
      // to right.
      int lead = pos, trail = next - 1;
      const double xa = line.cursorToX(&lead, QTextLine::Leading);
      const double xb = line.cursorToX(&trail, QTextLine::Trailing);
      const double x0 = pad_ + std::min(xa, xb), x1 = pad_ + std::max(xa, xb);
      // The index is capped at 0xffff, the most that red and green can hold.
      fill(x0, x1, y0, y1, std::min(index, 0xffff));
      // The leftmost and rightmost cells are remembered by position, not order: on a right-to-left
      // line the leftmost is the line's last cell.
      if (x0 < left) left = x0, leftIndex = index;
      if (x1 > right) right = x1, rightIndex = index;
      ++index;
      pos = next;
    }
    // Ink beyond the line's ends belongs to the cells at those ends.
    if (right >= left) {
      fill(0, left, y0, y1, std::min(leftIndex, 0xffff));
      fill(right, w, y0, y1, std::min(rightIndex, 0xffff));
    }
  }
  cellTexture_.setImage(std::move(image));
}

// ---- LetterFill ----

void LetterFill::draw(ui::GlPainter& painter, KaraokeText& text, const QRectF& px, double opacity,
                      std::optional<double> progress, const Mask& mask) {
  // The karaoke mode is used only with a progress, a cell texture and at least one cell; otherwise
  // the text is drawn alike. In the shader, with a head of 10, cell 10 shows at 0.38 of the
  // opacity, cell 8.5 at 0.69 and cell 7 or earlier at full.
  const ui::TexRef tex = painter.texture(text.texture());
  ui::TexRef cells;
  if (progress) cells = painter.texture(text.cellTexture());
  if (progress && !cells.empty() && text.cells() > 0)
    drawQuad(painter, tex, cells, px, opacity, 1, fillHead(text.cells(), std::clamp(*progress, 0.0, 1.0)), mask);
  else
    drawQuad(painter, tex, {}, px, opacity, 0, 0, mask);
}

// Mode 2 flips the texture vertically for a framebuffer layer and draws at the painter's current
// opacity.
void LetterFill::drawLayer(ui::GlPainter& painter, ui::TexRef layer, const QRectF& px, const Mask& mask) {
  drawQuad(painter, layer, {}, px, painter.opacity(), 2, 0, mask);
}

// ---- InstrumentalDots ----

void InstrumentalDots::paint(ui::GlPainter& p, QPointF origin, double t) const {
  // Three dots with diameter 0.3 and gap 0.28 of the size, centred 0.55 of it below the origin; at
  // size 28 their centres are 4.2, 20.44 and 36.68 px from the origin's x.
  const double d = 0.3 * size, gap = 0.28 * size, cy = origin.y() + 0.55 * size;
  const double o = p.opacity();
  for (int i = 0; i < 3; ++i) {
    const DotStyle s = dotStyle(t, i, active);
    const double cx = origin.x() + d / 2 + i * (d + gap);
    const double r = d / 2 * s.scale;
    // The negated test also skips a NaN or negative radius.
    if (!(r > 0)) continue;
    p.setOpacity(o * s.opacity);
    p.fillRoundedRect(QRectF(cx - r, cy - r, 2 * r, 2 * r), r, Qt::white);
  }
  // The painter's opacity is set back, since each dot changed it.
  p.setOpacity(o);
}

// ---- LyricRow ----

LyricRow::LyricRow(const LyricLine& line, double end) : line_(line), end_(end) {
  name = QStringLiteral("lyricRow");
}

// Stores the fonts and width for a translation that arrives later. A row with empty text keeps no
// text layout: it draws the dots.
void LyricRow::setLayout(const QFont& lineFont, const QFont& translationFont, double textWidth, double fontSize) {
  fontSize_ = fontSize;
  dots_.size = fontSize;
  translationFont_ = translationFont;
  textWidth_ = textWidth;
  if (!line_.text.isEmpty()) text_.set(line_.text, lineFont, textWidth);
  if (translation_) translationText_.set(*translation_, translationFont, textWidth);
}

// An equal translation changes nothing. A new one, when animated, snaps its presence to 0 and
// eases it to 1 over 0.35 s; when not animated the presence is left as it stands. A removed one
// gives back its textures and its presence snaps to 1.
void LyricRow::setTranslation(const std::optional<QString>& translation, bool animate) {
  if (translation == translation_) return;
  const bool had = translation_.has_value();
  translation_ = translation;
  const double now = ui::FrameClock::shared().now();
  if (translation_) {
    translationText_.set(*translation_, translationFont_, textWidth_);
    if (!had && animate) {
      translationIn_.set(0, ui::Animation::none(), now);
      translationIn_.set(1, ui::Animation::easeOut(0.35), now);
      animationStarted();
    }
  } else {
    translationText_.releaseTextures();
    translationIn_.set(1, ui::Animation::none(), now);
  }
  update();
}

// Shared with LyricsView::measure so that rows with and without an item measure alike. With font
// size 28, text 34 px and a 20 px translation: 12 + 34 + 5.04 + 20 = 71.04; an empty (dots) row is
// 12 + 30.8 = 42.8.
double LyricRow::rowHeight(double textHeight, double translationHeight, bool empty, double fontSize) {
  if (empty) return 2 * kRowPadY + 1.1 * fontSize;
  double h = 2 * kRowPadY + textHeight;
  if (translationHeight > 0) h += 0.18 * fontSize + translationHeight;
  return h;
}

double LyricRow::rowHeight() const {
  return rowHeight(text_.height(), translation_ ? translationText_.height() : 0, line_.text.isEmpty(), fontSize_);
}

// After the first call, unchanged inputs return at once. The first call or an unanimated one snaps
// every value. Otherwise the hover fill always eases, and the style animates by one cause only,
// chosen in order: distance, then the user's scrolling, then hovering.
void LyricRow::setInputs(int distance, bool synced, bool userScrolling, bool hovered, bool animate) {
  const bool distanceChanged = distance != distance_ || synced != synced_;
  const bool scrollingChanged = userScrolling != userScrolling_;
  const bool hoverChanged = hovered != hover_;
  if (made_ && !distanceChanged && !scrollingChanged && !hoverChanged) return;
  distance_ = distance;
  synced_ = synced;
  userScrolling_ = userScrolling;
  hover_ = hovered;
  dots_.active = isCurrent();
  target_ = rowStyle(synced, distance, userScrolling, hovered);
  const double now = ui::FrameClock::shared().now();
  // The hover fill shows only on synced lyrics, where a click seeks.
  const double fill = synced && hovered ? 1.0 : 0.0;
  if (!animate || !made_) {
    made_ = true;
    pendingAt_.reset();
    hoverFill_.set(fill, ui::Animation::none(), now);
    applyStyle(ui::Animation::none(), now);
    update();
    return;
  }
  hoverFill_.set(fill, ui::Animation::easeOut(0.2), now);
  // Each value keeps its own animation: distance springs (a little later below the
  // current line), the user's scrolling eases in and out, hovering eases out.
  if (distanceChanged) {
    // A positive delay parks the change in pendingAt_; advance() applies it once the clock reaches
    // that time.
    const double delay = distanceDelay(distance);
    if (delay > 0)
      pendingAt_ = now + delay;
    else
      applyStyle(distanceAnimation(), now);
  } else if (scrollingChanged) {
    applyStyle(ui::Animation::easeInOut(0.4), now);
  } else {
    applyStyle(ui::Animation::easeOut(0.2), now);
  }
  animationStarted();
  update();
}

// Moves opacity, blur and scale to target_ together under one animation.
void LyricRow::applyStyle(const ui::Animation& animation, double now) {
  opacity_.set(target_.opacity, animation, now);
  blur_.set(target_.blur, animation, now);
  scale_.set(target_.scale, animation, now);
}

// True while any style value animates or a delayed style change waits.
bool LyricRow::styleMoving() const {
  return pendingAt_.has_value() || opacity_.isAnimating() || blur_.isAnimating() || scale_.isAnimating() ||
         hoverFill_.isAnimating() || translationIn_.isAnimating();
}

// A delayed style starts at its scheduled time rather than at this frame's time, so a late frame
// does not shift the animation. The row reports motion while a change is pending so frames keep
// coming until it fires.
bool LyricRow::advance(double now) {
  bool moving = SceneItem::advance(now);
  if (pendingAt_ && now >= *pendingAt_) {
    const double at = *pendingAt_;
    pendingAt_.reset();
    applyStyle(distanceAnimation(), at);
  }
  moving |= opacity_.advance(now);
  moving |= blur_.advance(now);
  moving |= scale_.advance(now);
  moving |= hoverFill_.advance(now);
  moving |= translationIn_.advance(now);
  return moving || pendingAt_.has_value();
}

// ---- LyricsView ----

LyricsView::LyricsView(const SceneEnv& env, double fontSize)
    : env_(env), scheduler_(&Scheduler::main()), context_(std::make_unique<QObject>()) {
  // Every connection is made with context_ as its receiver, so resetting context_ ends them all.
  // The start state is set without animation, and linesChanged() builds the slots.
  name = QStringLiteral("lyricsView");
  setAcceptsPointer(true);
  tick_.setTimerType(Qt::PreciseTimer);
  QObject* ctx = context_.get();
  QObject::connect(&tick_, &QTimer::timeout, ctx, [this] { tick(); });
  if (env_.lyrics) {
    QObject::connect(env_.lyrics, &LyricsModel::statusChanged, ctx, [this] { statusChanged(); });
    QObject::connect(env_.lyrics, &LyricsModel::linesChanged, ctx, [this] { linesChanged(); });
    QObject::connect(env_.lyrics, &LyricsModel::currentChanged, ctx, [this] { currentChanged(); });
    QObject::connect(env_.lyrics, &LyricsModel::translationsChanged, ctx, [this] { translationsChanged(); });
  }
  if (env_.state) {
    QObject::connect(env_.state, &AppState::powerChanged, ctx, [this] {
      updateTicking();
      update();
    });
    QObject::connect(env_.state, &AppState::displayAsleepChanged, ctx, [this] { updateTicking(); });
  }
  if (env_.defaults) QObject::connect(env_.defaults, &Defaults::changed, ctx, [this] { readSpeed(); });
  // A seek moves the anchor before it announces; the fill jumps at once.
  if (env_.player)
    QObject::connect(env_.player, &Player::willChange, ctx, [this] { tick(); }, Qt::QueuedConnection);
  // The fill speed is read now and again whenever the defaults change.
  readSpeed();
  // A non-finite or non-positive size falls back to 28; any size is capped at 400.
  fontSize_ = std::isfinite(fontSize) && fontSize > 0 ? std::min(fontSize, 400.0) : 28;
  const double now = ui::FrameClock::shared().now();
  const bool list = listShown();
  const LyricsStatus s = env_.lyrics ? env_.lyrics->status() : LyricsStatus::idle;
  listIn_.set(list ? 1 : 0, ui::Animation::none(), now);
  loadingIn_.set(s == LyricsStatus::loading ? 1 : 0, ui::Animation::none(), now);
  missingIn_.set(!list && s != LyricsStatus::loading ? 1 : 0, ui::Animation::none(), now);
  listWasShown_ = list;
  linesChanged();
}

// context_ goes first so no signal reaches the view while it is being torn down; then the tick
// timer and both scheduled callbacks are stopped.
LyricsView::~LyricsView() {
  context_.reset();
  tick_.stop();
  cancelTimer(resume_);
  cancelTimer(wheelEnd_);
}

// A null scheduler selects the main one.
void LyricsView::setScheduler(Scheduler* scheduler) { scheduler_ = scheduler ? scheduler : &Scheduler::main(); }

// Invalid sizes are ignored and large ones capped at 400; an unchanged size does not lay out
// again.
void LyricsView::setFontSize(double fontSize) {
  if (!std::isfinite(fontSize) || fontSize <= 0) return;
  fontSize = std::min(fontSize, 400.0);
  if (fontSize == fontSize_) return;
  fontSize_ = fontSize;
  relayout();
}

bool LyricsView::synced() const { return env_.lyrics && env_.lyrics->status() == LyricsStatus::synced; }

// Both timed and plain lyrics show the list; loading and other states show status text or nothing.
bool LyricsView::listShown() const {
  if (!env_.lyrics) return false;
  const LyricsStatus s = env_.lyrics->status();
  return s == LyricsStatus::synced || s == LyricsStatus::plain;
}

double LyricsView::listWidth() const { return std::max(0.0, size().width() - kListTrailing); }
double LyricsView::textWidth() const { return std::max(1.0, listWidth() - 2 * kRowPadX); }
// For content 2000 px tall in a 600 px view, scrolling stops at 1400.
double LyricsView::maxScroll() const { return std::max(0.0, contentHeight_ - size().height()); }

void LyricsView::readSpeed() {
  speed_ = env_.defaults ? readEnumSetting(*env_.defaults, keys::fillSpeed, FillSpeed::normal) : FillSpeed::normal;
}

// The status texts and list cross-fade over 0.4 s. Rows are restyled before scrolling, and
// syncRows() runs after the scroll so the live range matches its final position.
void LyricsView::statusChanged() {
  const bool list = listShown();
  const LyricsStatus s = env_.lyrics ? env_.lyrics->status() : LyricsStatus::idle;
  const ui::Animation fade = ui::Animation::easeInOut(0.4);
  const double now = ui::FrameClock::shared().now();
  listIn_.set(list ? 1 : 0, fade, now);
  loadingIn_.set(s == LyricsStatus::loading ? 1 : 0, fade, now);
  missingIn_.set(!list && s != LyricsStatus::loading ? 1 : 0, fade, now);
  animationStarted();
  update();
  restyleRows(true);
  // The list that comes in starts at the current line.
  if (list && !listWasShown_ && env_.lyrics->current() >= 0) followCurrent(ui::Animation::none());
  listWasShown_ = list;
  syncRows();
  updateTicking();
}

// All row items are dropped and the slots replaced; the live range is reset so no later pass
// touches old indices, and the generation bump changes every cached layer's key.
void LyricsView::linesChanged() {
  for (Slot& s : slots_) {
    if (s.item) takeChild(s.item);
    s.item = nullptr;
  }
  liveFrom_ = liveTo_ = 0;
  hoveredRow_ = -1;
  ++generation_;
  const int n = env_.lyrics ? static_cast<int>(env_.lyrics->lines().size()) : 0;
  slots_.assign(static_cast<std::size_t>(n), Slot{});
  relayout();
  // New lyrics start at their first line, even while the user scrolls.
  if (n > 0) scrollTo(slots_.front().top, ui::Animation::none());
  tick();
  updateTicking();
}

// Rows move to their new distance from the current line, the fill is read at once, and unless the
// user scrolls a synced list springs to the new line.
void LyricsView::currentChanged() {
  restyleRows(true);
  tick();
  if (!userScrolling_ && synced() && env_.lyrics->current() >= 0)
    followCurrent(ui::Animation::spring(0.6, 1.0));
  updateTicking();
  update();
}

// Only live rows get the new translation (animated in); the rest are measured from the model
// through translationOf().
void LyricsView::translationsChanged() {
  ++generation_;
  for (int i = liveFrom_; i < liveTo_; ++i)
    if (LyricRow* r = slots_[static_cast<std::size_t>(i)].item) r->setTranslation(translationOf(i), true);
  measure();
  if (!userScrolling_ && synced() && env_.lyrics->current() >= 0) followCurrent(ui::Animation::spring(0.6, 1.0));
  syncRows();
  update();
}

// Translations are looked up by line index; a line without one gives nothing.
std::optional<QString> LyricsView::translationOf(int id) const {
  if (!env_.lyrics) return std::nullopt;
  const auto& t = env_.lyrics->translations();
  const auto it = t.constFind(id);
  if (it == t.constEnd()) return std::nullopt;
  return *it;
}

// Fonts are derived from the size: at 28 the translation is 16.8 and the status 22.4. laidOutFor_
// records the size so advance() and paint() lay out again after a resize; atFirst is read before
// measure() moves the rows' tops.
void LyricsView::relayout() {
  laidOutFor_ = size();
  ++generation_;
  lineFont_ = ui::systemFont(fontSize_, QFont::Bold);
  translationFont_ = ui::systemFont(0.6 * fontSize_, QFont::DemiBold);
  statusFont_ = ui::systemFont(0.8 * fontSize_, QFont::Bold);
  const double statusWidth = std::max(1.0, size().width() - kRowPadX);
  loadingText_.set(QStringLiteral("Loading lyrics\u2026"), statusFont_, statusWidth);
  missingText_.set(QStringLiteral("No lyrics for this song"), statusFont_, statusWidth);
  for (int i = liveFrom_; i < liveTo_; ++i)
    if (LyricRow* r = slots_[static_cast<std::size_t>(i)].item)
      r->setLayout(lineFont_, translationFont_, textWidth(), fontSize_);
  // A list resting at its first line stays there; a following one stays on its line.
  const bool atFirst = !slots_.empty() && std::abs(scroll_.target() - slots_.front().top) < 0.5;
  measure();
  if (!userScrolling_ && synced() && env_.lyrics->current() >= 0)
    followCurrent(ui::Animation::none());
  else if (atFirst)
    scrollTo(slots_.front().top, ui::Animation::none());
  else
    scrollTo(scroll_.target(), ui::Animation::none());
  syncRows();
  update();
}

// The first row starts 0.35 of the height down, rows are 0.55 of the font size apart and 0.6 of
// the height is left below the last. With h = 600 and size 28 the first top is 225.4 and rows are
// 15.4 apart. Rows with an item use its height; the others are laid out in a scratch layout with
// the same fonts.
void LyricsView::measure() {
  const double h = size().height();
  const double spacing = 0.55 * fontSize_;
  double y = 0.35 * h + spacing;
  if (env_.lyrics && !slots_.empty()) {
    const LyricLines& lines = env_.lyrics->lines();
    const double w = textWidth();
    QTextLayout scratch;
    for (std::size_t i = 0; i < slots_.size() && static_cast<qsizetype>(i) < lines.size(); ++i) {
      Slot& s = slots_[i];
      if (s.item) {
        s.height = s.item->rowHeight();
      } else {
        const QString& text = lines[static_cast<qsizetype>(i)].text;
        const double textH = text.isEmpty() ? 0 : KaraokeText::layoutText(scratch, text, lineFont_, w);
        const std::optional<QString> tr = text.isEmpty() ? std::nullopt : translationOf(static_cast<int>(i));
        const double trH = tr ? KaraokeText::layoutText(scratch, *tr, translationFont_, w) : 0;
        s.height = LyricRow::rowHeight(textH, trH, text.isEmpty(), fontSize_);
      }
      s.top = y;
      y += s.height + spacing;
    }
  }
  contentHeight_ = y + 0.6 * h;
}

// Keeps items only for slots within a margin of the visible window: max(0.5·h, 4·size) above and
// below, at most kMaxLiveRows of them, and none while the list is hidden and not fading in. With h
// = 600 and scroll 1000 the window is 700 to 1900. partition_point relies on the tops rising, as
// measure() lays them.
void LyricsView::syncRows() {
  const int n = static_cast<int>(slots_.size());
  const double h = size().height(), s = scroll_.value();
  int from = 0, to = 0;
  const bool drawn = listIn_.value() > 0 || listIn_.target() > 0;
  if (drawn && n > 0 && h > 0 && env_.lyrics) {
    const double margin = std::max(0.5 * h, 4 * fontSize_);
    const double lo = s - margin, hi = s + h + margin;
    from = static_cast<int>(std::partition_point(slots_.begin(), slots_.end(),
                                                 [&](const Slot& x) { return x.top + x.height < lo; }) -
                            slots_.begin());
    to = from;
    while (to < n && slots_[static_cast<std::size_t>(to)].top <= hi && to - from < kMaxLiveRows) ++to;
  }
  // Items now outside the range are taken out of the scene.
  for (int i = liveFrom_; i < liveTo_ && i < n; ++i) {
    Slot& slot = slots_[static_cast<std::size_t>(i)];
    if ((i < from || i >= to) && slot.item) {
      takeChild(slot.item);
      slot.item = nullptr;
    }
  }
  liveFrom_ = from;
  liveTo_ = to;
  if (from >= to) return;
  const LyricLines& lines = env_.lyrics->lines();
  const bool timed = synced();
  const int current = env_.lyrics->current();
  const double w = listWidth();
  for (int i = from; i < to; ++i) {
    Slot& slot = slots_[static_cast<std::size_t>(i)];
    if (!slot.item) {
      // A new row gets its layout, its translation (without animation) and its style (snapped)
      // before its frame is set.
      auto* r = add<LyricRow>(lines[i], rowEnd(lines, i));
      r->setLayout(lineFont_, translationFont_, textWidth(), fontSize_);
      r->setTranslation(translationOf(i), false);
      r->setInputs(rowDistance(timed, i, current), timed, userScrolling_, hoveredRow_ == i, false);
      slot.item = r;
    }
    // Every live row's frame follows the scroll value without an animation of its own; the
    // scroll's animation moves them.
    slot.item->setFrame(QRectF(0, slot.top - s, w, slot.height), ui::Animation::none());
  }
}

// Passes each live row its distance from the current line, the timing, the user's scrolling and
// whether it is hovered.
void LyricsView::restyleRows(bool animate) {
  if (!env_.lyrics) return;
  const bool timed = synced();
  const int current = env_.lyrics->current();
  for (int i = liveFrom_; i < liveTo_; ++i)
    if (LyricRow* r = slots_[static_cast<std::size_t>(i)].item)
      r->setInputs(rowDistance(timed, i, current), timed, userScrolling_, hoveredRow_ == i, animate);
}

void LyricsView::setUserScrolling(bool on) {
  if (on == userScrolling_) return;
  userScrolling_ = on;
  restyleRows(true);
}

// A non-finite offset is ignored and any other clamped to [0, maxScroll()]; only an animated
// scroll asks for frames.
void LyricsView::scrollTo(double offset, const ui::Animation& animation) {
  if (!std::isfinite(offset)) return;
  offset = std::clamp(offset, 0.0, maxScroll());
  scroll_.set(offset, animation, ui::FrameClock::shared().now());
  if (!animation.isNone()) animationStarted();
  syncRows();
  update();
}

// An index outside the slots answers the current target, so following it does not move the list.
double LyricsView::anchorFor(int id) const {
  if (id < 0 || id >= static_cast<int>(slots_.size())) return scroll_.target();
  const Slot& s = slots_[static_cast<std::size_t>(id)];
  return anchorOffset(s.top, s.height, size().height(), contentHeight_);
}

void LyricsView::followCurrent(const ui::Animation& animation) {
  const int c = env_.lyrics ? env_.lyrics->current() : -1;
  if (c < 0 || c >= static_cast<int>(slots_.size())) return;
  scrollTo(anchorFor(c), animation);
}

// Moves from the animated value, not the target, and at once.
void LyricsView::scrollBy(double delta) {
  if (!std::isfinite(delta) || slots_.empty()) return;
  scrollTo(scroll_.value() + delta, ui::Animation::none());
}

// Active phases cancel any pending resume and mark the user as scrolling; idle schedules the
// return to following after kResumeDelay, but only if the user was scrolling.
void LyricsView::scrollPhaseChanged(Phase phase) {
  switch (phase) {
    case Phase::tracking:
    case Phase::interacting:
    case Phase::decelerating:
      cancelTimer(resume_);
      setUserScrolling(true);
      break;
    case Phase::idle:
      if (userScrolling_) {
        cancelTimer(resume_);
        resume_ = scheduler_->after(kResumeDelay, [this] { resumeAutoScroll(); });
      }
      break;
    case Phase::animating:
      break;
  }
}

// The list leaves the user's control and springs back to the current line.
void LyricsView::resumeAutoScroll() {
  setUserScrolling(false);
  if (env_.lyrics && env_.lyrics->current() >= 0) followCurrent(ui::Animation::spring(0.9, 0.9));
}

// Only a synced list with a player and a valid index seeks; the list then leaves the user's
// control and springs to that line.
void LyricsView::seek(int id) {
  if (!synced() || !env_.player || id < 0 || id >= static_cast<int>(env_.lyrics->lines().size())) return;
  env_.player->seek(env_.lyrics->lines()[id].time);
  setUserScrolling(false);
  scrollTo(anchorFor(id), ui::Animation::spring(0.7, 0.86));
}

QRectF LyricsView::rowRect(int id) const {
  if (id < 0 || id >= static_cast<int>(slots_.size())) return {};
  const Slot& s = slots_[static_cast<std::size_t>(id)];
  return QRectF(0, s.top - scroll_.value(), listWidth(), s.height);
}

// Points outside the list's width and points in the spacing between rows give -1: with a row at
// 225.4 of height 50 and the next at 290.8, y = 280 finds the second row but lies above it.
int LyricsView::rowAt(QPointF point) const {
  if (!listShown() || slots_.empty() || point.x() < 0 || point.x() > listWidth()) return -1;
  const double y = point.y() + scroll_.value();
  const auto it = std::partition_point(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.top + s.height <= y; });
  if (it == slots_.end() || y < it->top) return -1;
  return static_cast<int>(it - slots_.begin());
}

LyricRow* LyricsView::row(int id) const {
  if (id < 0 || id >= static_cast<int>(slots_.size())) return nullptr;
  return slots_[static_cast<std::size_t>(id)].item;
}

int LyricsView::liveRows() const {
  int n = 0;
  for (int i = liveFrom_; i < liveTo_; ++i) n += slots_[static_cast<std::size_t>(i)].item ? 1 : 0;
  return n;
}

// Does nothing unless synced with a valid current line. An empty line only advances the dots'
// clock; otherwise progress comes from the player's position between the line's time and its end,
// and a redraw is asked for only when it changes.
void LyricsView::tick() {
  if (!env_.lyrics) return;
  const LyricLines& lines = env_.lyrics->lines();
  const int c = env_.lyrics->current();
  if (!synced() || c < 0 || c >= lines.size()) return;
  const LyricLine& line = lines[c];
  if (line.text.isEmpty()) {
    dotsTime_ = referenceSeconds();
    update();
    return;
  }
  if (!env_.player) return;
  const double p = KaraokeText::progress(env_.player->position(), line.time, rowEnd(lines, c), speed_);
  if (p != progress_) {
    progress_ = p;
    update();
  }
}

// Ticking stops when the view is hidden, not synced, with the display asleep, at minimal power or
// without a valid current line. The interval is 50 ms, 100 ms at reduced power, 33 ms for the
// dots; the timer restarts only when the interval changes, and one tick runs at once.
void LyricsView::updateTicking() {
  bool want = isShown() && synced() && env_.lyrics;
  const PowerLevel power = env_.state ? env_.state->power() : PowerLevel::full;
  if (env_.state && env_.state->displayAsleep()) want = false;
  if (power == PowerLevel::minimal) want = false;
  int interval = power == PowerLevel::reduced ? 100 : 50;
  if (want) {
    const LyricLines& lines = env_.lyrics->lines();
    const int c = env_.lyrics->current();
    if (c < 0 || c >= lines.size())
      want = false;
    else if (lines[c].text.isEmpty())
      interval = 33;  // the dots' 30 frames a second
  }
  if (!want) {
    tick_.stop();
    return;
  }
  if (!tick_.isActive() || tick_.interval() != interval) tick_.start(interval);
  tick();
}

void LyricsView::shownChanged(bool) { updateTicking(); }

void LyricsView::attached() {
  updateTicking();
  update();
}

// A resize is laid out here too; rows are synced every frame so they follow the scroll's animated
// value.
bool LyricsView::advance(double now) {
  bool moving = SceneItem::advance(now);
  if (size() != laidOutFor_) relayout();
  moving |= listIn_.advance(now);
  moving |= loadingIn_.advance(now);
  moving |= missingIn_.advance(now);
  const bool scrolling = scroll_.advance(now);
  moving |= scrolling;
  syncRows();
  return moving;
}

// ---- pointer ----

void LyricsView::pointerPressed(QPointF local) {
  // A press may become a drag or a click; which is decided by the moves that follow.
  pressAt_ = local;
  lastDragY_ = local.y();
  dragging_ = false;
}

// While pressed, a drag starts once the pointer moves more than 6 px vertically over a shown list,
// and then scrolls opposite to the motion. Unpressed moves only change the hovered row.
void LyricsView::pointerMoved(QPointF local) {
  if (pressAt_ && isPressed()) {
    if (!dragging_ && std::abs(local.y() - pressAt_->y()) > 6 && listShown()) {
      dragging_ = true;
      scrollPhaseChanged(Phase::interacting);
    }
    if (dragging_) {
      scrollBy(lastDragY_ - local.y());
      lastDragY_ = local.y();
    }
    return;
  }
  const int id = rowAt(local);
  if (id != hoveredRow_) {
    hoveredRow_ = id;
    restyleRows(true);
  }
}

// Ending a drag reports idle, which schedules the return to following; a click released inside
// seeks to the row under it (seek ignores -1).
void LyricsView::pointerReleased(QPointF local, bool inside) {
  const bool wasDrag = dragging_;
  pressAt_.reset();
  dragging_ = false;
  if (wasDrag) {
    scrollPhaseChanged(Phase::idle);
    return;
  }
  if (inside) seek(rowAt(local));
}

// Leaving the view clears the hovered row.
void LyricsView::hoverChanged(bool hovered) {
  if (hovered || hoveredRow_ < 0) return;
  hoveredRow_ = -1;
  restyleRows(true);
}

// Without a list the wheel is refused and the event is not taken; otherwise each event restarts a
// 0.15 s timer that reports idle.
bool LyricsView::wheelScrolled(QPointF, double delta, ui::ScrollPhase phase) {
  if (!listShown() || slots_.empty()) return false;
  scrollPhaseChanged(phase == ui::ScrollPhase::momentum ? Phase::decelerating : Phase::interacting);
  scrollBy(delta);
  // Wheels say nothing when they stop: the list is at rest after a short quiet.
  cancelTimer(wheelEnd_);
  wheelEnd_ = scheduler_->after(0.15, [this] { scrollPhaseChanged(Phase::idle); });
  return true;
}

// ---- drawing ----

void LyricsView::paintStatus(ui::GlPainter& p, KaraokeText& text, double opacity) {
  // Status text sits vertically centred at the row padding, at 0.45 of its opacity, pixel-snapped
  // and not faded by the column mask.
  if (opacity <= 0.001) return;
  const QTransform base = p.transform();
  if (!text.prepare(p, false)) return;
  const double y = (size().height() - text.height()) / 2;
  p.setBlendMode(ui::BlendMode::normal);
  QRectF px = base.mapRect(QRectF(QPointF(kRowPadX - text.pad(), y - text.pad()), text.textureSize()));
  px.moveTopLeft(QPointF(std::round(px.x()), std::round(px.y())));
  LetterFill::draw(p, text, px, 0.45 * opacity, std::nullopt, LetterFill::Mask{});
}

// Draws a row's hover fill, text and translation under the given base transform. `direct` selects
// the live dots clock and the karaoke fill; `layered` leaves the row's opacity to the layer draw.
void LyricsView::paintRowContent(ui::GlPainter& p, LyricRow& row, const QTransform& base, double alpha, bool direct,
                                 const LetterFill::Mask& mask, bool layered) {
  const QRectF f = row.frame();
  const double h = f.height();
  // In a layer the row's opacity comes when the layer is drawn: the hover fill, drawn at
  // the column's opacity alone, is divided by it beforehand.
  const double style = layered ? std::max(row.styleOpacity(), 0.01) : 1.0;
  if (row.hoverFill() > 0.001 && row.synced()) {
    p.setTransform(QTransform::fromTranslate(f.x(), f.y()) * base);
    p.setOpacity(std::min(alpha / style, 1.0));
    p.fillRoundedRect(QRectF(0, 0, f.width(), h), kHoverRadius, QColor::fromRgbF(1, 1, 1, 0.07f * static_cast<float>(row.hoverFill())));
  }
  const double s = row.styleScale();
  // Scaled about the leading edge's midpoint.
  const QTransform scaled = QTransform(s, 0, 0, s, f.x(), f.y() + h / 2 * (1 - s)) * base;
  p.setTransform(scaled);
  const double o = layered ? alpha : alpha * row.styleOpacity();
  if (o <= 0.001) return;
  if (row.line().text.isEmpty()) {
    p.setOpacity(o);
    // Rows drawn into a cached copy use time 0, so the dots in the copy do not need to change over
    // time.
    row.dots().paint(p, QPointF(kRowPadX, kRowPadY), direct ? dotsTime_ : 0);
    return;
  }
  KaraokeText& text = row.text();
  const PowerLevel power = env_.state ? env_.state->power() : PowerLevel::full;
  // Only the current row drawn directly fills, and not at minimal power.
  const bool fill = direct && row.isCurrent() && power != PowerLevel::minimal;
  if (text.prepare(p, fill)) {
    QRectF px = scaled.mapRect(QRectF(QPointF(kRowPadX - text.pad(), kRowPadY - text.pad()), text.textureSize()));
    // Text is snapped to whole pixels only when unscaled.
    if (std::abs(s - 1) < 1e-3) px.moveTopLeft(QPointF(std::round(px.x()), std::round(px.y())));
    LetterFill::draw(p, text, px, o, fill ? std::optional<double>(progress_) : std::nullopt, mask);
  }
  if (row.translation() && row.translationPresence() > 0.001) {
    KaraokeText& tr = row.translationText();
    const double in = row.translationPresence();
    // The translation sits 0.18 of the font size below the text and slides up by its missing
    // presence: a 20 px translation at presence 0.5 is 10 px higher.
    const double y = kRowPadY + text.height() + 0.18 * fontSize_ - (1 - in) * tr.height();
    if (tr.prepare(p, false)) {
      const QRectF px = scaled.mapRect(QRectF(QPointF(kRowPadX - tr.pad(), y - tr.pad()), tr.textureSize()));
      LetterFill::draw(p, tr, px, o * 0.62 * in, std::nullopt, mask);
    }
  }
}

// A row away from the current line: sharp rows draw their textures directly, the others through a
// cached, blurred layer placed at the row's pixel position.
void LyricsView::paintRestingRow(ui::GlPainter& p, LyricRow& r, const QTransform& base, double alpha,
                                 const LetterFill::Mask& mask) {
  const QRectF rowPx = base.mapRect(r.frame());
  const double unit = pixelScale(base);
  // A few blur levels: a quarter pixel apart, so a row whose blur springs to a new
  // distance is blurred again only a handful of times on the way.
  const double sigma = std::round(ui::blurSigma(r.styleBlur()) * unit * 4) / 4;
  const bool hover = r.hoverFill() > 0.001 && r.synced();
  const bool dots = r.line().text.isEmpty();
  // Rows the eye sees sharp are their text textures, drawn where they stand.
  if (sigma < 0.2 && !hover && !dots) {
    r.layerPass().reset();
    p.setBlendMode(ui::BlendMode::plusLighter);
    paintRowContent(p, r, base, alpha, false, mask);
    return;
  }
  // The others keep a blurred copy, drawn with the row at a fixed place in it, so moving
  // the row moves the copy; the copy is made again only when the row's look changes.
  // Its size steps by whole blocks, so the render side's scratch sizes stay few.
  const int margin = static_cast<int>(std::ceil(ui::blurReach(ui::blurSigma(3.5) * unit))) + 2;
  // Only as wide as what the row draws: its ink is at its leading edge, the rest of the
  // row is empty but for a hover fill.
  double inkRight = r.frame().width();
  // Without a hover fill the layer covers only the text or dots and the translation, scaled, plus
  // a pixel.
  if (!hover) {
    double ink = dots ? r.dots().boxSize().width() : r.text().textureSize().width();
    if (!dots && r.translation() && r.translationPresence() > 0.001)
      ink = std::max(ink, r.translationText().textureSize().width());
    inkRight = std::min(inkRight, (kRowPadX + ink) * r.styleScale() + 1);
  }
  const double inkPx = inkRight * std::abs(base.m11());
  // Width rounds up to 32 and height to 16, each capped at 8192: 300 px of ink with a 12 px margin
  // gives 352, a 50 px row gives 80.
  const QSize size(std::min(8192, (static_cast<int>(std::ceil(inkPx)) + 2 * margin + 31) / 32 * 32),
                   std::min(8192, (static_cast<int>(std::ceil(rowPx.height())) + 2 * margin + 15) / 16 * 16));
  // Places the row's pixel top-left at (margin, margin) inside the layer.
  const QTransform toLayer = base * QTransform::fromTranslate(margin - rowPx.x(), margin - rowPx.y());
  KeyMix key;
  // The row's position and the column's opacity are left out of the key, so moving or fading the
  // row reuses the copy; the row's opacity enters only with a hover fill, whose drawing depends on
  // it.
  for (double v : {double(size.width()), double(size.height()), toLayer.m11(), toLayer.m22(), p.dpr(),
                   double(generation_), double(r.line().id), r.styleScale(), r.hoverFill(),
                   hover ? r.styleOpacity() : 0.0, r.translationPresence(), sigma})
    key.add(v);
  auto& pass = r.layerPass();
  if (!pass) pass = std::make_shared<LayerPass>();
  // What is painted until endLayer() goes into the layer held by this row's pass, at the stepped
  // size, under the key.
  p.beginLayer(pass, key.h, size);
  p.setBlendMode(ui::BlendMode::normal);
  paintRowContent(p, r, toLayer, 1.0, false, LetterFill::Mask{}, true);
  // Dots and hovered rows can be layered yet sharp; the blur runs only at 0.2 px or more.
  if (sigma >= 0.2) {
    BandParams b{};
    b.bands[0] = 0;
    b.bands[1] = static_cast<float>(size.height());
    b.bands[2] = static_cast<float>(sigma);
    b.count = 1;
    p.pass(pass, b);
  }
  p.endLayer();
  p.setTransform(QTransform());
  // The copy is added onto the scene at the column opacity times the row's, shifted back by the
  // margin.
  p.setOpacity(alpha * r.styleOpacity());
  p.setBlendMode(ui::BlendMode::plusLighter);
  LetterFill::drawLayer(p, ui::GlPainter::layer(*pass),
                        QRectF(rowPx.topLeft() - QPointF(margin, margin), QSizeF(size)), mask);
}

// Resting rows are added first with plusLighter, and the current row is drawn last in the normal
// blend so it stays sharp over them.
void LyricsView::paintList(ui::GlPainter& p) {
  const double alpha = p.opacity() * listIn_.value();
  if (alpha <= 0.001 || liveFrom_ >= liveTo_) return;
  const QTransform base = p.transform();
  const QRectF column = p.toPixels(bounds());
  const LetterFill::Mask mask{column.top(), column.height()};
  const bool timed = synced();

  // The rows other than the current one, added onto the scene; each row that is out of
  // sight gives its blurred copy back.
  LyricRow* current = nullptr;
  for (int i = liveFrom_; i < liveTo_; ++i) {
    LyricRow* r = slots_[static_cast<std::size_t>(i)].item;
    if (!r) continue;
    if (timed && r->isCurrent()) {
      current = r;
      continue;
    }
    const QRectF rowPx = base.mapRect(r->frame());
    // Rows more than two font sizes beyond the column are skipped and give back their cached
    // layer.
    if (!rowPx.intersects(column.adjusted(0, -2 * r->fontSize(), 0, 2 * r->fontSize()))) {
      r->layerPass().reset();
      continue;
    }
    paintRestingRow(p, *r, base, alpha, mask);
  }

  // The current row: sharp, in the normal blend, filling as it is sung.
  if (current) {
    current->layerPass().reset();
    p.setBlendMode(ui::BlendMode::normal);
    paintRowContent(p, *current, base, alpha, true, mask);
  }
  p.setTransform(base);
}

// Status texts and the list are drawn over each other; the painter's transform, opacity and blend
// are restored for what follows.
void LyricsView::paint(ui::GlPainter& p) {
  if (size() != laidOutFor_) relayout();
  if (bounds().isEmpty()) return;
  const double o = p.opacity();
  const QTransform base = p.transform();
  const ui::BlendMode blend = p.blendMode();
  paintStatus(p, loadingText_, o * loadingIn_.value());
  paintStatus(p, missingText_, o * missingIn_.value());
  paintList(p);
  p.setTransform(base);
  p.setOpacity(o);
  p.setBlendMode(blend);
}

}  // namespace qo
