/*
 * Runs the start-up housekeeping: single-instance locking, moving settings and files of older
 * bundle identifiers over, the install-location check, the first-run welcome, the login agent and
 * a notice for untested system versions. HousekeepingEnv gathers every outside dependency once,
 * and Housekeeping reaches settings, launch agents, alerts and folders only through it; these
 * include the settings store, the alert presenter, the XDG folders and the executable path. A
 * lazily built shared instance backs the free functions at the end, and installShared replaces it.
 * Each one-time alert stores and synchronises its flag before it appears.
 */
#include "maintenance/housekeeping.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <ctime>
#include <unistd.h>

#include "base/log.h"
#include "platform/defaults.h"
#include "platform/launchagents.h"
#include "platform/platform.h"
#include "platform/processes.h"
#include "platform/windowserver.h"
#include "state/appinfo.h"
#include "state/overlayoff.h"
#include "state/settings.h"
#include "ui/alertpresenter.h"

namespace qo {

namespace {

// An absolute folder from the environment, or the fallback under the home folder.
QString xdgFolder(const char* variable, const QString& fallbackUnderHome) {
  // An empty or relative value is ignored; with XDG_CACHE_HOME unset, the cache folder becomes
  // home + "/.cache".
  const QString v = qEnvironmentVariable(variable);
  if (!v.isEmpty() && QDir::isAbsolutePath(v)) return QDir::cleanPath(v);
  return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}

// exists() follows links, so the isSymLink test is what keeps a dangling link counted.
bool existsOrLink(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// Deletes base/parts... when it is there. A link anywhere below `base` is never
// followed: a link on the way stops here, a link at the end is removed itself.
void removeBelow(const QString& base, const QStringList& parts) {
  // Trace for base D and parts {id, "cookies"}: D/id being a link, missing or a plain file stops
  // everything. Then D/id/cookies is unlinked if it is a link, removed recursively if it is a
  // folder, or removed if it is a file.
  if (base.isEmpty() || !QDir::isAbsolutePath(base) || parts.isEmpty()) return;
  QString path = base;
  for (int i = 0; i < parts.size(); ++i) {
    path += QLatin1Char('/') + parts.at(i);
    const QFileInfo info(path);
    if (info.isSymLink()) {
      if (i + 1 == parts.size()) QFile::remove(path);
      return;
    }
    if (!info.exists()) return;
    if (i + 1 < parts.size() && !info.isDir()) return;
  }
  const QFileInfo info(path);
  if (info.isDir())
    QDir(path).removeRecursively();
  else
    QFile::remove(path);
}

void sleepMs(int ms) {
  // 1500 ms splits into 1 s and 500000000 ns; a signal can end the sleep early, since no remainder
  // is kept.
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  ::nanosleep(&ts, nullptr);
}

}  // namespace

const QStringList& legacyBundleIdentifiers() {
  static const QStringList ids = [] {
    QStringList out;
    for (const char* id : {"local.quorvane.orbel", "io.github.quorvane.orbel"})
      if (isValidIdentifier(QString::fromLatin1(id))) out << QString::fromLatin1(id);
    return out;
  }();
  return ids;
}

QString ownBundleIdentifier() { return QString::fromLatin1(Defaults::kAppDomain); }

// Empty means the place is fine. The disk-image prefixes are tested first, so a path under
// "/tmp/.mount_" reads as the disk image, not as a temporary location.
QString badInstallPlace(const QString& executablePath, const QString& tempFolder) {
  if (executablePath.isEmpty()) return {};
  const QString path = QDir::cleanPath(executablePath);
  // Removable media as udisks mounts them, and a mounted application image.
  for (const char* prefix : {"/media/", "/run/media/", "/tmp/.mount_"})
    if (path.startsWith(QLatin1String(prefix))) return QStringLiteral("the installer disk image");
  QStringList temporary{QStringLiteral("/tmp/"), QStringLiteral("/var/tmp/"), QStringLiteral("/dev/shm/")};
  if (!tempFolder.isEmpty() && QDir::isAbsolutePath(tempFolder)) {
    const QString t = QDir::cleanPath(tempFolder);
    // A TMPDIR of "/" is not added; TMPDIR=/scratch adds "/scratch/", so /scratch/x/orbel counts
    // as temporary.
    if (t != QLatin1String("/")) temporary << t + QLatin1Char('/');
  }
  for (const QString& prefix : temporary)
    if (path.startsWith(prefix)) return QStringLiteral("a temporary location");
  return {};
}

HousekeepingEnv HousekeepingEnv::fromProcess() {
  HousekeepingEnv env;
  const Platform& platform = Platform::current();
  env.defaults = platform.defaults;
  env.launchAgents = platform.launchAgents;
  env.alerts = std::make_shared<MessageBoxPresenter>();
  // The identifier comes from the settings store's domain when there is a store and the domain is
  // valid, otherwise from the built-in constant.
  env.ownIdentifier = env.defaults ? env.defaults->appDomain() : ownBundleIdentifier();
  if (!isValidIdentifier(env.ownIdentifier)) env.ownIdentifier = ownBundleIdentifier();
  env.legacyIdentifiers = legacyBundleIdentifiers();
  env.executablePath = ownExecutable();
  if (env.executablePath.isEmpty() && QCoreApplication::instance())
    env.executablePath = QCoreApplication::applicationFilePath();
  env.cacheFolder = xdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
  env.dataFolder = xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
  env.stateFolder = xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state"));
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // XDG_RUNTIME_DIR counts only when it is absolute and an existing folder; otherwise Qt's runtime
  // location is used.
  env.runtimeFolder = !runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()
                          ? QDir::cleanPath(runtime)
                          : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  env.tempFolder = qEnvironmentVariable("TMPDIR");
  env.applicationsFolder = QDir::homePath() + QStringLiteral("/Applications");
  env.systemMajor = systemMajorVersion();
  env.demo = demoMode();
  env.safe = safeMode();
  env.lockScreenAvailable = platform.windowServer && platform.windowServer->hasLockScreenSpace();
  env.openFolder = [](const QString& folder) {
    // The folder is created first, so a missing Applications folder exists before it is opened.
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  };
  return env;
}

Housekeeping::Housekeeping(HousekeepingEnv env) : env_(std::move(env)) {}

Housekeeping::~Housekeeping() { delete lockRetry_.data(); }

namespace {
std::unique_ptr<Housekeeping>& sharedSlot() {
  static std::unique_ptr<Housekeeping> h;
  return h;
}
}  // namespace

Housekeeping& Housekeeping::shared() {
  auto& h = sharedSlot();
  if (!h) h = std::make_unique<Housekeeping>(HousekeepingEnv::fromProcess());
  return *h;
}

void Housekeeping::installShared(std::unique_ptr<Housekeeping> housekeeping) {
  // Replaces and destroys any earlier instance, so references from earlier shared() calls must not
  // be used afterwards; a null argument lets the next shared() build a fresh one.
  sharedSlot() = std::move(housekeeping);
}

QString Housekeeping::lockPath(const QString& identifier) const {
  // Empty when there is no runtime folder or the identifier is invalid; otherwise, for example,
  // runtime + "/com.quorvane.orbel.lock".
  if (env_.runtimeFolder.isEmpty() || !isValidIdentifier(identifier)) return {};
  return env_.runtimeFolder + QLatin1Char('/') + identifier + QStringLiteral(".lock");
}

bool Housekeeping::holdsInstanceLock() const { return lock_ && lock_->held(); }

void Housekeeping::migrateLegacyIdentifiers() {
  for (const QString& legacy : env_.legacyIdentifiers) {
    // The own identifier is skipped, so migration never deletes the current settings or files.
    if (legacy == env_.ownIdentifier || !isValidIdentifier(legacy)) continue;

    if (env_.defaults) {
      if (const auto domain = env_.defaults->persistentDomain(legacy)) {
        // Values the user already has win; the audio permission is never taken over.
        for (auto it = domain->cbegin(); it != domain->cend(); ++it) {
          if (it.key() == keys::audioTapGranted || env_.defaults->object(it.key()).isValid()) continue;
          env_.defaults->set(it.key(), it.value());
        }
        // The legacy domain is removed after the copy, so a later run finds nothing left to
        // migrate.
        env_.defaults->removePersistentDomain(legacy);
      }
    }

    if (env_.launchAgents) {
      const QString old = env_.launchAgents->agentPath(legacy);
      // A dangling agent link counts as well; it is replaced by an agent for the own identifier.
      if (!old.isEmpty() && existsOrLink(old)) {
        env_.launchAgents->remove(legacy);
        // Who started at login with an earlier build keeps doing so.
        setLoginAgent(true);
      }
    }

    removeUserFiles(legacy);
  }
}

// The cache and state folders of the identifier go entirely. From the data folder only
// HTTPStorages and cookies go, then the folder itself through rmdir, which removes only an empty
// folder.
void Housekeeping::removeUserFiles(const QString& identifier) {
  if (!isValidIdentifier(identifier)) return;
  removeBelow(env_.cacheFolder, {identifier});
  removeBelow(env_.dataFolder, {identifier, QStringLiteral("HTTPStorages")});
  removeBelow(env_.dataFolder, {identifier, QStringLiteral("cookies")});
  removeBelow(env_.stateFolder, {identifier});
  // The data folder itself only when nothing else is left in it.
  if (!env_.dataFolder.isEmpty()) {
    const QString dir = env_.dataFolder + QLatin1Char('/') + identifier;
    const QFileInfo info(dir);
    if (info.isDir() && !info.isSymLink()) QDir().rmdir(dir);
  }
}

// Returns false only when another copy holds the own lock after the legacy copies were asked to
// end; demo mode always returns true.
bool Housekeeping::terminateOtherInstances() {
  const QString ownLock = lockPath(env_.ownIdentifier);
  if (!lock_) lock_ = std::make_unique<InstanceLock>(ownLock);
  const QString exe = env_.executablePath;

  if (env_.demo) {
    if (lock_->tryAcquire()) return true;
    bool signalled = false;
    if (const auto pid = lock_->holder()) {
      // The check handed to terminateProcess requires the process to run this same executable and
      // still hold the lock.
      signalled = terminateProcess(*pid, [&](pid_t p) { return isCopyOf(p, exe) && lock_->holder() == p; });
    }
    // A copy asked to quit is gone within about a second; take over its lock then.
    for (int waited = 0; signalled && waited < 2000 && !lock_->tryAcquire(); waited += 20) sleepMs(20);
    // The wait above lasts at most 100 rounds of 20 ms, and only after a signal was sent. Without
    // the lock, the demo copy goes on and retries once a second.
    if (!lock_->held()) retryInstanceLock();
    return true;
  }

  for (const QString& legacy : env_.legacyIdentifiers) {
    if (legacy == env_.ownIdentifier || !isValidIdentifier(legacy)) continue;
    const QString path = lockPath(legacy);
    // Copies under older identifiers are only signalled, not waited for; the check requires the
    // same user and that the process still holds that lock.
    if (const auto pid = lockFileHolder(path))
      terminateProcess(*pid, [&](pid_t p) { return isOwnUsers(p) && lockFileHolder(path) == p; });
  }

  if (lock_->tryAcquire()) return true;
  if (lock_->busy()) return false;
  // No usable runtime folder: better a second copy than none.
  systemLog(QStringLiteral("single-instance lock unavailable at %1").arg(ownLock));
  return true;
}

void Housekeeping::retryInstanceLock() {
  // The timer needs the application object as its parent, and at most one timer is made.
  if (!QCoreApplication::instance() || lockRetry_) return;
  lockRetry_ = new QTimer(QCoreApplication::instance());
  lockRetry_->setInterval(1000);
  QObject::connect(lockRetry_, &QTimer::timeout, lockRetry_, [this] {
    // The timer deletes itself once the lock is held, or when there is no lock to try.
    if (!lock_ || lock_->tryAcquire()) lockRetry_->deleteLater();
  });
  lockRetry_->start();
}

int Housekeeping::alert(const QString& message, const QString& informative, const QStringList& buttons) {
  // With no presenter the answer is 0, the first button, so callers act as if it were chosen.
  if (!env_.alerts) return 0;
  return env_.alerts->run(Alert{message, informative, buttons});
}

bool Housekeeping::checkInstallLocation() {
  const QString place = badInstallPlace(env_.executablePath, env_.tempFolder);
  if (!place.isEmpty()) {
    const int choice = alert(
        QStringLiteral("Move Quorvane Orbel to Applications first"),
        QStringLiteral("Quorvane Orbel is running from ") + place +
            QStringLiteral(". Drag Quorvane Orbel into your Applications folder, then open it from there so it can "
                           "start automatically and show on your lock screen."),
        {QStringLiteral("Show Applications Folder"), QStringLiteral("Quit")});
    if (choice == 0 && env_.openFolder) env_.openFolder(env_.applicationsFolder);
    // A bad place always returns false, whichever button was chosen; the first button also opens
    // the Applications folder.
    return false;
  }

  showWelcome();
  showUntestedOSNotice();

  if (!env_.defaults || env_.defaults->boolValue(keys::loginItemSetUp)) return true;
  // Marked (and on disk) before it shows, so a quit during the alert does not bring it back.
  env_.defaults->set(keys::loginItemSetUp, true);
  env_.defaults->synchronize();
  const int choice = alert(
      QStringLiteral("Open Quorvane Orbel when you log in?"),
      loginPromptText(env_.lockScreenAvailable),
      {QStringLiteral("Open at Login"), QStringLiteral("Not Now")});
  // The first button installs the login agent; any other answer leaves login untouched.
  if (choice == 0) setLoginAgent(true);
  return true;
}

QString loginPromptText(bool lockScreenAvailable) {
  return (lockScreenAvailable ? QStringLiteral("Quorvane Orbel can only show on your lock screen while it's running.")
                              : QStringLiteral("Quorvane Orbel can only show the music on your desktop while it's running.")) +
         QStringLiteral(" If you choose Open at Login, it starts when you log in (and restarts if it ever crashes). You "
                        "can change this any time by right-clicking Quorvane Orbel's icon in your system tray.");
}

QString welcomeText(bool lockScreenAvailable) {
  // No permission prompts on Linux: the player's controls and its audio need none.
  const QString uses = QString::fromUtf8(
      "\n\nIt uses two things, and nothing else:\n\n\u2022 Control Spotify or Music: to show what's playing and run "
      "the play controls.\n\u2022 The music's audio: to make the visuals move with the music. It only listens to "
      "Spotify or Music, and nothing is ever recorded or saved.\n\nNo accounts, no analytics, no tracking. Look for "
      "the five-bar icon in your system tray.");
  if (lockScreenAvailable)
    return QStringLiteral(
               "Lock your computer while music plays and your lock screen becomes a music visualiser: big album art, "
               "a orbel that pulses to the beat, and the album's colours. It can also run as a live wallpaper.") +
           uses;
  return QStringLiteral(
             "Play music and your desktop becomes a music visualiser behind your windows: big album art, a orbel "
             "that pulses to the beat, and the album's colours. You can turn it off in Settings \u2192 Wallpaper.") +
         uses;
}

void Housekeeping::showWelcome() {
  // Shown at most once: the flag is set and synchronised before the alert appears.
  if (!env_.defaults || env_.defaults->boolValue(keys::welcomeShown)) return;
  env_.defaults->set(keys::welcomeShown, true);
  env_.defaults->synchronize();
  alert(QStringLiteral("Welcome to Quorvane Orbel"), welcomeText(env_.lockScreenAvailable),
        {QStringLiteral("Get Started")});
}

void Housekeeping::showUntestedOSNotice() {
  const int major = env_.systemMajor;
  // Skipped without defaults, below kFirstUntestedMacOSMajor, when env_.safe is set, or when the
  // user allowed untested versions or disabled the overlay.
  if (!env_.defaults || major < kFirstUntestedMacOSMajor || env_.safe) return;
  if (env_.defaults->boolValue(keys::allowUntestedMacOS) || env_.defaults->boolValue(keys::lockOverlayDisabled))
    return;
  // Shown once per major version: a stored number equal to the current one skips it, and a new
  // major version shows it again.
  if (env_.defaults->integerValue(keys::untestedOSNoted) == major) return;
  env_.defaults->set(keys::untestedOSNoted, major);
  env_.defaults->synchronize();
  alert(QStringLiteral("Lock screen overlay paused on macOS ") + QString::number(major),
        QStringLiteral("Quorvane Orbel hasn't been tested on this version of macOS yet, so it won't draw on the lock "
                       "screen until an update says it's safe. The live wallpaper still works."),
        {});
}

void Housekeeping::setLoginAgent(bool on) {
  if (!env_.launchAgents) return;
  if (on) {
    if (env_.executablePath.isEmpty()) return;
    if (!env_.launchAgents->install(env_.ownIdentifier, env_.executablePath))
      systemLog(QStringLiteral("login agent could not be written"));
  } else {
    env_.launchAgents->remove(env_.ownIdentifier);
  }
}

QString Housekeeping::loginAgentPath() const {
  return env_.launchAgents ? env_.launchAgents->agentPath(env_.ownIdentifier) : QString();
}

void migrateLegacyIdentifiers() { Housekeeping::shared().migrateLegacyIdentifiers(); }
bool terminateOtherInstances() { return Housekeeping::shared().terminateOtherInstances(); }
bool checkInstallLocation() { return Housekeeping::shared().checkInstallLocation(); }
void showWelcome() { Housekeeping::shared().showWelcome(); }
void showUntestedOSNotice() { Housekeeping::shared().showUntestedOSNotice(); }
void setLoginAgent(bool on) { Housekeeping::shared().setLoginAgent(on); }
// Returns the agent's file path as text, as loginAgentPath gives it.
QString loginAgentURL() { return Housekeeping::shared().loginAgentPath(); }

}  // namespace qo
