/*
 * Turns the platform's answer codes about controlling a music app into AutomationState values,
 * keeps the latest state of both apps for the settings panel, and shows an explanatory alert when
 * control of an app is blocked. PermissionStatus runs its injected check for both apps on its own
 * serial queue and hands the pair back to its thread through one queued call. There, publish emits
 * willChange once, then a signal for each app whose state actually moved. AutomationBlockedAlert
 * remembers the sources it has alerted for, so each app gets at most one alert per alert object.
 */
#include "nowplaying/permissionstatus.h"

#include <QCoreApplication>
#include <QPointer>

#include "base/serialqueue.h"
#include "platform/platform.h"
#include "platform/runningapps.h"
#include "platform/scripthost.h"
#include "state/appstate.h"
#include "ui/alertpresenter.h"

namespace qo {

// Zero is the only success code; any code not listed, including other failures of the query, maps
// to unknown.
AutomationState automationStateForCode(int code) {
  switch (code) {
    case 0:
      return AutomationState::allowed;
    case ScriptHost::errAutomationRefused:
      return AutomationState::denied;
    case -1744:  // the system would ask the user first
      return AutomationState::notAsked;
    case ScriptHost::errAppNotRunning:
      return AutomationState::appNotRunning;
    default:
      return AutomationState::unknown;
  }
}

AutomationState checkAutomation(const QString& bundleId, RunningApps* apps, ScriptHost* host) {
  // A null RunningApps reads as not running, so the probe, which can wait up to
  // kAutomationProbeMs, is only made for a running app; a null host gives unknown instead.
  if (!apps || !apps->isRunning(bundleId)) return AutomationState::appNotRunning;
  if (!host) return AutomationState::unknown;
  return automationStateForCode(host->permissionToControl(bundleId, kAutomationProbeMs));
}

AutomationState checkAutomation(const QString& bundleId) {
  const Platform& p = Platform::current();
  return checkAutomation(bundleId, p.runningApps.get(), p.scriptHost.get());
}

// ---- PermissionStatus ------------------------------------------------------------

PermissionStatus::PermissionStatus(Check check, QObject* parent)
    : QObject(parent),
      check_(std::move(check)),
      queue_(std::make_unique<SerialQueue>("com.quorvane.orbel.permissions")) {}

PermissionStatus::~PermissionStatus() {
  // Joins a check under way, so its publication never reaches a dead object.
  queue_.reset();
}

PermissionStatus& PermissionStatus::shared() {
  // Allocated once and never deleted, so the shared instance's queue is never joined at exit; its
  // check asks the process's platform.
  static PermissionStatus* status = new PermissionStatus([](const QString& id) { return checkAutomation(id); });
  return *status;
}

void PermissionStatus::refresh() {
  // The check is copied into the task, so the worker thread calls its own copy instead of reading
  // check_ across threads.
  Check check = check_;
  queue_->async([this, check] {
    const AutomationState spotify = check(bundleIdentifier(Source::spotify));
    const AutomationState music = check(bundleIdentifier(Source::music));
    // Both results travel in one queued call to the object's thread, so listeners never see one
    // app updated without the other.
    QMetaObject::invokeMethod(this, [this, spotify, music] { publish(spotify, music); }, Qt::QueuedConnection);
  });
}

void PermissionStatus::publish(AutomationState spotify, AutomationState music) {
  // Example: spotify goes from unknown to allowed while music stays unknown, giving willChange,
  // then spotifyChanged(allowed), and no musicChanged.
  if (spotify == spotify_ && music == music_) return;
  emit willChange();
  const bool spotifyMoved = spotify != spotify_;
  const bool musicMoved = music != music_;
  spotify_ = spotify;
  music_ = music;
  if (spotifyMoved) emit spotifyChanged(spotify_);
  if (musicMoved) emit musicChanged(music_);
}

void openPrivacyPane(const QString&) {
  // The address would be x-apple.systempreferences:com.apple.preference.security?<anchor>;
  // no Linux desktop opens it, and none has an equivalent pane.
}

// ---- The blocked alert -------------------------------------------------------------

namespace {
QString appName(Source s) { return s == Source::music ? QStringLiteral("Music") : QStringLiteral("Spotify"); }
}  // namespace

AutomationBlockedAlert::AutomationBlockedAlert(AppState& state, std::shared_ptr<AlertPresenter> alerts)
    : state_(state), alerts_(std::move(alerts)) {}

AutomationBlockedAlert& AutomationBlockedAlert::shared() {
  static AutomationBlockedAlert* alert =
      new AutomationBlockedAlert(AppState::shared(), std::make_shared<MessageBoxPresenter>());
  return *alert;
}

QString AutomationBlockedAlert::messageText(Source source) {
  return QStringLiteral("Quorvane Orbel can't see what ") + appName(source) + QStringLiteral(" is playing");
}

QString AutomationBlockedAlert::informativeText(Source source) {
  const QString a = appName(source);
  return QStringLiteral("Your system is blocking Quorvane Orbel from ") + a +
         QStringLiteral(". To show the song, lyrics and controls, allow Quorvane Orbel to use ") + a +
         QStringLiteral("'s media controls (MPRIS) on the session bus in your system's security or sandbox "
                        "settings. Then quit and reopen Quorvane Orbel.");
}

void AutomationBlockedAlert::show(Source source) {
  if (alerted_.count(source)) return;
  // Not counted: the alert can come once the screen is unlocked.
  if (state_.onLockScreen()) return;
  // The source is recorded before the presenter check, so even without a presenter each app's one
  // alert is used up.
  alerted_.insert(source);
  if (!alerts_) return;
  // No settings pane to open on Linux, so the alert only explains.
  alerts_->run(Alert{messageText(source), informativeText(source), {QStringLiteral("OK")}});
}

// Going through the shared alert means repeated blocked readings from the player alert once per
// app for the whole process.
void showAutomationBlocked(Source source) { AutomationBlockedAlert::shared().show(source); }

}  // namespace qo
