/*
 * Runs the wallpaper (desktop) presentation and the pointer tracking for the application delegate.
 * It builds the desktop window, shows it or schedules its hiding as desktop mode, playback and the
 * track change, and keeps the display-asleep flag, polling and lyrics liveness in step with
 * visibility. State changes go back through the delegate (d_): updateDisplayAsleep leads to
 * updateActivity, which picks event monitors with an idle timer on the desktop, or a repeating
 * tracker elsewhere. trackMouse is the step all of these feed. It records moves, fades the UI
 * after idleness, hides the cursor on the lock presentation and sets click-through. Scheduled
 * callbacks hold a QPointer, so they do nothing after destruction.
 */
#include "app/desktopcontroller.h"

#include <QColor>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>

#include <algorithm>

#include "app/appdelegate.h"
#include "base/clock.h"
#include "lyrics/lyricsmodel.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "scene/desktopwindow.h"
#include "scene/lockpanel.h"
#include "state/appinfo.h"
#include "state/appstate.h"
#include "state/icontint.h"
#include "state/settings.h"
#include "ui/animation.h"

namespace qo {

using ui::Animation;

// The local event monitor: pointer events the application receives (presses of either
// button, moves, drags and the wheel) each run one tracking step. Linux offers no
// global monitor, so events in other applications' windows are not seen; the idle timer
// still runs the idle test.
class DesktopController::LocalMonitor final : public QObject {
 public:
  // Held through a QPointer, so events that arrive after the controller is gone reach no tracking
  // step.
  explicit LocalMonitor(DesktopController& c) : c_(&c) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Each event reaches its window first and then its widgets; the window is enough.
    if (!watched || !watched->isWindowType()) return false;
    switch (e->type()) {
      case QEvent::MouseButtonPress: {
        const auto b = static_cast<QMouseEvent*>(e)->button();
        // Middle and other buttons run no step.
        if (b == Qt::LeftButton || b == Qt::RightButton) track();
        break;
      }
      case QEvent::MouseMove:
      case QEvent::Wheel:
        track();
        break;
      default:
        break;
    }
    // Always false, so every event still reaches its target.
    return false;
  }

 private:
  void track() {
    if (c_) c_->trackMouse();
  }
  QPointer<DesktopController> c_;
};

// The last move starts at construction time, so the idle hide counts from there until the first
// move.
DesktopController::DesktopController(AppDelegate& delegate) : d_(delegate), lastMove_(delegate.clock().now()) {}

// Timers and filters go before the window. The cursor is restored only when this controller set
// the blank one, so the override-cursor stack stays balanced.
DesktopController::~DesktopController() {
  cancelTimer(hideWork_);
  cancelTimer(tracker_);
  cancelTimer(idleTimer_);
  removeMonitors();
  if (cursorHidden_) QGuiApplication::restoreOverrideCursor();
  delete window_.data();
}

void DesktopController::makeDesktopWindow() {
  // Called more than once, it keeps the first window.
  if (window_) return;
  window_ = new DesktopWindow(d_.firstScreenFrame());
  // On a wallpaper surface the window's own render thread draws the scene.
  window_->setContentView(d_.makeContentView(Presentation::desktop, window_->onWallpaperSurface()));
  // One pace for everything the wallpaper draws, from the power level.
  auto pace = [this] {
    // The window's frame cap follows the power level now and on every powerChanged.
    if (window_) window_->setMaxFrameRate(DesktopWindow::maxFrameRateFor(d_.state().power()));
  };
  pace();
  connect(&d_.state(), &AppState::powerChanged, this, pace);
  // The occlusion-state notification of the window.
  connect(window_, &DesktopWindow::occlusionChanged, this, [this](bool occluded) { d_.updateDesktopOcclusion(occluded); });
}

bool DesktopController::desktopModeOn() const {
  // The demo exists to show the whole scene, and on Linux there is no lock screen to
  // show it on: in demo mode the wallpaper counts as switched on.
  return d_.demo() || boolSetting(*Platform::current().defaults, keys::desktopMode, false);
}

void DesktopController::updateDesktopMode() {
  AppState& st = d_.state();
  // While the lock presentation shows, desktop mode is neither shown nor hidden here.
  if (st.presentation() == Presentation::lock) return;
  const bool on = desktopModeOn();
  // Showing needs all three: desktop mode on, playing, and a track. Showing also cancels any
  // pending hide.
  if (on && d_.player().isPlaying() && d_.player().track()) {
    cancelTimer(hideWork_);
    if (st.presentation() != Presentation::desktop) showDesktop();
    return;
  }
  // One hide at a time. With desktop mode on but paused, the hide waits kHideDelay, and a resume
  // before then cancels it above. With desktop mode off, the delay is 0.
  if (st.presentation() == Presentation::desktop && !hideWork_) {
    QPointer<DesktopController> self(this);
    hideWork_ = d_.scheduler().after(on ? kHideDelay : 0.0, [self] {
      if (!self) return;
      // Cleared before hiding, so a later updateDesktopMode can schedule a new hide.
      self->hideWork_.reset();
      self->d_.hideDesktop(true);
    });
  }
}

