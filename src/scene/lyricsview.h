#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QTextLayout>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

#include "base/scheduler.h"
#include "lyrics/lyricline.h"
#include "lyrics/lyricstyle.h"
#include "scene/sceneenv.h"
#include "state/settings.h"
#include "ui/animation.h"
#include "ui/paintedtexture.h"
#include "ui/sceneitem.h"

namespace qo {

class LyricsView;

// How opaque the column is at a unit height (0 top, 1 foot): lines fade in over the top
// 12 % and out over the bottom 20 %.
double lyricsMask(double unitY);

// The text of one line laid out with Qt (wrapped to a width, bidi, shaping, fallback
// fonts), painted white into a texture when its text, font or width changes. For the
// karaoke fill it also knows its grapheme cells in logical order — the first cell of a
// right-to-left line is its rightmost — and keeps them as a texture whose texels hold the
// cell's index, so the fill moves by a uniform and never repaints the text.
class KaraokeText {
 public:
  // A lyric line is laid out up to this many wrapped lines and this many characters.
  static constexpr int kMaxLines = 24;
  static constexpr int kMaxChars = 8000;

  void set(const QString& text, const QFont& font, double width);
  const QString& text() const { return text_; }
  // The laid-out height (device-independent pixels) and the widest line's width.
  double height() const { return height_; }
  double naturalWidth() const { return naturalWidth_; }
  // The number of grapheme cells that the fill walks through.
  int cells() const { return cells_; }
  bool isBlank() const { return cells_ == 0 || height_ <= 0; }
  // Room around the text in its texture for ink that reaches past the line box.
  double pad() const { return pad_; }
  // The texture's device-independent size (text plus pad on every side).
  QSizeF textureSize() const;

  // Paints the texture (and, with `cells`, the cell map) when its content changed.
  // Answers whether there is something to draw.
  bool prepare(const ui::GlPainter& painter, bool cells);
  ui::GlTexture& texture() { return texture_.texture(); }
  ui::GlTexture& cellTexture() { return cellTexture_; }
  // Whether the textures hold content (tests and the memory bound look at it).
  bool hasTextures() const { return !texture_.isEmpty() || !cellTexture_.isEmpty(); }
  void releaseTextures();

  // The fill's progress of a line from `start` to `end` at the player's position.
  static double progress(double position, double start, double end, FillSpeed speed) {
    return karaokeProgress(position, start, end, speed);
  }
  // Lays `text` out in `layout` and answers its height (used to measure rows that own no texture).
  static double layoutText(QTextLayout& layout, const QString& text, const QFont& font, double width);

 private:
  void makeCells();

  QString text_;
  QFont font_;
  double width_ = -1;
  std::unique_ptr<QTextLayout> layout_;
  double height_ = 0, naturalWidth_ = 0, pad_ = 0;
  int cells_ = 0;
  quint64 key_ = 0;
  bool cellsMade_ = false;
  ui::PaintedTexture texture_;
  ui::GlTexture cellTexture_;
};

// The GL pass that draws a text texture with the karaoke fill: every grapheme cell rests
// at 0.38 until the fill's head reaches it and ramps to full over three cells, as
// letterOpacity says; the column's fade mask is applied per pixel. Also composites the
// column's blurred layer.
class LetterFill {
 public:
  // The column's fade: its top and height in framebuffer pixels; no fade when the height is 0.
  struct Mask {
    double top = 0, height = 0;
  };
  // Draws `text` over the pixel rectangle `px` at `opacity`; with `progress`, each cell
  // at its fill opacity, else the whole text alike.
  static void draw(ui::GlPainter& painter, KaraokeText& text, const QRectF& px, double opacity,
                   std::optional<double> progress, const Mask& mask);
  // Draws a framebuffer texture (y up) over `px` with the mask, in the painter's blend.
  static void drawLayer(ui::GlPainter& painter, ui::TexRef layer, const QRectF& px, const Mask& mask);
};

// Three dots for a line without text; they swell and fade in a wave while they belong
// to the current line and stand still otherwise.
class InstrumentalDots {
 public:
  bool active = false;
  double size = 28;  // the lyric text size

