#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

#include "base/scheduler.h"
#include "scene/desktopwindow.h"
#include "state/palette.h"

namespace qo {

class AppDelegate;
class DesktopWindow;
class IconTinter;

// The live wallpaper and what every visible presentation shares: the desktop window and
// its presentation, the activity switch (player polling, the lyrics' line timer and the
// pointer tracking only while a scene is visible), the pointer tracking with the idle
// hide and the click-through flag, the display-sleep bookkeeping and the icon tint hook.
// Part of the application delegate, which calls in under the same names. Main thread.
class DesktopController : public QObject {
  Q_OBJECT

 public:
  static constexpr double kHideDelay = 4.0;
  static constexpr double kFadeDuration = 0.8;
  static constexpr double kFinishDelay = 0.9;
  static constexpr double kIdleTimeout = 3.05;
  static constexpr double kIdleHide = 3.0;
  static constexpr double kTrackerInterval = 0.05;
  static constexpr double kTrackerIntervalReduced = 0.125;

  explicit DesktopController(AppDelegate& delegate);
  ~DesktopController() override;

  void makeDesktopWindow();
  void updateDesktopMode();
  void showDesktop();
  void hideDesktop(bool animated);
  void finishHideDesktop();
  void updateDisplayAsleep();
  void setScreensAsleep(bool asleep);
  void updateDesktopOcclusion(bool occluded);
  void updateActivity();
  void trackMouse();
  void updateIconTint(const std::optional<QVector<PaletteColor>>& palette);
  void defaultsChanged();
  // A lock cancels the pending hide of the wallpaper.
  void cancelHide();
  // The tracker keeps the interval of the power level it was made at; dropping it lets
  // the next activity update start one at the new rate.
  void dropTracker();
  // The pointer counts as having last moved now, on the delegate's clock.
  void restartPointerClock();

  DesktopWindow* desktopWindow() const { return window_; }
  bool screensAsleep() const { return screensAsleep_; }
  bool hidePending() const { return hideWork_ != nullptr; }
  bool tracking() const { return tracker_ != nullptr; }
  double trackerInterval() const { return trackerInterval_; }
  bool monitoring() const { return !monitors_.empty(); }
  bool idleTimerRunning() const { return idleTimer_ && idleTimer_->isActive(); }

  // Where the pointer is on screen (the cursor's position unless set).
  std::function<QPointF()> pointerPosition;
  // Hides the cursor until the pointer moves (the lock screen's idle hide).
  std::function<void()> hideCursorUntilMoved;
  // The work of a visible scene; the player's polling and the shared lyrics model's
  // line timer unless set.
  std::function<void(bool)> setPolling;
  std::function<void(bool)> setLyricsLive;
  // The icon tinter (the process's unless set).
  IconTinter* tinter = nullptr;

 private:
  class LocalMonitor;
  bool desktopModeOn() const;
  void installMonitors();
  void removeMonitors();
  void startIdleTimer();

  AppDelegate& d_;
  QPointer<DesktopWindow> window_;
  TimerHandle hideWork_;
  TimerHandle tracker_;
  TimerHandle idleTimer_;
  double trackerInterval_ = 0;
  std::vector<std::unique_ptr<QObject>> monitors_;
  bool screensAsleep_ = false;
  bool desktopOccluded_ = false;
  QPointF lastMouse_;
  double lastMove_ = 0;
  bool cursorHidden_ = false;
};

}  // namespace qo
