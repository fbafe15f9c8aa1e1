#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <set>

#include "nowplaying/player.h"

namespace qo {

class AlertPresenter;
class AppState;
class RunningApps;
class ScriptHost;
class SerialQueue;

// What the system says about this application controlling a music app.
enum class AutomationState {
  allowed,        // the app may be controlled
  denied,         // the system refuses the control
  notAsked,       // the system would ask the user first (never on Linux)
  appNotRunning,  // no running instance, so the system cannot tell
  unknown,        // any other answer; also the value before the first check
};

// How long the permission check waits for a music app's answer.
inline constexpr int kAutomationProbeMs = 500;

// The state for an answer code of the system's permission query.
AutomationState automationStateForCode(int code);

// Checks, without asking the user, whether the app of `bundleId` may be controlled.
// It waits for the app's answer (at most kAutomationProbeMs), so never call it on the
// main thread. Either facility missing reads as not running.
AutomationState checkAutomation(const QString& bundleId, RunningApps* apps, ScriptHost* host);
// The same on the process's platform.
AutomationState checkAutomation(const QString& bundleId);

// The automation state of both music apps, as the settings panel shows it. Main thread.
class PermissionStatus : public QObject {
  Q_OBJECT
  Q_PROPERTY(AutomationState spotify READ spotify NOTIFY spotifyChanged)
  Q_PROPERTY(AutomationState music READ music NOTIFY musicChanged)

 public:
  using Check = std::function<AutomationState(const QString& bundleId)>;

  explicit PermissionStatus(Check check, QObject* parent = nullptr);
  ~PermissionStatus() override;
  static PermissionStatus& shared();

  AutomationState spotify() const { return spotify_; }
  AutomationState music() const { return music_; }

  // Checks both apps in the background, then publishes both results together.
  void refresh();

 signals:
  void willChange();
  void spotifyChanged(AutomationState);
  void musicChanged(AutomationState);

 private:
  void publish(AutomationState spotify, AutomationState music);

  Check check_;
  AutomationState spotify_ = AutomationState::unknown;
  AutomationState music_ = AutomationState::unknown;
  std::unique_ptr<SerialQueue> queue_;
};

// Opens the system's privacy settings at `anchor` ("Privacy_Automation",
// "Privacy_ScreenCapture"). Linux has no such settings pane: nothing opens.
void openPrivacyPane(const QString& anchor);

// The alert shown once per music app and run when the system blocks its status
// readings. Main thread.
class AutomationBlockedAlert {
 public:
  AutomationBlockedAlert(AppState& state, std::shared_ptr<AlertPresenter> alerts);
  static AutomationBlockedAlert& shared();

  void show(Source source);
  const std::set<Source>& alertedSources() const { return alerted_; }

  static QString messageText(Source source);
  static QString informativeText(Source source);

 private:
  AppState& state_;
  std::shared_ptr<AlertPresenter> alerts_;
  std::set<Source> alerted_;
};

// The process's alert, for the player's blocked readings.
void showAutomationBlocked(Source source);

}  // namespace qo
