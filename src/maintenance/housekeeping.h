#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace qo {

class AlertPresenter;
class Defaults;
class InstanceLock;
class LaunchAgents;

// The identifiers of earlier builds: first the local one of the earliest builds, then
// the reverse-DNS one of the published builds. The uninstaller uses the same list.
const QStringList& legacyBundleIdentifiers();
// The application's own identifier.
QString ownBundleIdentifier();

// Where an executable may not run from, and the words the location alert uses for
// it: "the installer disk image" for removable media and mounted images, "a temporary
// location" for temporary folders; empty for a good place.
QString badInstallPlace(const QString& executablePath, const QString& tempFolder = QString());

// The welcome's informative text: it tells where the music shows.
QString welcomeText(bool lockScreenAvailable);
// The login prompt's informative text: where the music shows while the app runs.
QString loginPromptText(bool lockScreenAvailable);

// What the launch housekeeping works on. The process's own comes from the installed
// platform and the environment; tests build theirs in a temporary folder.
struct HousekeepingEnv {
  std::shared_ptr<Defaults> defaults;
  std::shared_ptr<LaunchAgents> launchAgents;
  std::shared_ptr<AlertPresenter> alerts;
  QString ownIdentifier;
  QStringList legacyIdentifiers;
  QString executablePath;  // empty when unknown
  QString cacheFolder;     // $XDG_CACHE_HOME
  QString dataFolder;      // $XDG_DATA_HOME
  QString stateFolder;     // $XDG_STATE_HOME
  QString runtimeFolder;   // $XDG_RUNTIME_DIR, where the instance locks live
  QString tempFolder;      // $TMPDIR
  QString applicationsFolder;
  int systemMajor = 0;  // of the system the untested-version notice is about
  bool demo = false;
  bool safe = false;
  bool lockScreenAvailable = false;  // whether the lock-screen overlay can ever show
  std::function<void(const QString& folder)> openFolder;

  static HousekeepingEnv fromProcess();
};

// The steps that run once at launch around the start-up: taking over what earlier
// builds left, the single-instance rule, the install-location gate with the first-run,
// untested-system and login alerts, and the login agent.
class Housekeeping {
 public:
  explicit Housekeeping(HousekeepingEnv env);
  ~Housekeeping();
  static Housekeeping& shared();
  // Replaces the process's instance; tests that run the start-up hand one with their
  // own alert presenter and folders, so no real alert shows.
  static void installShared(std::unique_ptr<Housekeeping> housekeeping);

  void migrateLegacyIdentifiers();
  bool terminateOtherInstances();
  bool checkInstallLocation();
  void showWelcome();
  void showUntestedOSNotice();
  void setLoginAgent(bool on);
  QString loginAgentPath() const;

  // The lock file of an identifier under the runtime folder.
  QString lockPath(const QString& identifier) const;
  bool holdsInstanceLock() const;

  // Deletes what an identifier leaves per user: its cache, HTTP storage, cookies and
  // saved state. Links are removed, never followed; a missing item is no error.
  void removeUserFiles(const QString& identifier);

  const HousekeepingEnv& env() const { return env_; }

 private:
  int alert(const QString& message, const QString& informative, const QStringList& buttons);
  void retryInstanceLock();

  HousekeepingEnv env_;
  std::unique_ptr<InstanceLock> lock_;
  QPointer<QTimer> lockRetry_;
};

// The process's housekeeping, as the entry point, the delegate and the menu call it.
void migrateLegacyIdentifiers();
bool terminateOtherInstances();
bool checkInstallLocation();
void showWelcome();
void showUntestedOSNotice();
void setLoginAgent(bool on);
// The login agent's file; the menu shows "Open at Login" checked while it exists.
QString loginAgentURL();

}  // namespace qo
