#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "nowplaying/permissionstatus.h"

namespace qo {

struct Platform;

// What the diagnostics text says. No song and no personal data.
struct DiagnosticsFacts {
  QString displayName = QStringLiteral("Quorvane Orbel");
  QString version = QStringLiteral("?");
  QString build = QStringLiteral("?");
  QString system = QStringLiteral("?");
  QString model = QStringLiteral("?");
  QString processor = QStringLiteral("?");
  AutomationState spotify = AutomationState::unknown;
  AutomationState music = AutomationState::unknown;
  bool audioReceived = false;
  std::optional<QString> overlayOff;  // why the lock-screen overlay is off
  QString batterySaver = QStringLiteral("off");  // the setting's stored text
  bool lowPowerMode = false;
  bool lyrics = false;
  bool wallpaper = false;
};

// The word for an automation state.
QString automationWord(AutomationState state);

// The nine lines, joined by line feeds, without one at the end.
QString diagnosticsText(const DiagnosticsFacts& facts);

// Everything but the automation states, from the platform's settings and system
// files. Main thread; waits on nothing.
DiagnosticsFacts gatherDiagnosticsFacts(const Platform& platform, bool lowPowerMode, bool demo);

// The text of the process. The automation checks wait on the music apps, so they run
// off the main thread; `done` receives the text on the main thread, after at most
// twice kAutomationProbeMs.
void diagnosticsText(std::function<void(const QString&)> done);

// A mailto: address with its subject and body, each encoded as a query value; an
// invalid URL when `address` forms no mail address.
QUrl mailDraftURL(const QString& address, const QString& subject, const QString& body);

// The problem report to `address` with `diagnostics` in its body.
QUrl problemReportURL(const QString& address, const QString& version, const QString& diagnostics);

// Opens the problem report of the process as a new mail message, once its
// diagnostics text is ready. Main thread.
void openProblemReport();

}  // namespace qo
