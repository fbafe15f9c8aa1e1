#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

#include "core/appstate.h"
#include "core/lockpanel.h"
#include "core/palette.h"
#include "base/scheduler.h"
#include "base/serialqueue.h"

class QSocketNotifier;

namespace qo {

class AppState;
class Player;
class MenuBarController;
class LockScreenLayer;
class SessionLock;
class PowerMonitor;

// The application's delegate: the start-up order, the handlers of lock, unlock,
// screens, power and settings, and the ways the process ends. Main thread only.
class AppDelegate : public QObject {
  Q_OBJECT

 public:
  AppDelegate(AppState& state, Player& player, QObject* parent = nullptr);
  ~AppDelegate() override;

  static AppDelegate* instance();

  void applicationDidFinishLaunching();
  void applicationWillTerminate();
  void handleTermSignal();

  // Delayed work and timers go through this scheduler (the main event loop unless
  // set); set it before the launch.
  void setScheduler(Scheduler& scheduler) { scheduler_ = &scheduler; }
  Scheduler& scheduler() const { return *scheduler_; }

  // Lock overlay.
  void makeLockPanel();
  SceneContainer* makeContentView(Presentation presentation);
  void registerLockObservers();
  void startLockPoll();
  void showLockOverlay();
  void hideLockOverlay();
  void finishHideLockOverlay();
  void probeAudioAfterUnlock();
  void pollLockState();
  void applyLockState(bool locked);
  void fitWindowsToScreen();
  bool lockedWithoutOverlay() const { return lockedWithoutOverlay_; }
  bool lockCheckInFlight() const { return lockCheckInFlight_; }
  LockPanel* lockPanel() const { return window_; }
  // The audio permission probe run after an unlock (the beat meter's unless set).
  std::function<void()> permissionProbe;
  // Power.
  void applyPower();
  // Tests hand their own monitor; the process's one otherwise.
  void setPowerMonitor(PowerMonitor* monitor) { powerMonitor_ = monitor; }
  // Desktop presentation and activity.
  void setScreensAsleep(bool asleep);
  void updateDisplayAsleep();
  void updateActivity();
  void hideDesktop(bool animated);
  void updateDesktopOcclusion();
  void updateIconTint(const QVector<PaletteColor>& palette);
  void updateDesktopMode();
  void defaultsChanged();

  AppState& state() { return state_; }
  Player& player() { return player_; }
  QWidget* window() const { return window_; }
  QWidget* desktopWindow() const { return desktopWindow_; }
  MenuBarController* menuBar() const { return menuBar_; }

 private:
  void installTermHandler();
  void makeDesktopWindow();
  void registerObservers();
  // Runs on the lock-check queue: reads the flag and hands it to the main thread.
  static void queryLockState(QPointer<AppDelegate> self, std::shared_ptr<SessionLock> lock);

  AppState& state_;
  Player& player_;
  Scheduler* scheduler_ = &Scheduler::main();
  QPointer<LockPanel> window_;
  QPointer<QWidget> desktopWindow_;
  MenuBarController* menuBar_ = nullptr;
  QSocketNotifier* termSource_ = nullptr;
  int termFd_ = -1;
  bool screensAsleep_ = false;
  bool desktopOccluded_ = false;
  TimerHandle lockPoll_;
  TimerHandle hideDesktopWork_;
  std::unique_ptr<LockScreenLayer> lockLayer_;
  std::unique_ptr<SerialQueue> lockCheckQueue_;
  bool lockCheckInFlight_ = false;
  bool lockedWithoutOverlay_ = false;
  QPointF lastMouse_;
  double lastMove_ = 0;
  // The pointer-polling timer of the lock presentation; its interval follows the power level.
  QPointer<QTimer> tracker_;
  PowerMonitor* powerMonitor_ = nullptr;
};

// Blocks SIGTERM in the calling thread (and the threads it starts later), so it can
// be taken through a signalfd on the main thread. Call first thing in main().
void blockTermSignal();

}  // namespace qo
