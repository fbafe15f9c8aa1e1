/*
 * Shows and hides the lock-screen overlay: a click-through panel at screen-saver level, moved into
 * the lock-screen space and showing the lock presentation of the shared state. Lock and unlock
 * come from the session lock's signals and from a two-second poll. The poll's query runs on a
 * serial queue and lands back on the main thread in applyLockState, which acts only on a
 * disagreement. When the overlay cannot show, lockedWithoutOverlay_ records the lock, so the
 * unlock only re-evaluates desktop mode. Hiding takes two steps: an animated deactivation, then,
 * 0.3 seconds later, the panel is ordered out unless a new lock came first.
 */
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "app/lockcontroller.h"

#include "app/appdelegate.h"
#include "app/lockscreenlayer.h"
#include "audio/beatmeter.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "platform/sessionlock.h"
#include "platform/windowserver.h"
#include "scene/desktopwindow.h"
#include "scene/lockpanel.h"
#include "state/appinfo.h"
#include "state/appstate.h"
#include "state/overlayoff.h"
#include "state/settings.h"
#include "ui/animation.h"

namespace qo {

namespace {

constexpr double kLockPollInterval = 2.0;
constexpr double kFinishHideDelay = 0.3;
constexpr double kProbeAfterUnlockDelay = 1.0;

// The frame of the screen that carries the panel bar; empty when there is no screen.
QRect firstScreenFrame() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
}

}  // namespace

// The serial queue runs the lock-flag queries off the main thread, one after another.
LockController::LockController(AppDelegate& delegate)
    : d_(delegate), lockCheckQueue_(std::make_unique<SerialQueue>("com.quorvane.orbel.lockcheck")) {}

LockController::~LockController() {
  cancelTimer(lockPoll_);
  // window_ is a guarded pointer, so a panel that is already destroyed gives null here.
  delete window_.data();
}

void LockController::makeLockPanel() {
  // A second call keeps the first panel.
  if (window_) return;
  auto* panel = new LockPanel(firstScreenFrame());
  window_ = panel;
  if (auto server = Platform::current().windowServer) server->setLevel(*panel, WindowLevel::screenSaver);
  panel->setIgnoresMouseEvents(true);
  panel->setContentView(d_.makeContentView(Presentation::lock));
  // showLockOverlay moves the panel through this layer; without the layer every lock falls back to
  // no overlay.
  lockLayer_ = std::make_unique<LockScreenLayer>(Platform::current().windowServer);
}

void LockController::registerLockObservers() {
  if (auto lock = Platform::current().sessionLock) {
    connect(lock.get(), &SessionLock::locked, this, &LockController::showLockOverlay);
    connect(lock.get(), &SessionLock::unlocked, this, &LockController::hideLockOverlay);
  }
}

void LockController::startLockPoll() {
  cancelTimer(lockPoll_);
  QPointer<LockController> self(this);
  // The guard makes a tick that outlives the controller do nothing.
  lockPoll_ = d_.scheduler().every(kLockPollInterval, [self] {
    if (self) self->pollLockState();
  });
}

void LockController::showLockOverlay() {
  // A lock takes the wallpaper down at once, whether or not the overlay shows.
  d_.cancelDesktopHide();
  d_.hideDesktop(false);

  // With the overlay turned off or no panel made, the lock is only remembered.
  if (overlayOffReason() || !window_) {
    lockedWithoutOverlay_ = true;
    return;
  }

  fitWindowsToScreen();
  // The overlay opens expanded only while music plays and the lock is set to open full screen.
  d_.state().setExpanded(d_.player().isPlaying() && lockOpensFullScreen());
  d_.state().setShowSettings(false);
  d_.state().setUiVisible(true);
  d_.state().setPresentation(Presentation::lock);

  window_->orderFront();
  if (lockLayer_ && lockLayer_->moveToLockScreenSpace(*window_)) {
    d_.state().setOnLockScreen(true);
    ui::withAnimation(ui::Animation::spring(0.6, 0.85), [this] { d_.state().setActive(true); });
    d_.updateActivity();
    return;
  }

  // The panel could not join the lock-screen space, so it is taken down and the lock counts as one
  // without an overlay.
  overlayUnavailable = true;
  window_->orderOut();
  d_.state().setPresentation(Presentation::none);
  lockedWithoutOverlay_ = true;
}

void LockController::hideLockOverlay() {
  if (lockedWithoutOverlay_) {
    lockedWithoutOverlay_ = false;
    d_.updateDesktopMode();
    return;
  }

  d_.state().setOnLockScreen(false);

  QPointer<LockController> self(this);
  // One second after unlock, the audio permission probe runs unless permission is already granted.
  d_.scheduler().after(kProbeAfterUnlockDelay, [self] {
    if (self) self->probeAudioAfterUnlock();
  });

  ui::withAnimation(ui::Animation::easeOut(0.25), [this] {
    d_.state().setActive(false);
    d_.state().setExpanded(false);
    d_.state().setShowSettings(false);
  });
  d_.updateActivity();

  if (window_) window_->setIgnoresMouseEvents(true);

  d_.scheduler().after(kFinishHideDelay, [self] {
    if (self) self->finishHideLockOverlay();
  });
}

// A lock that came back within the delay keeps the panel.
void LockController::finishHideLockOverlay() {
  if (d_.state().active() || d_.state().presentation() != Presentation::lock) return;
  if (window_) window_->orderOut();
  d_.state().setPresentation(Presentation::none);
  d_.updateDisplayAsleep();
  d_.updateDesktopMode();
}

void LockController::probeAudioAfterUnlock() {
  if (Platform::current().defaults->boolValue(keys::audioTapGranted)) return;
  // A set permissionProbe hook replaces the shared meter's own probe.
  if (d_.permissionProbe)
    d_.permissionProbe();
  else
    BeatMeter::shared().startPermissionProbe();
}

void LockController::fitWindowsToScreen() {
  if (QGuiApplication::screens().isEmpty()) return;
  const QRect frame = firstScreenFrame();
  if (window_) {
    window_->setGeometry(frame);
    window_->update();
  }
  // The wallpaper window gets the same frame as the panel.
  if (QWidget* desktop = d_.desktopWindow()) {
    desktop->setGeometry(frame);
    desktop->update();
  }
}

// One query at a time: ticks that find one under way are skipped.
void LockController::pollLockState() {
  if (lockCheckInFlight_) return;
  lockCheckInFlight_ = true;
  lockCheckQueue_->async(
      [self = QPointer<LockController>(this), lock = Platform::current().sessionLock]() mutable {
        queryLockState(std::move(self), std::move(lock));
      });
}

void LockController::queryLockState(QPointer<LockController> self, std::shared_ptr<SessionLock> lock) {
  // No session lock to ask reads as unlocked.
  const bool locked = lock && lock->screenIsLocked();
  // It is released on the queue before the hop back, so the main-thread lambda holds only the
  // flag.
  lock.reset();
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object the result is dropped.
  if (!app) return;
  QMetaObject::invokeMethod(
      app,
      [self = std::move(self), locked] {
        if (self) self->applyLockState(locked);
      },
      Qt::QueuedConnection);
}

// Acts only where the flag and what is shown disagree.
void LockController::applyLockState(bool locked) {
  // The flag is cleared first, so the next tick may query again.
  lockCheckInFlight_ = false;
  if (locked) {
    if (d_.state().presentation() != Presentation::lock && !lockedWithoutOverlay_) showLockOverlay();
  } else {
    if (d_.state().presentation() == Presentation::lock || lockedWithoutOverlay_) hideLockOverlay();
  }
}

}  // namespace qo
