#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qo {

class Housekeeping;
class Workspace;

// What the uninstaller works on. The process's own comes from the housekeeping (its
// folders, defaults, login agents and alerts) and the platform; tests hand their own.
struct UninstallerEnv {
  Housekeeping* housekeeping = nullptr;
  std::shared_ptr<Workspace> workspace;  // the platform's, at the time of use, when empty
  QString executablePath;            // its folder is the bundle when it holds our bundle.json
  QStringList applicationsFolders;   // a bundle inside one of these goes to the trash
  std::function<void()> restoreTint;
  std::function<void()> stopAudio;   // waits at most 1 s
  std::function<void()> exit;        // ends the process with status 0, without the quit path

  static UninstallerEnv fromProcess();
};

// Removes the application and what it leaves per user, after asking.
class Uninstaller {
 public:
  explicit Uninstaller(UninstallerEnv env);
  static Uninstaller& shared();

  // Returns only when the user cancels; otherwise ends the process.
  void run();

  // The bundle folder, or the executable itself when it lies outside a bundle.
  QString bundlePath() const;
  bool inApplicationsFolder(const QString& path) const;

 private:
  UninstallerEnv env_;
};

// The menu's "Uninstall Quorvane Orbel…".
void uninstallApp();

}  // namespace qo
