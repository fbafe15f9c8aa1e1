#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "base/scheduler.h"
#include "base/serialqueue.h"
#include "scene/lockpanel.h"

namespace qo {

class AppDelegate;
class LockScreenLayer;
class SessionLock;

// The lock-screen overlay's handlers: the lock panel, lock and unlock, the 2-second poll
// of the lock flag and the fit of the scene windows to the screen. Part of the
// application delegate, which calls in under the same names. Main thread, except the
// lock-flag query on its own queue.
class LockController : public QObject {
  Q_OBJECT

 public:
  explicit LockController(AppDelegate& delegate);
  ~LockController() override;

  void makeLockPanel();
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

 private:
  // Runs on the lock-check queue: reads the flag and hands it to the main thread.
  static void queryLockState(QPointer<LockController> self, std::shared_ptr<SessionLock> lock);

  AppDelegate& d_;
  QPointer<LockPanel> window_;
  TimerHandle lockPoll_;
  std::unique_ptr<LockScreenLayer> lockLayer_;
  std::unique_ptr<SerialQueue> lockCheckQueue_;
  bool lockCheckInFlight_ = false;
  bool lockedWithoutOverlay_ = false;
};

}  // namespace qo
