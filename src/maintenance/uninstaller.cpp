/*
 * Asks the user to confirm, then removes the application's traces in a fixed order. The icon tint,
 * login agent and audio go first, then each identifier's user files, legacy agents and settings
 * domains, then the settings folder, and last the bundle goes to the trash or is revealed.
 * UninstallerEnv collects the housekeeping, workspace and process hooks so tests can replace them.
 * fromProcess fills it from the shared housekeeping and the platform.
 */
#include "maintenance/uninstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

#include "audio/beatmeter.h"
#include "maintenance/housekeeping.h"
#include "maintenance/updatebundle.h"
#include "platform/defaults.h"
#include "platform/launchagents.h"
#include "platform/platform.h"
#include "platform/workspace.h"
#include "state/icontint.h"
#include "state/settings.h"
#include "ui/alertpresenter.h"

namespace qo {

UninstallerEnv UninstallerEnv::fromProcess() {
  UninstallerEnv env;
  env.housekeeping = &Housekeeping::shared();
  env.executablePath = env.housekeeping->env().executablePath;
  // A bundle counts as installed when it lies under the housekeeping's applications folder or
  // under /opt.
  env.applicationsFolders = {env.housekeeping->env().applicationsFolder, QStringLiteral("/opt")};
  env.restoreTint = [] { IconTinter::shared().restore(); };
  env.stopAudio = [] { BeatMeter::shared().shutdown(); };
  env.exit = [] {
    // The workspace finishes a reveal it has under way when its last owner lets it go.
    Platform::current().workspace.reset();
    std::fflush(nullptr);
    ::_exit(0);
  };
  return env;
}

Uninstaller::Uninstaller(UninstallerEnv env) : env_(std::move(env)) {}

Uninstaller& Uninstaller::shared() {
  static Uninstaller* u = new Uninstaller(UninstallerEnv::fromProcess());
  return *u;
}

QString Uninstaller::bundlePath() const {
  if (env_.executablePath.isEmpty()) return {};
  const QString folder = QFileInfo(env_.executablePath).absolutePath();
  const auto info = readBundleInfo(folder);
  const QString own = env_.housekeeping ? env_.housekeeping->env().ownIdentifier : QString();
  // The folder is the bundle only when its bundle info names this app's own identifier. A binary
  // with no such file beside it yields its own path.
  return info && info->identifier == own ? folder : env_.executablePath;
}

bool Uninstaller::inApplicationsFolder(const QString& path) const {
  const QString clean = QDir::cleanPath(path);
  for (const QString& folder : env_.applicationsFolders)
    if (!folder.isEmpty() && clean.startsWith(QDir::cleanPath(folder) + QLatin1Char('/'))) return true;
  return false;
}

void Uninstaller::run() {
  if (!env_.housekeeping) return;
  Housekeeping& housekeeping = *env_.housekeeping;
  const HousekeepingEnv& hk = housekeeping.env();
  // Without an alert presenter every alert answers 1, which the confirmation reads as Cancel, so
  // nothing is removed.
  auto alert = [&](Alert a) { return hk.alerts ? hk.alerts->run(a) : 1; };

  Alert confirm{QStringLiteral("Uninstall Quorvane Orbel?"),
                QStringLiteral("This puts your icon tint back, stops Quorvane Orbel opening at login, deletes Quorvane "
                               "Orbel's settings and caches, and moves Quorvane Orbel to the Bin."),
                {QStringLiteral("Uninstall"), QStringLiteral("Cancel")}};
  confirm.warning = true;
  if (alert(confirm) != 0) return;

  if (hk.defaults) hk.defaults->set(keys::iconTint, false);
  if (env_.restoreTint) env_.restoreTint();
  housekeeping.setLoginAgent(false);
  if (env_.stopAudio) env_.stopAudio();

  // The own identifier comes first and duplicates are skipped, so each identifier is cleaned once.
  // The own login agent was already removed by setLoginAgent(false), so only legacy agents are
  // removed in this loop.
  QStringList identifiers{hk.ownIdentifier};
  for (const QString& legacy : hk.legacyIdentifiers)
    if (!identifiers.contains(legacy)) identifiers << legacy;
  for (const QString& id : identifiers) {
    housekeeping.removeUserFiles(id);
    if (hk.launchAgents && id != hk.ownIdentifier) hk.launchAgents->remove(id);
    if (hk.defaults) hk.defaults->removePersistentDomain(id);
  }
  if (hk.defaults) {
    hk.defaults->synchronize();
    // Whatever still runs until the exit must not bring the settings file back.
    hk.defaults->stopWriting();
    // rmdir removes only an empty folder, so the settings folder goes only when nothing else is
    // left in it.
    if (!hk.defaults->folder().isEmpty()) QDir().rmdir(hk.defaults->folder());
  }

  auto workspace = env_.workspace ? env_.workspace : Platform::current().workspace;
  const QString bundle = bundlePath();
  bool moved = false;
  // Only a real bundle folder, not the bare executable, inside an applications folder is moved. In
  // every other case the user is shown it to drag away.
  if (!bundle.isEmpty() && bundle != env_.executablePath && inApplicationsFolder(bundle) && workspace)
    moved = workspace->moveToTrash(bundle).has_value();

  alert(Alert{QStringLiteral("Quorvane Orbel has been removed"),
              moved ? QStringLiteral("Quorvane Orbel is in the Bin. Thanks for trying it.")
                    : QStringLiteral("Quorvane Orbel's settings and login item are gone. Drag the Quorvane Orbel "
                                     "folder to the Bin to finish."),
              {}});
  if (!moved && !bundle.isEmpty() && workspace) workspace->reveal(bundle);
  // Dropping this copy leaves the platform's pointer as the last owner, and the exit hook resets
  // that pointer so a pending reveal completes.
  workspace.reset();
  if (env_.exit) env_.exit();
}

void uninstallApp() { Uninstaller::shared().run(); }

}  // namespace qo