void DesktopController::cancelHide() { cancelTimer(hideWork_); }

void DesktopController::showDesktop() {
  AppState& st = d_.state();
  // Windows are fitted before the state changes, so the scene comes up at the current screen size.
  d_.fitWindowsToScreen();
  // The settings, UI, expansion and presentation change at once, without animation; only activity
  // fades in afterwards.
  ui::withAnimation(Animation::none(), [&] {
    st.setShowSettings(false);
    st.setUiVisible(true);
    st.setExpanded(true);
    st.setShowLyrics(true);
    st.setPresentation(Presentation::desktop);
  });
  if (window_) {
    window_->orderFront();
    // Occlusion is read at once, so display-asleep is right before the first occlusion
    // notification.
    desktopOccluded_ = window_->occluded();
  }
  ui::withAnimation(Animation::easeInOut(kFadeDuration), [&] { st.setActive(true); });
  d_.updateIconTint();
  d_.updateDisplayAsleep();
}

void DesktopController::hideDesktop(bool animated) {
  AppState& st = d_.state();
  if (st.presentation() != Presentation::desktop) return;
  (tinter ? *tinter : IconTinter::shared()).restore();
  if (animated) {
    ui::withAnimation(Animation::easeInOut(kFadeDuration), [&] { st.setActive(false); });
    // Activity is updated during the fade, so polling and tracking stop as soon as active is
    // false.
    d_.updateActivity();
    QPointer<DesktopController> self(this);
    // This delayed finish is not stored in hideWork_. finishHideDesktop's own checks stop it when
    // the desktop was shown again in the meantime.
    d_.scheduler().after(kFinishDelay, [self] {
      if (self) self->finishHideDesktop();
    });
    return;
  }
  ui::withAnimation(Animation::none(), [&] {
    st.setActive(false);
    st.setPresentation(Presentation::none);
  });
  if (window_) window_->orderOut();
  d_.updateDisplayAsleep();
}

void DesktopController::finishHideDesktop() {
  AppState& st = d_.state();
  // Does nothing when the presentation changed or the desktop became active again during the
  // delay.
  if (st.presentation() != Presentation::desktop || st.active()) return;
  st.setPresentation(Presentation::none);
  if (window_) window_->orderOut();
  d_.updateDisplayAsleep();
}

void DesktopController::setScreensAsleep(bool asleep) {
  screensAsleep_ = asleep;
  d_.updateDisplayAsleep();
}

void DesktopController::updateDesktopOcclusion(bool occluded) {
  desktopOccluded_ = occluded;
  d_.updateDisplayAsleep();
}

void DesktopController::updateDisplayAsleep() {
  AppState& st = d_.state();
  // Asleep when the screens sleep, or when the desktop presentation shows but its window is fully
  // covered.
  st.setDisplayAsleep(screensAsleep_ || (st.presentation() == Presentation::desktop && desktopOccluded_));
  d_.updateActivity();
}

void DesktopController::updateActivity() {
  AppState& st = d_.state();
  // Visible only while active with the display awake. A set setPolling or setLyricsLive replaces
  // the player or lyrics call.
  const bool visible = st.active() && !st.displayAsleep();
  if (setPolling)
    setPolling(visible);
  else
    d_.player().setPolling(visible);
  if (setLyricsLive)
    setLyricsLive(visible);
  else
    LyricsModel::shared().setLive(visible);

  // On a visible desktop, the event monitors and the idle timer run the tracking, so any repeating
  // tracker is cancelled.
  if (visible && st.presentation() == Presentation::desktop) {
    if (monitors_.empty()) {
      installMonitors();
      // One step at once records the pointer and starts the idle timer.
      trackMouse();
    }
    cancelTimer(tracker_);
    return;
  }
  // Leaving the visible desktop removes the monitors together with their idle timer.
  if (!monitors_.empty()) {
    removeMonitors();
    cancelTimer(idleTimer_);
  }
  if (!visible) {
    cancelTimer(tracker_);
    return;
  }
  // A running tracker keeps its interval; applyPower drops it first, so a new power level starts a
  // new one here.
  if (tracker_) return;
  trackerInterval_ = st.power() == PowerLevel::full ? kTrackerInterval : kTrackerIntervalReduced;
  QPointer<DesktopController> self(this);
  tracker_ = d_.scheduler().every(trackerInterval_, [self] {
    if (self) self->trackMouse();
  });
}

void DesktopController::dropTracker() { cancelTimer(tracker_); }

void DesktopController::restartPointerClock() { lastMove_ = d_.clock().now(); }

void DesktopController::installMonitors() {
  // No global monitor exists on Linux; the local one watches the application's events.
  if (auto* app = QCoreApplication::instance()) {
    auto local = std::make_unique<LocalMonitor>(*this);
    app->installEventFilter(local.get());
    monitors_.push_back(std::move(local));
  }
}