  // The dots' box: 1.1 × size high, three dots 0.3 × size wide with 0.28 × size between.
  QSizeF boxSize() const { return {size * (3 * 0.3 + 2 * 0.28), size * 1.1}; }
  // Draws them with the box's top-left at `origin` at time `t` (seconds since 2001).
  void paint(ui::GlPainter& painter, QPointF origin, double t) const;
};

// One line of the column with its translation, styled by its distance from the current
// line: opacity, blur, scale about its leading edge and the additive blend. Its position
// comes from the column; the column draws it (the blurred rows through one shared pass).
class LyricRow : public ui::SceneItem {
 public:
  LyricRow(const LyricLine& line, double end);

  const LyricLine& line() const { return line_; }
  double end() const { return end_; }
  int distance() const { return distance_; }
  bool synced() const { return synced_; }
  bool hovered() const { return hover_; }
  bool isCurrent() const { return synced_ && distance_ == 0; }
  const std::optional<QString>& translation() const { return translation_; }

  // Inputs from the column; a changed one animates its style as the rules say
  // (`animate` false: jumps, for a row made anew).
  void setInputs(int distance, bool synced, bool userScrolling, bool hovered, bool animate);
  void setTranslation(const std::optional<QString>& translation, bool animate);
  void setLayout(const QFont& lineFont, const QFont& translationFont, double textWidth, double fontSize);

  // The row's own height: 6 pt padding, the text (or the dots), the translation.
  double rowHeight() const;
  static double rowHeight(double textHeight, double translationHeight, bool empty, double fontSize);

  // Present animated style.
  double styleOpacity() const { return opacity_.value(); }
  double styleBlur() const { return blur_.value(); }
  double styleScale() const { return scale_.value(); }
  double hoverFill() const { return hoverFill_.value(); }
  double translationPresence() const { return translationIn_.value(); }
  LyricRowStyle targetStyle() const { return target_; }
  bool styleMoving() const;

  KaraokeText& text() { return text_; }
  KaraokeText& translationText() { return translationText_; }
  InstrumentalDots& dots() { return dots_; }
  double fontSize() const { return fontSize_; }

  bool advance(double now) override;

  // Owns the row's blurred copy on the render side (made when the row is first drawn
  // blurred); dropped while the row is out of sight, so the render side frees it.
  std::shared_ptr<ui::RenderPass>& layerPass() { return layerPass_; }

 private:
  void applyStyle(const ui::Animation& animation, double now);

  LyricLine line_;
  double end_;
  int distance_ = 99;
  bool synced_ = false, userScrolling_ = false, hover_ = false;
  bool made_ = false;
  std::optional<QString> translation_;
  QFont translationFont_;
  double textWidth_ = 1;
  double fontSize_ = 28;
  LyricRowStyle target_;
  // A distance change waits for its delay before it starts.
  std::optional<double> pendingAt_;
  ui::Animated<double> opacity_{1.0}, blur_{0.0}, scale_{1.0}, hoverFill_{0.0}, translationIn_{1.0};
  KaraokeText text_, translationText_;
  InstrumentalDots dots_;
  std::shared_ptr<ui::RenderPass> layerPass_;
};

// The lyrics column of the scene: a status text, or the scrolling list of rows whose
// current line stands at the reading anchor (38 % down) and fills as it is sung. The
// list follows the current line; a scroll by the user pauses that until 3 s after the
// list came to rest; a click on a timed row seeks there. Untimed lyrics stay still.
class LyricsView : public ui::SceneItem {
 public:
  // The scroll phases of the list: the user's (tracking, interacting, decelerating), its
  // own scrolling (animating), or at rest.
  enum class Phase { idle, tracking, interacting, decelerating, animating };

  LyricsView(const SceneEnv& env, double fontSize);
  ~LyricsView() override;

  void setFontSize(double fontSize);
  double fontSize() const { return fontSize_; }
  // Where the resume waits (the main thread's event loop unless a test gives its own).
  void setScheduler(Scheduler* scheduler);

  // ---- following ----
  bool userScrolling() const { return userScrolling_; }
  bool resumePending() const { return resume_ && resume_->isActive(); }
  void scrollPhaseChanged(Phase phase);
  void resumeAutoScroll();
  // A tap on line `id`: seeks there (timed lyrics only).
  void seek(int id);
  // Moves the list by the user's `delta` (content up for positive), within its bounds.
  void scrollBy(double delta);

