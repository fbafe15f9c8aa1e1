/*
 * Drives the lock-screen overlay. showLockOverlay and hideLockOverlay answer the session lock's
 * signals, and a repeating two-second poll asks the session lock on a serial queue and hands the
 * answer back through the event loop, so a missed signal is corrected on a later tick.
 * lockedWithoutOverlay_ records a lock that showed no panel, so the matching unlock skips the hide
 * animation. Hiding fades the state first and takes the panel down 0.3 s later, and an audio
 * permission probe runs one second after an unlock.
 */
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "core/appdelegate.h"
#include "core/appinfo.h"
#include "core/appstate.h"
#include "core/lockpanel.h"
#include "core/lockscreenlayer.h"
#include "core/overlayoff.h"
#include "core/player.h"
#include "core/settings.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "platform/sessionlock.h"
#include "platform/windowserver.h"
#include "ui/animation.h"
#include "visuals/beatmeter.h"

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

void AppDelegate::makeLockPanel() {
  // Only one panel is ever made; later calls keep the existing one.
  if (window_) return;
  auto* panel = new LockPanel(firstScreenFrame());
  window_ = panel;
  if (auto server = Platform::current().windowServer) server->setLevel(*panel, WindowLevel::screenSaver);
  panel->setIgnoresMouseEvents(true);
  panel->setContentView(makeContentView(Presentation::lock));
  lockLayer_ = std::make_unique<LockScreenLayer>(Platform::current().windowServer);
}

SceneContainer* AppDelegate::makeContentView(Presentation presentation) { return new SceneContainer(presentation); }

void AppDelegate::registerLockObservers() {
  if (auto lock = Platform::current().sessionLock) {
    connect(lock.get(), &SessionLock::locked, this, &AppDelegate::showLockOverlay);
    connect(lock.get(), &SessionLock::unlocked, this, &AppDelegate::hideLockOverlay);
  }
}

void AppDelegate::startLockPoll() {
  // Cancelling first keeps a second call from leaving two polls running.
  cancelTimer(lockPoll_);
  QPointer<AppDelegate> self(this);
  // The closure holds a QPointer, so a tick after the delegate is gone does nothing.
  lockPoll_ = scheduler_->every(kLockPollInterval, [self] {
    if (self) self->pollLockState();
  });
}

void AppDelegate::showLockOverlay() {
  cancelTimer(hideDesktopWork_);
  // A lock takes the wallpaper down at once, whether or not the overlay shows.
  hideDesktop(false);

  // A lock with no overlay still counts as locked, so the next unlock or poll takes the short path
  // in hideLockOverlay.
  if (overlayOffReason() || !window_) {
    lockedWithoutOverlay_ = true;
    return;
  }

  fitWindowsToScreen();
  // Opens expanded only while something plays and lockOpensFullScreen() allows it.
  state_.setExpanded(player_.isPlaying() && lockOpensFullScreen());
  state_.setShowSettings(false);
  state_.setUiVisible(true);
  state_.setPresentation(Presentation::lock);

  window_->orderFront();
  if (lockLayer_ && lockLayer_->moveToLockScreenSpace(*window_)) {
    state_.setOnLockScreen(true);
    ui::withAnimation(ui::Animation::spring(0.6, 0.85), [this] { state_.setActive(true); });
    updateActivity();
    return;
  }

  // When the panel cannot be moved to the lock screen space, overlayUnavailable is set, the panel
  // is taken down again, and the lock is handled as one without overlay.
  overlayUnavailable = true;
  window_->orderOut();
  state_.setPresentation(Presentation::none);
  lockedWithoutOverlay_ = true;
}

void AppDelegate::hideLockOverlay() {
  if (lockedWithoutOverlay_) {
    lockedWithoutOverlay_ = false;
    updateDesktopMode();
    return;
  }

  state_.setOnLockScreen(false);

  QPointer<AppDelegate> self(this);
  // The returned handle is dropped, but the scheduler keeps the timer until it fires, so neither
  // delay can be cancelled from here.
  scheduler_->after(kProbeAfterUnlockDelay, [self] {
    if (self) self->probeAudioAfterUnlock();
  });

  ui::withAnimation(ui::Animation::easeOut(0.25), [this] {
    state_.setActive(false);
    state_.setExpanded(false);
    state_.setShowSettings(false);
  });
  updateActivity();

  if (window_) window_->setIgnoresMouseEvents(true);

  scheduler_->after(kFinishHideDelay, [self] {
    if (self) self->finishHideLockOverlay();
  });
}

// A lock that came back within the delay keeps the panel.
void AppDelegate::finishHideLockOverlay() {
  // Example: an unlock and then a lock within 0.3 s sets active again through showLockOverlay, so
  // this returns and the panel stays.
  if (state_.active() || state_.presentation() != Presentation::lock) return;
  if (window_) window_->orderOut();
  state_.setPresentation(Presentation::none);
  updateDisplayAsleep();
  updateDesktopMode();
}

void AppDelegate::probeAudioAfterUnlock() {
  // Once the audio tap permission is recorded as granted, no probe runs.
  if (Platform::current().defaults->boolValue(keys::audioTapGranted)) return;
  if (permissionProbe)
    permissionProbe();
  else
    BeatMeter::shared().startPermissionProbe();
}

void AppDelegate::fitWindowsToScreen() {
  // With no screen, geometry is left as it is.
  if (QGuiApplication::screens().isEmpty()) return;
  const QRect frame = firstScreenFrame();
  if (window_) {
    window_->setGeometry(frame);
    window_->update();
  }
  if (desktopWindow_) {
    desktopWindow_->setGeometry(frame);
    desktopWindow_->update();
  }
}

// One query at a time: ticks that find one under way are skipped.
void AppDelegate::pollLockState() {
  if (lockCheckInFlight_) return;
  // Cleared only by applyLockState on the main thread, once the answer comes back.
  lockCheckInFlight_ = true;
  lockCheckQueue_->async(
      [self = QPointer<AppDelegate>(this), lock = Platform::current().sessionLock]() mutable {
        queryLockState(std::move(self), std::move(lock));
      });
}

void AppDelegate::queryLockState(QPointer<AppDelegate> self, std::shared_ptr<SessionLock> lock) {
  // No session lock to ask reads as unlocked.
  const bool locked = lock && lock->screenIsLocked();
  // The session lock reference is released on the worker before the answer is posted.
  lock.reset();
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // Posting to the application object runs the closure on the main thread, where the delegate and
  // its flags live.
  QMetaObject::invokeMethod(
      app,
      [self = std::move(self), locked] {
        if (self) self->applyLockState(locked);
      },
      Qt::QueuedConnection);
}

// Acts only where the flag and what is shown disagree.
void AppDelegate::applyLockState(bool locked) {
  lockCheckInFlight_ = false;
  if (locked) {
    // Locked while the overlay already shows, or while already marked locked without overlay,
    // changes nothing.
    if (state_.presentation() != Presentation::lock && !lockedWithoutOverlay_) showLockOverlay();
  } else {
    // Unlocked while showing the overlay, or while marked locked without one, runs the hide;
    // otherwise nothing changes.
    if (state_.presentation() == Presentation::lock || lockedWithoutOverlay_) hideLockOverlay();
  }
}

}  // namespace qo