void DesktopController::removeMonitors() {
  if (auto* app = QCoreApplication::instance())
    for (auto& m : monitors_) app->removeEventFilter(m.get());
  monitors_.clear();
}

// Restarted on every move, so the timer fires kIdleTimeout after the last move and runs an idle
// test without any further event.
void DesktopController::startIdleTimer() {
  cancelTimer(idleTimer_);
  QPointer<DesktopController> self(this);
  idleTimer_ = d_.scheduler().after(kIdleTimeout, [self] {
    if (self) self->trackMouse();
  });
}

void DesktopController::trackMouse() {
  AppState& st = d_.state();
  // A set pointerPosition replaces the cursor position.
  const QPointF pos = pointerPosition ? pointerPosition() : QPointF(QCursor::pos());
  const double now = d_.clock().now();

  // Any change at all, down to a fraction, counts as a move and resets the idle time.
  if (pos.x() != lastMouse_.x() || pos.y() != lastMouse_.y()) {
    lastMouse_ = pos;
    lastMove_ = now;
    if (cursorHidden_) {
      cursorHidden_ = false;
      QGuiApplication::restoreOverrideCursor();
    }
    if (!monitors_.empty()) startIdleTimer();
    if (!st.uiVisible()) ui::withAnimation(Animation::easeOut(0.3), [&] { st.setUiVisible(true); });
  } else if (st.uiVisible() && st.expanded() && !st.showSettings() && now - lastMove_ > kIdleHide) {
    ui::withAnimation(Animation::easeInOut(kFadeDuration), [&] { st.setUiVisible(false); });
    // The cursor is hidden only on the lock presentation, through hideCursorUntilMoved when set.
    // Otherwise the blank override cursor is set once, and only in a GUI application.
    if (st.presentation() == Presentation::lock) {
      if (hideCursorUntilMoved) {
        hideCursorUntilMoved();
      } else if (!cursorHidden_ && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        cursorHidden_ = true;
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
      }
    }
  }

  // Click-through: the lock panel takes clicks only where the scene needs them; the
  // wallpaper never does.
  const Presentation pres = st.presentation();
  // Click-through applies to the lock panel or the desktop window. With no presentation there is
  // nothing to set.
  QWidget* window = pres == Presentation::lock      ? static_cast<QWidget*>(d_.lockPanel())
                    : pres == Presentation::desktop ? static_cast<QWidget*>(window_.data())
                                                    : nullptr;
  if (!window) return;
  // With no track, the pointer always counts as outside.
  bool outside = true;
  if (d_.player().track()) {
    const QPointF local = pos - QPointF(window->geometry().topLeft());
    // Padded 6 on each side: a 100 × 40 rect at (10, 10) becomes 112 × 52 at (4, 4). With no rect
    // the empty QRectF contains no point, so the pointer is outside.
    const QRectF rect = st.widgetRect(pres).value_or(QRectF()).adjusted(-6, -6, 6, 6);
    outside = !rect.contains(local);
  }
  bool ignore = true;
  // The desktop always ignores clicks, as does an inactive lock panel. An active lock panel
  // ignores them only when the pointer is outside and the scene is not expanded.
  if (st.active() && pres != Presentation::desktop) ignore = outside && !st.expanded();
  if (pres == Presentation::lock) {
    LockPanel* panel = d_.lockPanel();
    // Set only when it changes.
    if (panel->ignoresMouseEvents() != ignore) panel->setIgnoresMouseEvents(ignore);
  } else if (window_->ignoresMouseEvents() != ignore) {
    window_->setIgnoresMouseEvents(ignore);
  }
}

void DesktopController::updateIconTint(const std::optional<QVector<PaletteColor>>& palette) {
  IconTinter& t = tinter ? *tinter : IconTinter::shared();
  // The given palette, or the player's current one when none is passed.
  const QVector<PaletteColor>& colours = palette ? *palette : d_.player().palette();
  if (d_.state().presentation() == Presentation::desktop &&
      boolSetting(*Platform::current().defaults, keys::iconTint, false) && !colours.isEmpty()) {
    const PaletteColor& c = colours.front();
    // Each value is clamped to 0–1, and NaN or infinity becomes 0. For example h = 1.3 becomes
    // 1.0, and s = 0.2 is raised to 0.5, with value fixed at 0.85.
    const auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    t.apply(QColor::fromHsvF(static_cast<float>(unit(c.h)), static_cast<float>(std::max(0.5, unit(c.s))), 0.85f,
                             1.0f));
    return;
  }
  // In any other presentation, with the setting off or an empty palette, the tint is restored.
  t.restore();
}

// Mode first, so the tint and the power pace see the presentation as it now stands.
void DesktopController::defaultsChanged() {
  d_.updateDesktopMode();
  d_.updateIconTint();
  d_.applyPower();
}

}  // namespace qo
