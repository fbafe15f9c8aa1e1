#pragma once

#include <QObject>
#include <QPointF>
#include <QRect>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "base/scheduler.h"
#include "scene/lockpanel.h"
#include "scene/sceneenv.h"
#include "state/appstate.h"
#include "state/palette.h"

class QSocketNotifier;

namespace qo {

class AppState;
class Player;
class MenuBarController;
class LockScreenLayer;
class SessionLock;
class PowerMonitor;
class Clock;
class DesktopController;
class DesktopWindow;
class LockController;

// The application's delegate: the start-up order and the ways the process ends. The
// handlers of lock and unlock live in its lock controller, those of the wallpaper,
// activity, pointer, screens and settings in its desktop controller; the delegate keeps
// their names as calls into them. Main thread only.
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

  // The clock of the pointer tracking (the steady clock unless set).
  void setClock(const Clock& clock);
  const Clock& clock() const { return *clock_; }
  // Demo mode: the "--demo" flag unless a test sets it.
  bool demo() const { return demo_; }
  void setDemo(bool demo) { demo_ = demo; }
  // The frame of the screen that carries the panel bar; empty when there is no screen.
  static QRect firstScreenFrame();

  // What the scene windows' views read: the delegate's state and player with the
  // process's other shared objects, unless set.
  std::function<SceneEnv()> sceneEnv;
  SceneEnv standardSceneEnv();

  // Lock overlay (the lock controller).
  void makeLockPanel();
  SceneContainer* makeContentView(Presentation presentation, bool drawnElsewhere = false);
  void registerLockObservers();
  void startLockPoll();
  void showLockOverlay();
  void hideLockOverlay();
  void finishHideLockOverlay();
  void probeAudioAfterUnlock();
  void pollLockState();
  void applyLockState(bool locked);
  void fitWindowsToScreen();
  bool lockedWithoutOverlay() const;
  bool lockCheckInFlight() const;
  LockPanel* lockPanel() const;
  // The audio permission probe run after an unlock (the beat meter's unless set).
  std::function<void()> permissionProbe;
  // Power.
  void applyPower();
  // Tests hand their own monitor; the process's one otherwise.
  void setPowerMonitor(PowerMonitor* monitor) { powerMonitor_ = monitor; }
  // Desktop presentation, activity and pointer (the desktop controller).
  void makeDesktopWindow();
  void updateDesktopMode();
  void showDesktop();
  void hideDesktop(bool animated);
  void finishHideDesktop();
  void cancelDesktopHide();
  void setScreensAsleep(bool asleep);
  void updateDisplayAsleep();
  void updateDesktopOcclusion(bool occluded);
  void updateActivity();
  void trackMouse();
  void updateIconTint(const std::optional<QVector<PaletteColor>>& palette = std::nullopt);
  void defaultsChanged();

  AppState& state() { return state_; }
  Player& player() { return player_; }
  QWidget* window() const;
  DesktopWindow* desktopWindow() const;
  MenuBarController* menuBar() const { return menuBar_; }
  LockController& lockController() { return *lock_; }
  DesktopController& desktopController() { return *desktop_; }

 private:
  void installTermHandler();
  void registerObservers();
  // Fits the windows once the window system's change of screens is complete.
  void screensChanged();

  AppState& state_;
  Player& player_;
  Scheduler* scheduler_ = &Scheduler::main();
  const Clock* clock_;
  bool demo_;
  MenuBarController* menuBar_ = nullptr;
  QSocketNotifier* termSource_ = nullptr;
  int termFd_ = -1;
  bool fitPending_ = false;
  PowerMonitor* powerMonitor_ = nullptr;
  std::unique_ptr<LockController> lock_;
  std::unique_ptr<DesktopController> desktop_;
};

// Blocks SIGTERM in the calling thread (and the threads it starts later), so it can
// be taken through a signalfd on the main thread. Call first thing in main().
void blockTermSignal();

}  // namespace qo
