/*
 * Draws the elapsed time, position bar and remaining time, and handles the bar's pointer input.
 * The player's track and play-state signals and a one-second timer feed refresh, which sets pos_
 * and the animated fraction shown_. SceneWatch calls check after scene changes, and check starts
 * or stops that timer by visibility and display sleep. A drag stores dragValue_, which overrides
 * the position in texts and paint until dragEnded seeks the player.
 */
#include "scene/scrubberview.h"

#include <algorithm>
#include <cmath>

#include "state/appstate.h"
#include "ui/frameclock.h"
#include "ui/glpainter.h"
#include "ui/paint.h"

namespace qo {
namespace {

QColor white(double a) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(a)); }
double now() { return ui::FrameClock::shared().now(); }

}  // namespace

// The bar's column: the whole 14-point-high rectangle takes the pointer; a press is the
// start of a drag (a click without moving seeks there).
class ScrubberView::Bar : public ui::SceneItem {
 public:
  explicit Bar(ScrubberView& owner) : owner_(owner) {
    setAcceptsPointer(true);
    name = QStringLiteral("scrubberBar");
  }
  void pointerPressed(QPointF p) override { owner_.dragChanged(p.x()); }
  void pointerMoved(QPointF p) override {
    if (isPressed()) owner_.dragChanged(p.x());
  }
  // Any release ends the drag, wherever the pointer is then.
  void pointerReleased(QPointF, bool) override { owner_.dragEnded(); }
  void hoverChanged(bool hovered) override { owner_.setHovering(hovered); }

 private:
  ScrubberView& owner_;
};

QString ScrubberView::timeText(double x) {
  // The negated test also catches NaN, so NaN and negatives both read as 0.
  if (!(x >= 0)) x = 0;
  // Beyond this no whole number of seconds is shown (and none reaches an integer).
  if (!(x < 1e9)) return QString::fromLatin1(kHugeTime);
  const auto n = static_cast<long long>(std::floor(x));
  // Example: 125.7 floors to 125, giving minutes 2 and seconds 5, written "2:05".
  const long long s = n % 60;
  return QString::number(n / 60) + u':' + QChar(u'0' + static_cast<char16_t>(s / 10)) +
         QChar(u'0' + static_cast<char16_t>(s % 10));
}

double ScrubberView::durationOf(const std::optional<Track>& track) {
  // NaN, zero and sub-second durations all give 1, so later divisions never divide by zero.
  if (!track || !(track->duration >= 1)) return 1;
  return track->duration;
}

double ScrubberView::dragValueAt(double x, double width, double d) {
  double q = x / width;
  // A zero-width bar with x at 0 gives NaN, read as the end. Example: x 50 on a 200-wide bar with
  // duration 240 gives 60.
  if (std::isnan(q)) q = 1;
  return std::clamp(q, 0.0, 1.0) * d;
}

double ScrubberView::fraction(double position, double d) {
  const double f = position / d;
  // NaN and negatives give 0. Positions past the end stay at 1.
  if (!(f >= 0)) return 0;
  return std::min(f, 1.0);
}

ScrubberView::Layout ScrubberView::layout(double width) {
  if (!std::isfinite(width) || width < 0) width = 0;
  // Example: width 200 leaves a bar 120 wide, so elapsed spans 0–30, the bar 38–158 and remaining
  // 166–200.
  const double barWidth = std::max(0.0, width - kElapsedWidth - kRemainingWidth - 2 * kSpacing);
  Layout l;
  l.elapsed = QRectF(0, 0, kElapsedWidth, kHeight);
  l.bar = QRectF(kElapsedWidth + kSpacing, 0, barWidth, kHeight);
  l.remaining = QRectF(l.bar.right() + kSpacing, 0, kRemainingWidth, kHeight);
  return l;
}

ScrubberView::ScrubberView(const SceneEnv& env) : env_(env), watch_(env, [this] { check(); }) {
  name = QStringLiteral("scrubber");
  bar_ = add<Bar>(*this);
  digits_.setFont(ui::systemFont(kFontSize, QFont::Medium));
  tick_.setInterval(1000);
  tick_.setTimerType(Qt::CoarseTimer);
  // The connections use observer_ as context, so they end with the view's members.
  QObject::connect(&tick_, &QTimer::timeout, &observer_, [this] { tickReceived(); });
  if (Player* p = env_.player) {
    QObject::connect(p, &Player::trackChanged, &observer_, [this] {
      const std::optional<QString> id = env_.player->track() ? std::optional(env_.player->track()->id) : std::nullopt;
      // Only a different track id resets the row. A repeat signal for the same track is ignored.
      if (id == trackId_) return;
      trackId_ = id;
      refresh(false);
    });
    QObject::connect(p, &Player::isPlayingChanged, &observer_, [this] { refresh(false); });
    if (p->track()) trackId_ = p->track()->id;
  }
  refresh(false);
  // The item is usually not in a scene yet, so the first visibility check is deferred.
  watch_.schedule();
}

ScrubberView::~ScrubberView() = default;

double ScrubberView::duration() const { return durationOf(env_.player ? env_.player->track() : std::nullopt); }

