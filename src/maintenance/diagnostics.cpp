/*
 * Builds the diagnostics text of a problem report and turns it into a mailto draft.
 * gatherDiagnosticsFacts reads versions, system details and stored settings on the calling thread.
 * The asynchronous diagnosticsText then fills in the two automation states on a serial queue,
 * formats the text there, and posts it to the application object's thread for the callback.
 * openProblemReport passes that text through problemReportURL and mailDraftURL and hands the
 * result to the workspace.
 */
#include "maintenance/diagnostics.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "base/serialqueue.h"
#include "buildconfig.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "platform/systeminfo.h"
#include "platform/workspace.h"
#include "state/appinfo.h"
#include "state/overlayoff.h"
#include "state/powermonitor.h"
#include "state/settings.h"

namespace qo {

namespace {
QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

// The checks may each wait for a music app; they never hold up the main thread.
SerialQueue& checkQueue() {
  // Created on first use and never deleted; being serial, it runs the checks of one request at a
  // time.
  static SerialQueue* q = new SerialQueue("com.quorvane.orbel.diagnostics");
  return *q;
}
}  // namespace

// unknown, and any value not listed, falls through to "Unknown".
QString automationWord(AutomationState state) {
  switch (state) {
    case AutomationState::allowed:
      return QStringLiteral("Allowed");
    case AutomationState::denied:
      return QStringLiteral("Blocked");
    case AutomationState::notAsked:
      return QStringLiteral("Not asked yet");
    case AutomationState::appNotRunning:
      return QStringLiteral("App not open");
    case AutomationState::unknown:
      break;
  }
  return QStringLiteral("Unknown");
}

// An absent overlayOff reads "on"; a present one shows its reason in place of the state.
QString diagnosticsText(const DiagnosticsFacts& f) {
  const QStringList lines{
      f.displayName + QLatin1Char(' ') + f.version + QStringLiteral(" (") + f.build + QLatin1Char(')'),
      QStringLiteral("System: ") + f.system,
      QStringLiteral("Computer: ") + f.model + QStringLiteral(", ") + f.processor,
      QStringLiteral("Automation (Spotify): ") + automationWord(f.spotify),
      QStringLiteral("Automation (Music): ") + automationWord(f.music),
      QStringLiteral("Audio received: ") + (f.audioReceived ? QStringLiteral("yes") : QStringLiteral("not yet")),
      QStringLiteral("Lock screen overlay: ") + f.overlayOff.value_or(QStringLiteral("on")),
      QStringLiteral("Battery saver: ") + f.batterySaver + QStringLiteral(", Low Power Mode: ") + onOff(f.lowPowerMode),
      QStringLiteral("Lyrics: ") + onOff(f.lyrics) + QStringLiteral(", Wallpaper: ") + onOff(f.wallpaper),
  };
  return lines.join(QLatin1Char('\n'));
}

// Without system info, the system, model and processor stay "?". Without defaults, the audio,
// lyrics and wallpaper lines stay off and the battery saver stays "off", even in demo mode.
DiagnosticsFacts gatherDiagnosticsFacts(const Platform& platform, bool lowPowerMode, bool demo) {
  DiagnosticsFacts f;
  f.version = appVersion();
  f.build = appBuild();
  if (const auto& info = platform.systemInfo) {
    f.system = info->systemVersion();
    f.model = info->model();
    f.processor = info->processor();
  }
  f.overlayOff = overlayOffReason();
  f.lowPowerMode = lowPowerMode;
  if (const auto& d = platform.defaults) {
    f.audioReceived = d->boolValue(keys::audioTapGranted);
    f.batterySaver = d->stringValue(keys::batterySaver).value_or(QStringLiteral("off"));
    f.lyrics = demo || d->boolValue(keys::lyricsEnabled);
    f.wallpaper = d->boolValue(keys::desktopMode);
  }
  return f;
}

void diagnosticsText(std::function<void(const QString&)> done) {
  DiagnosticsFacts facts = gatherDiagnosticsFacts(Platform::current(), PowerMonitor::shared().lowPowerMode(), demoMode());
  // Captured by value, so the queued checks use this copy's running-app list and script host.
  const Platform platform = Platform::current();
  checkQueue().async([facts, platform, done = std::move(done)]() mutable {
    facts.spotify =
        checkAutomation(bundleIdentifier(Source::spotify), platform.runningApps.get(), platform.scriptHost.get());
    facts.music =
        checkAutomation(bundleIdentifier(Source::music), platform.runningApps.get(), platform.scriptHost.get());
    QObject* app = QCoreApplication::instance();
    // When the application object is gone, the text is dropped and done never runs.
    if (!app) return;
    // The text is formatted on the queue; invokeMethod with the application as context runs done
    // on that object's thread.
    QMetaObject::invokeMethod(app, [text = diagnosticsText(facts), done] { done(text); });
  });
}

QUrl mailDraftURL(const QString& address, const QString& subject, const QString& body) {
  // One plain address: no query, fragment or second recipient hiding inside it.
  static const QRegularExpression plain(QStringLiteral("\\A[^\\s@?#&,;:/<>\"]+@[^\\s@?#&,;:/<>\"]+\\z"));
  if (!plain.match(address).hasMatch()) return {};
  // Subject and body are fully percent-encoded, so a & or = inside them cannot start a new field;
  // a line feed becomes %0A.
  const QString query = QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)) +
                        QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
  // Only @ stays unencoded in the address.
  QUrl url(QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(address, "@")) +
               QLatin1Char('?') + query,
           QUrl::StrictMode);
  // A URL that StrictMode rejects comes back as an empty, invalid one.
  return url.isValid() ? url : QUrl();
}

QUrl problemReportURL(const QString& address, const QString& version, const QString& diagnostics) {
  // For version 1.2 the subject reads "Quorvane Orbel 1.2: problem report"; the body opens with
  // blank lines for the user's own words above the diagnostics.
  return mailDraftURL(address, QStringLiteral("Quorvane Orbel ") + version + QStringLiteral(": problem report"),
                      QStringLiteral("What happened?\n\n\n--- Diagnostic info (no song or personal data) ---\n") +
                          diagnostics);
}

void openProblemReport() {
  diagnosticsText([](const QString& text) {
    // Runs on the main thread once the text is ready; an invalid URL or a missing workspace opens
    // nothing.
    const QUrl url = problemReportURL(QStringLiteral(QO_SUPPORT_ADDRESS), appVersion(), text);
    const auto workspace = Platform::current().workspace;
    if (url.isValid() && workspace) workspace->open(url);
  });
}

}  // namespace qo
