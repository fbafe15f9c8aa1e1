#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "base/scheduler.h"

class QNetworkReply;

namespace qo {

class AlertPresenter;
class CodeSignature;
class Defaults;
class LaunchAgents;
class SerialQueue;
class Workspace;
class UpdateInstall;

namespace keys {
inline const QString updateLastChecked = QStringLiteral("updateLastChecked");
inline const QString skippedUpdate = QStringLiteral("skippedUpdate");
}  // namespace keys

// Dotted versions: whole numbers (an optional sign, digits, within 64 bits) between
// full stops; none when any piece is not one.
std::optional<QList<qint64>> parseVersion(const QString& text);
// Whether `candidate` is newer than `current`, the shorter padded with zeros; false when
// either is unreadable.
bool isNewer(const QString& candidate, const QString& current);
// Whether the running system is at least a minimum macOS version. Linux is never the
// system such a minimum speaks of, so it is always met here.
bool isSystemAtLeast(const QString& minimum);

// Sends an update request (a GET with the updater's User-Agent on the shared session)
// whose redirects may lead only to `scheme` on `host`; any other ends it. Qt buffers
// at most `readBufferBytes` of the answer ahead of the reader.
QNetworkReply* sendUpdateRequest(const QUrl& url, int timeoutMs, qint64 readBufferBytes, const QString& scheme,
                                 const QString& host);

// What the updater works with. The process's own comes from the platform and the
// build settings; tests hand their own server, folders and doubles.
struct UpdaterEnv {
  std::shared_ptr<Defaults> defaults;
  std::shared_ptr<AlertPresenter> alerts;
  std::shared_ptr<Workspace> workspace;        // the platform's, at the time of use, when empty
  std::shared_ptr<LaunchAgents> launchAgents;  // runs the swap after the quit
  std::shared_ptr<CodeSignature> codeSignature;
  QUrl site;                                   // the maker's web site: its manifest and its host
  QString supportAddress;
  QString secureScheme = QStringLiteral("https");  // the only scheme of a download
  QString identifier;                          // the bundle identifier an update must carry
  QString currentVersion;                      // "?" when unknown
  QString executablePath;                      // the running executable; its folder is the bundle
  QString lockPath;                            // the single-instance lock the swap waits on
  QString tempFolder;                          // never an install place
  qint64 pid = 0;
  qint64 maxDownloadBytes = qint64(1) << 30;   // when the manifest gives no size
  int manifestTimeoutMs = 15000;
  int downloadTimeoutMs = 60000;
  double quitDelay = 0.4;
  bool demo = false;
  Scheduler* scheduler = nullptr;              // the main event loop when empty
  std::function<bool()> onLockScreen;
  std::function<void()> quit;                  // the normal quit path

  static UpdaterEnv fromProcess();
};

// Checks the maker's manifest for a newer build, offers it, and installs an accepted
// one. Main thread; only hashing, checking and unpacking run on a queue of its own.
class Updater : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  enum class UpdateError { bad, signature, notWritable, mount };

  struct Manifest {
    QString version;
    QString url;
    QString sha256;
    std::optional<qint64> size;
    std::optional<QString> minMacOS;
    std::optional<QString> notes;
    std::optional<QString> ed25519;  // base64 signature of the update statement
  };

  // Manifests of this size or more are refused while they are read.
  static constexpr qint64 kMaxManifestBytes = 20000;

  explicit Updater(UpdaterEnv env, QObject* parent = nullptr);
  ~Updater() override;
  static Updater& shared();

  QString status() const { return status_; }
  bool busy() const { return busy_; }
  // The date of the last check whose manifest passed validation.
  static std::optional<QDateTime> lastChecked();
  static std::optional<QDateTime> lastChecked(const Defaults& defaults);

  // One automatic check 10 s after launch; nothing in demo mode.
  void scheduleLaunchCheck();
  void runLaunchCheck();
  // Returns at once; the outcome ends in status, busy and, when the user asked, an alert.
  void check(bool userInitiated);

  // The manifest's JSON, decoded and validated but for the answer's status and size.
  std::optional<Manifest> decodeManifest(const QByteArray& body) const;
  // Fetches and validates the manifest; `done` gets none on any failure.
  void fetchManifest(std::function<void(std::optional<Manifest>)> done);
  // Shows the offer and carries out the answer; `done` runs when it has finished.
  void promptInstall(const Manifest& manifest, bool userInitiated, std::function<void()> done);
  // Downloads, verifies and stages the update, then hands it to the swap job and quits;
  // `done` runs only when the install failed.
  void installUpdate(const Manifest& manifest, std::function<void()> done);
  void showInstallFailure(const QString& informativeText);

  const UpdaterEnv& env() const { return env_; }
  QString siteText() const;
  // Whether the running copy can replace itself: it runs from a bundle of our
  // identifier, not from a temporary or removable place, in folders the user can write.
  bool canUpdateInPlace() const;
  // The queue of the digest, signature and unpacking work.
  SerialQueue& workQueue();
  // The install in progress (tests look at its window).
  UpdateInstall* currentInstall() const;

 signals:
  void statusChanged(const QString& status);
  void busyChanged(bool busy);

 private:
  friend class UpdateInstall;
  void setStatus(const QString& status);
  void setBusy(bool busy);
  int alert(const QString& message, const QString& informative, const QStringList& buttons = {});
  void afterManifest(bool userInitiated, std::optional<Manifest> manifest);
  void finishCheck();
  Scheduler& scheduler() const;

  UpdaterEnv env_;
  QString status_;
  bool busy_ = false;
  TimerHandle launchCheck_;
  QPointer<QNetworkReply> manifestReply_;
  QPointer<QObject> install_;  // an UpdateInstall
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace qo
