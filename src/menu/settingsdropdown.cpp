/*
 * Places, animates and dismisses the settings dropdown, a frameless window that holds one content
 * widget under the tray icon. The dropdown namespace holds the geometry: a fixed-width frame
 * centred on the anchor and kept inside the screen, a start slid up by at most kMaxSlide, and the
 * two curves. show computes the final frame and height limit, starts the window transparent and
 * slid up, and lets the frame clock tick frame and opacity toward the target; hide runs the same
 * back, and the last tick hides the window. While shown, an application event filter takes Escape,
 * and losing activation hides the dropdown.
 */
#include "menu/settingsdropdown.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "nowplaying/player.h"
#include "state/palette.h"
#include "theme/glass.h"
#include "ui/frameclock.h"
#include "ui/paint.h"

namespace qo {

namespace dropdown {

double topEdge(const QRectF& available) { return available.top() + kTopGap; }

double heightLimit(const QRectF& available) { return available.height() - kLimitInset; }

QRectF shownFrame(const QRectF& anchor, const QRectF& available, double height) {
  double x = anchor.center().x() - kWidth / 2;
  // E.g. an anchor centred at x 10 on a screen starting at 0 moves the frame to the left edge plus
  // kEdgeInset.
  if (x <= available.left() + kEdgeInset) x = available.left() + kEdgeInset;
  // Last, so the right edge wins on a screen narrower than the dropdown.
  x = std::min(x, available.right() - kWidth - kEdgeInset);
  return QRectF(x, topEdge(available), kWidth, height);
}

// Shifts up by kMaxSlide, or by the whole height when the frame is shorter than that.
QRectF slidUp(const QRectF& frame) { return frame.translated(0, -std::min(kMaxSlide, frame.height())); }

// A zero-size point at the top-right corner; shownFrame centres on it and the right clamp pulls
// the frame back inside.
QRectF cornerAnchor(const QRectF& available) { return QRectF(available.right(), available.top(), 0, 0); }

ui::Animation showAnimation() { return ui::Animation::timingCurve(0.2, 0.9, 0.25, 1.0, 0.34); }
ui::Animation hideAnimation() { return ui::Animation::easeIn(0.22); }

}  // namespace dropdown

// ---- The empty panel ----------------------------------------------------------------

EmptySettingsPanel::EmptySettingsPanel(const Player* player, QWidget* parent) : QWidget(parent), player_(player) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void EmptySettingsPanel::setSettingsMaxHeight(double h) {
  // Infinity and NaN are ignored, keeping the previous limit.
  if (!std::isfinite(h)) return;
  maxHeight_ = h;
  updateGeometry();
}

QSize EmptySettingsPanel::sizeHint() const {
  // As tall as the limit allows but never taller than kContentWidth nor negative; e.g. a negative
  // limit gives height 0.
  const double h = std::clamp(std::min(maxHeight_, dropdown::kContentWidth), 0.0, dropdown::kContentWidth);
  return QSize(int(dropdown::kContentWidth), int(std::lround(h)));
}

void EmptySettingsPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  AppGlass glass;
  glass.role = GlassRole::settings;
  glass.settings = GlassSettings::current();
  if (player_) glass.palette = player_->palette();
  paintAppGlass(p, ui::roundedRect(QRectF(rect()), 24), glass);
}

// ---- The window ------------------------------------------------------------------------

// A frameless, see-through window above others that follows its content's height.
class SettingsDropdown::Panel : public QWidget {
 public:
  explicit Panel(SettingsDropdown* owner)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
        owner_(owner) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(QStringLiteral("Quorvane Orbel"));
  }

 protected:
  bool event(QEvent* e) override {
    // A child asking for another size: the content's height moved.
    if (e->type() == QEvent::LayoutRequest && owner_) owner_->resize(owner_->fittingHeight());
    return QWidget::event(e);
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    // Keeps the content inset by kPad on every side, its height never below zero.
    if (owner_ && owner_->content_)
      owner_->content_->setGeometry(int(dropdown::kPad), int(dropdown::kPad), int(dropdown::kContentWidth),
                                    std::max(0, height() - int(2 * dropdown::kPad)));
  }

 private:
  SettingsDropdown* owner_;
};

SettingsDropdown::SettingsDropdown(QObject* parent) : QObject(parent) { window_ = new Panel(this); }

// Monitors go first so the application filter no longer points at this object while it is
// destroyed.
SettingsDropdown::~SettingsDropdown() {
  removeMonitors();
  delete window_.data();
}

// An empty panel is made only when no content was set, so content supplied earlier is kept.
void SettingsDropdown::install(AppState&, Player& player) {
  if (!content_) setContent(new EmptySettingsPanel(&player));
}

