#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <memory>

#include "core/palette.h"
#include "core/serialqueue.h"

class QSocketNotifier;

namespace qo {

class AppState;
class Player;
class MenuBarController;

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

  // Lock overlay.
  void showLockOverlay();
  void hideLockOverlay();
  void pollLockState();
  void fitWindowsToScreen();
  // Power.
  void applyPower();
  // Desktop presentation and activity.
  void setScreensAsleep(bool asleep);
  void updateDisplayAsleep();
  void updateActivity();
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
  void makeLockPanel();
  void makeDesktopWindow();
  void registerObservers();
  void registerLockObservers();

  AppState& state_;
  Player& player_;
  QPointer<QWidget> window_;
  QPointer<QWidget> desktopWindow_;
  MenuBarController* menuBar_ = nullptr;
  QSocketNotifier* termSource_ = nullptr;
  int termFd_ = -1;
  bool screensAsleep_ = false;
  bool desktopOccluded_ = false;
  QTimer* lockPoll_ = nullptr;
  std::unique_ptr<SerialQueue> lockCheckQueue_;
  bool lockCheckInFlight_ = false;
  bool lockedWithoutOverlay_ = false;
  QPointF lastMouse_;
  double lastMove_ = 0;
};

// Blocks SIGTERM in the calling thread (and the threads it starts later), so it can
// be taken through a signalfd on the main thread. Call first thing in main().
void blockTermSignal();

}  // namespace qo