  // ---- geometry (device-independent pixels, the column's coordinates) ----
  double scrollOffset() const { return scroll_.value(); }
  double scrollTarget() const { return scroll_.target(); }
  double contentHeight() const { return contentHeight_; }
  // The row rectangle of line `id` at the present scroll (empty when out of range).
  QRectF rowRect(int id) const;
  // The scroll offset that puts line `id` at the reading anchor.
  double anchorFor(int id) const;
  int rowAt(QPointF point) const;
  // The row item of line `id` while it exists (only rows near the visible part do).
  LyricRow* row(int id) const;
  int liveRows() const;
  // The fill progress of the current line as last ticked.
  double fillProgress() const { return progress_; }
  // Whether the fill's timer runs, and its interval in seconds.
  bool ticking() const { return tick_.isActive(); }
  double tickInterval() const { return tick_.interval() / 1000.0; }
  // Opacities of the three contents: the list, "Loading lyrics…", "No lyrics for this song".
  double listOpacity() const { return listIn_.value(); }
  double loadingOpacity() const { return loadingIn_.value(); }
  double missingOpacity() const { return missingIn_.value(); }
  // One tick of the fill or the dots.
  void tick();

  bool advance(double now) override;
  void paint(ui::GlPainter& painter) override;

  // Pointer: a click seeks, a drag scrolls; hovering lights the row.
  void pointerPressed(QPointF local) override;
  void pointerMoved(QPointF local) override;
  void pointerReleased(QPointF local, bool inside) override;
  void hoverChanged(bool hovered) override;
  bool wheelScrolled(QPointF local, double delta, ui::ScrollPhase phase) override;

 protected:
  void shownChanged(bool shown) override;
  void attached() override;

 private:
  struct Slot {
    double top = 0, height = 0;
    LyricRow* item = nullptr;
  };

  void statusChanged();
  void linesChanged();
  void currentChanged();
  void translationsChanged();
  void relayout();
  void measure();
  void syncRows();
  void restyleRows(bool animate);
  void setUserScrolling(bool on);
  std::optional<QString> translationOf(int id) const;
  void scrollTo(double offset, const ui::Animation& animation);
  void followCurrent(const ui::Animation& animation);
  void updateTicking();
  void readSpeed();
  bool synced() const;
  bool listShown() const;
  double listWidth() const;
  double textWidth() const;
  double maxScroll() const;
  void paintStatus(ui::GlPainter& painter, KaraokeText& text, double opacity);
  void paintList(ui::GlPainter& painter);
  // Draws the row; `layered`: into its own layer, at full opacity (the layer is drawn at
  // the row's opacity), else at the row's opacity.
  void paintRowContent(ui::GlPainter& painter, LyricRow& row, const QTransform& base, double alpha, bool direct,
                       const LetterFill::Mask& mask, bool layered = false);
  // A row other than the current one: sharp rows as their text textures, others through a
  // layer of their own, blurred once per change of look and moved while the list scrolls.
  void paintRestingRow(ui::GlPainter& painter, LyricRow& row, const QTransform& base, double alpha,
                       const LetterFill::Mask& mask);

  SceneEnv env_;
  double fontSize_ = 28;
  Scheduler* scheduler_ = nullptr;
  std::unique_ptr<QObject> context_;
  QTimer tick_;

  QFont lineFont_, translationFont_, statusFont_;
  std::vector<Slot> slots_;
  // The rows that own an item: [liveFrom_, liveTo_).
  int liveFrom_ = 0, liveTo_ = 0;
  // Bumped when any row's text or layout changes.
  quint64 generation_ = 0;
  double contentHeight_ = 0;
  QSizeF laidOutFor_{-1, -1};

  bool userScrolling_ = false;
  TimerHandle resume_;
  TimerHandle wheelEnd_;
  bool wheelActive_ = false;
  bool listWasShown_ = false;
  ui::Animated<double> scroll_{0.0};
  ui::Animated<double> listIn_{0.0}, loadingIn_{0.0}, missingIn_{1.0};
  int hoveredRow_ = -1;
  // A press: where it began, and whether it became a drag.
  std::optional<QPointF> pressAt_;
  double lastDragY_ = 0;
  bool dragging_ = false;

  FillSpeed speed_ = FillSpeed::normal;
  double progress_ = 0;
  double dotsTime_ = 0;

  KaraokeText loadingText_, missingText_;
};

}  // namespace qo