void SettingsDropdown::setContent(QWidget* content) {
  // Replacing content deletes the old widget, so a caller must not reuse it afterwards.
  if (content_ == content) return;
  delete content_.data();
  content_ = content;
  if (!content_) return;
  content_->setParent(window_);
  content_->setProperty("settingsMaxHeight", maxHeight_);
  content_->setGeometry(int(dropdown::kPad), int(dropdown::kPad), int(dropdown::kContentWidth),
                        std::max(0, window_->height() - int(2 * dropdown::kPad)));
  content_->show();
}

double SettingsDropdown::fittingHeight() const {
  if (!content_) return 0;
  return content_->sizeHint().height() + 2 * dropdown::kPad;
}

void SettingsDropdown::show(const QRectF& anchor, QScreen* screen) {
  if (!content_ || !screen) return;
  const QRectF available = screen->availableGeometry();
  // The limit is set before measuring, so content that reads it reports a height that fits the
  // screen.
  top_ = dropdown::topEdge(available);
  maxHeight_ = dropdown::heightLimit(available);
  content_->setProperty("settingsMaxHeight", maxHeight_);
  const double h = fittingHeight();
  final_ = dropdown::shownFrame(anchor, available, h);

  const double now = ui::FrameClock::shared().now();
  // Both values jump to the start state, so a show issued mid-hide restarts from slid-up and
  // transparent.
  frame_.set(dropdown::slidUp(final_), ui::Animation::none(), now);
  alpha_.set(0.0, ui::Animation::none(), now);
  window_->setGeometry(dropdown::slidUp(final_).toAlignedRect());
  window_->setWindowOpacity(0.0);
  if (window_->screen() != screen) window_->setScreen(screen);
  window_->show();
  window_->raise();
  // Linux delivers keys only to the active window: Escape and the settings controls need them.
  window_->activateWindow();
  // shownChanged fires only on the change from hidden, not when show repeats while shown.
  const bool was = shown_;
  shown_ = true;
  if (!was) emit shownChanged(true);
  animate(final_, 1.0, dropdown::showAnimation());
  installMonitors();
}

void SettingsDropdown::hide() {
  // The window stays up here; tick hides it once the slide and fade finish.
  if (!shown_) return;
  shown_ = false;
  removeMonitors();
  emit shownChanged(false);
  const QRectF current = frame_.value();
  animate(dropdown::slidUp(current), 0.0, dropdown::hideAnimation());
}

void SettingsDropdown::resize(double height) {
  // The negated comparison also rejects NaN.
  if (!shown_ || !(height > 0)) return;
  // The top edge stays; the bottom edge moves.
  final_ = QRectF(final_.x(), top_, final_.width(), height);
  const double t = ui::FrameClock::shared().now();
  if (frame_.isAnimating() && alpha_.target() > 0) {
    // Mid-slide: the slide now ends at the new height.
    frame_.set(final_, dropdown::showAnimation(), t);
    return;
  }
  frame_.set(final_, ui::Animation::none(), t);
  window_->setGeometry(final_.toAlignedRect());
}

void SettingsDropdown::animate(const QRectF& frame, double alpha, const ui::Animation& animation) {
  const double now = ui::FrameClock::shared().now();
  frame_.set(frame, animation, now);
  alpha_.set(alpha, animation, now);
  // The clock keeps calling tick while it returns true.
  ui::FrameClock::shared().request(window_, [this](double t) { return tick(t); });
}

bool SettingsDropdown::tick(double now) {
  // Both advance every tick, whichever is still moving.
  const bool frameMoving = frame_.advance(now);
  const bool alphaMoving = alpha_.advance(now);
  const bool moving = frameMoving || alphaMoving;
  window_->setGeometry(frame_.value().toAlignedRect());
  window_->setWindowOpacity(std::clamp(alpha_.value(), 0.0, 1.0));
  // Hidden only when motion has stopped and the dropdown is meant to be hidden, so a show issued
  // mid-hide keeps the window.
  if (!moving && !shown_) window_->hide();
  return moving;
}

void SettingsDropdown::installMonitors() {
  // Guarded so repeated shows install the filter and connection once.
  if (monitoring_) return;
  monitoring_ = true;
  qApp->installEventFilter(this);
  // No global click monitor exists here: losing the focus to another application
  // stands in for a click in it.
  stateMonitor_ = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive) hide();
  });
}

void SettingsDropdown::removeMonitors() {
  if (!monitoring_) return;
  monitoring_ = false;
  qApp->removeEventFilter(this);
  disconnect(stateMonitor_);
}

bool SettingsDropdown::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !shown_) return false;
  // Keys of this application's windows: only the dropdown's own Escape is taken.
  auto* w = qobject_cast<QWidget*>(watched);
  // Keys bound for the application's other windows pass through untouched.
  if (!w || w->window() != window_) return false;
  if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
  hide();
  // Consumed, so the Escape does not also reach the focused control.
  return true;
}

}  // namespace qo
