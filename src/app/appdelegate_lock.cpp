/*
 * Gives the delegate its screen frame and the content views of the scene windows, built from a
 * scene environment that callers can replace through sceneEnv. The lock-side calls are forwarded
 * one to one to the lock controller.
 */
#include <QGuiApplication>
#include <QScreen>

#include "app/appdelegate.h"
#include "app/lockcontroller.h"
#include "scene/scene.h"

namespace qo {

// With no primary screen this returns a null QRect, which callers see as empty.
QRect AppDelegate::firstScreenFrame() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
}

void AppDelegate::makeLockPanel() { lock_->makeLockPanel(); }
// The container is made with no parent, so ownership passes to whoever receives it;
// makeDesktopWindow hands it to the desktop window. The sceneEnv function, when set, replaces the
// standard environment for every view built here.
SceneContainer* AppDelegate::makeContentView(Presentation presentation, bool drawnElsewhere) {
  auto* container = new SceneContainer(presentation, nullptr, drawnElsewhere);
  buildScene(container->backgroundLayer(), container->sceneLayer(), presentation, sceneEnv ? sceneEnv() : standardSceneEnv());
  return container;
}

// The shared environment is copied and then only the state, the player and the demo flag are
// replaced with this delegate's own.
SceneEnv AppDelegate::standardSceneEnv() {
  SceneEnv env = SceneEnv::shared();
  env.state = &state_;
  env.player = &player_;
  env.demo = demo_;
  return env;
}
void AppDelegate::registerLockObservers() { lock_->registerLockObservers(); }
void AppDelegate::startLockPoll() { lock_->startLockPoll(); }
void AppDelegate::showLockOverlay() { lock_->showLockOverlay(); }
void AppDelegate::hideLockOverlay() { lock_->hideLockOverlay(); }
void AppDelegate::finishHideLockOverlay() { lock_->finishHideLockOverlay(); }
void AppDelegate::probeAudioAfterUnlock() { lock_->probeAudioAfterUnlock(); }
void AppDelegate::pollLockState() { lock_->pollLockState(); }
void AppDelegate::applyLockState(bool locked) { lock_->applyLockState(locked); }
void AppDelegate::fitWindowsToScreen() { lock_->fitWindowsToScreen(); }
bool AppDelegate::lockedWithoutOverlay() const { return lock_->lockedWithoutOverlay(); }
bool AppDelegate::lockCheckInFlight() const { return lock_->lockCheckInFlight(); }
LockPanel* AppDelegate::lockPanel() const { return lock_->lockPanel(); }
// The delegate's window is the lock panel, so before makeLockPanel this gives whatever the lock
// controller returns for a panel not yet made.
QWidget* AppDelegate::window() const { return lock_->lockPanel(); }

}  // namespace qo