void ScrubberView::refresh(bool animated) {
  const double d = duration();
  const double p = env_.player ? env_.player->position() : 0;
  pos_ = p;
  const bool playing = env_.player && env_.player->isPlaying();
  // Only a tick while playing leaves a surrounding animation to act on the change.
  const ui::Animation animation = animated && playing ? ui::currentAnimation() : ui::Animation::none();
  // With no animation chosen the fraction jumps to its target.
  shown_.set(fraction(p, d), animation, now());
  if (!animation.isNone()) animationStarted();
  updateTexts();
}

void ScrubberView::tickReceived() {
  if (env_.state && env_.state->displayAsleep()) return;
  // While dragging, the dragged value rules the texts and the bar, so ticks are ignored.
  if (dragValue_) return;
  // A tick while hidden goes to check, which stops the timer.
  if (!willShow(*this)) {
    check();
    return;
  }
  refresh(true);
}

void ScrubberView::check() {
  const bool asleep = env_.state && env_.state->displayAsleep();
  const bool run = !asleep && willShow(*this);
  // Nothing changes when the timer already matches, so repeated checks keep its phase.
  if (run == tick_.isActive()) return;
  if (run) {
    // Back on screen: catch up at once, then once a second.
    refresh(false);
    tick_.start();
  } else {
    tick_.stop();
  }
}

void ScrubberView::updateTexts() {
  const double d = duration();
  const double t = dragValue_ ? *dragValue_ : pos_;
  QString elapsed = timeText(t);
  QString remaining = u'-' + timeText(d - t);
  // Example: t 60 and duration 240 give "1:00" and "-3:00". Unchanged texts skip the repaint.
  if (elapsed == elapsed_ && remaining == remaining_) return;
  elapsed_ = std::move(elapsed);
  remaining_ = std::move(remaining);
  update();
}

void ScrubberView::dragChanged(double x) {
  dragValue_ = dragValueAt(x, bar_->size().width(), duration());
  // A drag makes the row active, so the bar height target is re-evaluated.
  setHovering(hovering_);
  updateTexts();
  update();
}

void ScrubberView::dragEnded() {
  if (dragValue_) {
    const double v = *dragValue_;
    const double d = duration();
    if (env_.player) env_.player->seek(v);
    pos_ = v;
    // The bar takes the dragged value at once instead of sliding back to the old position until
    // the next refresh.
    shown_.set(fraction(v, d), ui::Animation::none(), now());
  }
  dragValue_.reset();
  setHovering(hovering_);
  updateTexts();
  update();
}

void ScrubberView::setHovering(bool hovering) {
  hovering_ = hovering;
  const double target = isActive() ? kActiveBarHeight : kBarHeight;
  // Leaving an unchanged target alone keeps repeated hover events from restarting the spring.
  if (target == barHeight_.target()) return;
  barHeight_.set(target, barAnimation(), now());
  animationStarted();
  update();
}

bool ScrubberView::advance(double t) {
  // Bitwise-or evaluates every advance call, so each animated value steps even when an earlier one
  // is still moving.
  bool moving = SceneItem::advance(t);
  moving |= shown_.advance(t);
  moving |= barHeight_.advance(t);
  return moving;
}

void ScrubberView::place(const QRectF& frame, const ui::Animation& animation) {
  setFrame(frame, animation);
  // The bar is laid out for the frame's final width and moves with the same animation.
  bar_->setFrame(layout(targetFrame().width()).bar, animation);
}

void ScrubberView::paint(ui::GlPainter& p) {
  const Layout l = layout(size().width());
  // Follows the row while its frame moves.
  if (bar_->frame() != l.bar) bar_->setFrame(l.bar, ui::Animation::none());
  const double o = p.opacity();

  p.setOpacity(o * kTextOpacity);
  const double textTop = (kHeight - digits_.lineHeight()) / 2;
  digits_.draw(p, QPointF(l.elapsed.right() - digits_.width(elapsed_), textTop), elapsed_);
  digits_.draw(p, QPointF(l.remaining.left(), textTop), remaining_);
  p.setOpacity(o);

  const double h = std::clamp(barHeight_.value(), 0.0, kHeight);
  const QRectF bar(l.bar.x(), (kHeight - h) / 2, l.bar.width(), h);
  if (bar.width() <= 0) return;
  p.fillRoundedRect(bar, h / 2, white(kTrackOpacity));
  const double d = duration();
  // During a drag the bar shows the dragged value unanimated; otherwise it shows the animated
  // fraction.
  const double f = dragValue_ ? std::clamp(*dragValue_ / d, 0.0, 1.0) : std::clamp(shown_.value(), 0.0, 1.0);
  if (!(f > 0)) return;
  // The full capsule, cut off at the filled fraction.
  const QRectF cut = p.toPixels(QRectF(bar.x(), bar.y() - 1, bar.width() * f, bar.height() + 2));
  const int x0 = static_cast<int>(std::floor(std::max(0.0, cut.left())));
  // The right edge rounds to the nearest pixel. The other edges round outward and stay within the
  // surface.
  const int x1 = static_cast<int>(std::lround(std::min<double>(p.pixelSize().width(), cut.right())));
  const int y0 = static_cast<int>(std::floor(std::max(0.0, cut.top())));
  const int y1 = static_cast<int>(std::ceil(std::min<double>(p.pixelSize().height(), cut.bottom())));
  if (x1 <= x0 || y1 <= y0) return;
  p.clip(QRect(x0, y0, x1 - x0, y1 - y0));
  p.fillRoundedRect(bar, h / 2, white(kFillOpacity));
  p.unclip();
}

}  // namespace qo
