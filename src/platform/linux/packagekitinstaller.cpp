/*
 * Each install request becomes a Job that deletes itself when done and is a child of the
 * installer. The job opens private session and system bus connections on a detached thread, then
 * hands them to the main thread through a queued call. There it tries the session helper's
 * InstallPackageNames. When the helper is missing, it goes to the system daemon and runs one
 * transaction to Resolve the name and a second to install the id it found. Every D-Bus reply
 * passes through await(), which drops it once the job is done, and finish() is the one place that
 * reports and schedules deletion.
 */
#include "platform/linux/packagekitinstaller.h"

#include <QCoreApplication>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <thread>

namespace qo {

namespace {

const QString kService = QStringLiteral("org.freedesktop.PackageKit");
const QString kPath = QStringLiteral("/org/freedesktop/PackageKit");
const QString kDaemon = QStringLiteral("org.freedesktop.PackageKit");
const QString kModify2 = QStringLiteral("org.freedesktop.PackageKit.Modify2");
const QString kTransaction = QStringLiteral("org.freedesktop.PackageKit.Transaction");

constexpr quint64 kFilterNotInstalled = quint64(1) << 3;
constexpr quint64 kFlagOnlyTrusted = quint64(1) << 1;
constexpr uint kExitSuccess = 1;

// Errors that mean nobody on the session bus offers the helper.
bool helperMissing(const QString& error) {
  // Any of these errors sends trySession() on to the system daemon; any other error, a refusal by
  // the user included, fails the job.
  return error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
         error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
         error == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
         error == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
         error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
         error == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
}

}  // namespace

// One install, from connecting to the buses to the end; deletes itself when done.
class PackageKitInstaller::Job final : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  Job(const Options& options, QString package, std::function<void(bool)> done, QObject* parent)
      : QObject(parent), options_(options), package_(std::move(package)), done_(std::move(done)) {}

  void start() {
    // The deadline starts before connecting, so slow bus greetings count against installTimeoutMs;
    // once it fires, finish(false) turns every later reply into a no-op.
    QTimer::singleShot(options_.installTimeoutMs, this, [this] { finish(false); });
    // connectToBus returns an existing connection when the name is taken, so a process-wide
    // counter keeps each job's names apart: the fourth job opens ...-session-3 and ...-system-3.
    static std::atomic<int> counter{0};
    const int n = counter++;
    const QString sessionName = QStringLiteral("quorvane-orbel-pk-session-%1").arg(n);
    const QString systemName = QStringLiteral("quorvane-orbel-pk-system-%1").arg(n);
    const QString sessionAddress = options_.sessionBusAddress;
    const QString systemAddress = options_.systemBusAddress;
    // Connecting waits for each bus's greeting: never on the main thread.
    QPointer<Job> self(this);
    // The thread captures copies and a QPointer, never the raw job, because the deadline may
    // delete the job before the buses answer.
    std::thread([self, sessionName, systemName, sessionAddress, systemAddress] {
      const QDBusConnection session =
          sessionAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, sessionName)
                                   : QDBusConnection::connectToBus(sessionAddress, sessionName);
      const QDBusConnection system =
          systemAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, systemName)
                                  : QDBusConnection::connectToBus(systemAddress, systemName);
      QCoreApplication* app = QCoreApplication::instance();
      if (!app) return;
      QMetaObject::invokeMethod(
          app,
          [self, session, system, sessionName, systemName] {
            // If the job was deleted while connecting, its destructor never saw these connections,
            // so they are closed here instead.
            if (!self) {
              QDBusConnection::disconnectFromBus(sessionName);
              QDBusConnection::disconnectFromBus(systemName);
              return;
            }
            self->session_ = session;
            self->system_ = system;
            self->trySession();
          },
          Qt::QueuedConnection);
    }).detach();
  }

  ~Job() override {
    unsubscribe();
    if (session_) QDBusConnection::disconnectFromBus(session_->name());
    if (system_) QDBusConnection::disconnectFromBus(system_->name());
  }

 private slots:
  // Only the daemon's Package signals during resolving count, and the last matching id wins;
  // "vim;9.0;x86_64;main" matches "vim", but "vim-gtk;..." does not.
  void onPackage(uint, const QString& packageId, const QString&) {
    if (!fromDaemon() || phase_ != Phase::resolving) return;
    // A package id is "name;version;arch;data": the name must be the one asked for.
    if (packageId.section(u';', 0, 0) == package_ && packageId.count(u';') == 3) packageId_ = packageId;
  }
  // An ErrorCode makes the next Finished count as failed even when its exit value is success;
  // failed_ is reset for each new transaction.
  void onErrorCode(uint, const QString&) {
    if (fromDaemon()) failed_ = true;
  }
  void onFinished(uint exit, uint) {
    if (!fromDaemon()) return;
    unsubscribe();
    const bool ok = exit == kExitSuccess && !failed_;
    if (phase_ == Phase::resolving) {
      if (!ok || packageId_.isEmpty()) return finish(false);
      phase_ = Phase::installing;
      return createTransaction();
    }
    if (phase_ == Phase::installing) finish(ok);
  }

 private:
  // In creating, a CreateTransaction call is pending and its reply restores the phase that asked
  // for it; in done, every later callback is dropped.
  enum class Phase { helper, creating, resolving, installing, done };

  // The signals are subscribed without a sender, so comparing against the unique name that
  // answered CreateTransaction keeps other senders on the same path from steering the job.
  bool fromDaemon() const { return calledFromDBus() && message().service() == daemonOwner_; }

  // A session bus that failed to connect is treated like a missing helper.
  void trySession() {
    if (!session_ || !session_->isConnected()) return trySystem();
    phase_ = Phase::helper;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kModify2, QStringLiteral("InstallPackageNames"));
    call << QStringList{package_} << QStringLiteral("show-confirm-install,show-progress,hide-finished") << QString()
         << QVariantMap();
    // This call may wait on the user, so it gets the whole install time-out rather than
    // callTimeoutMs.
    await(session_->asyncCall(call, options_.installTimeoutMs), [this](const QDBusMessage& reply) {
      if (reply.type() == QDBusMessage::ReplyMessage) return finish(true);
      if (helperMissing(reply.errorName())) return trySystem();
      finish(false);  // the user said no, or the helper failed
    });
  }

  void trySystem() {
    if (!system_ || !system_->isConnected()) return finish(false);
    phase_ = Phase::resolving;
    createTransaction();
  }

  void createTransaction() {
    // The phase to continue with travels in the callback, since phase_ reads creating while the
    // call is pending.
    const Phase next = phase_;
    phase_ = Phase::creating;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kDaemon, QStringLiteral("CreateTransaction"));
    await(system_->asyncCall(call, options_.callTimeoutMs), [this, next](const QDBusMessage& reply) {
      if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return finish(false);
      const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
      if (path.isEmpty()) return finish(false);
      daemonOwner_ = reply.service();
      transaction_ = path;
      failed_ = false;
      phase_ = next;
      // The signals are subscribed before the method that emits them is sent.
      subscribe();
      if (next == Phase::resolving) {
        callTransaction(QStringLiteral("Resolve"), {QVariant::fromValue(kFilterNotInstalled), QStringList{package_}});
      } else {
        // SetHints and InstallPackages go out in that order on one connection; a failed SetHints
        // is ignored by callTransaction().
        callTransaction(QStringLiteral("SetHints"), {QStringList{QStringLiteral("interactive=true")}});
        callTransaction(QStringLiteral("InstallPackages"),
                        {QVariant::fromValue(kFlagOnlyTrusted), QStringList{packageId_}});
      }
    });
  }

  void callTransaction(const QString& method, const QVariantList& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, transaction_, kTransaction, method);
    call.setArguments(args);
    // Success only waits for Finished; an error from any method except SetHints ends the job.
    const bool hints = method == QLatin1String("SetHints");
    await(system_->asyncCall(call, options_.callTimeoutMs), [this, hints](const QDBusMessage& reply) {
      // Hints are a courtesy; a daemon without them still installs.
      if (reply.type() == QDBusMessage::ErrorMessage && !hints) finish(false);
    });
  }

  void subscribe() {
    // No sender name here (that would look its owner up synchronously); the slots
    // check the sender against the daemon that made the transaction.
    system_->connect(QString(), transaction_, kTransaction, QStringLiteral("Package"), this,
                     SLOT(onPackage(uint, QString, QString)));
    system_->connect(QString(), transaction_, kTransaction, QStringLiteral("ErrorCode"), this,
                     SLOT(onErrorCode(uint, QString)));
    system_->connect(QString(), transaction_, kTransaction, QStringLiteral("Finished"), this,
                     SLOT(onFinished(uint, uint)));
    subscribed_ = true;
  }

  void unsubscribe() {
    // onFinished(), finish() and the destructor all call this; the flag makes the repeated calls
    // do nothing.
    if (!subscribed_ || !system_) return;
    subscribed_ = false;
    system_->disconnect(QString(), transaction_, kTransaction, QStringLiteral("Package"), this,
                        SLOT(onPackage(uint, QString, QString)));
    system_->disconnect(QString(), transaction_, kTransaction, QStringLiteral("ErrorCode"), this,
                        SLOT(onErrorCode(uint, QString)));
    system_->disconnect(QString(), transaction_, kTransaction, QStringLiteral("Finished"), this,
                        SLOT(onFinished(uint, uint)));
  }

  template <typename Fn>
  void await(const QDBusPendingCall& call, Fn fn) {
    // The watcher is a child of the job, so a reply pending at deletion never runs fn; the phase
    // check drops replies that land between finish() and deletion.
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, fn](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      if (phase_ != Phase::done) fn(w->reply());
    });
  }

  // The deadline, a failing reply and Finished can all arrive, and the done check lets done_ run
  // once; deleteLater() keeps the job alive until the current callback returns.
  void finish(bool ok) {
    if (phase_ == Phase::done) return;
    phase_ = Phase::done;
    unsubscribe();
    if (done_) done_(ok);
    deleteLater();
  }

  Options options_;
  QString package_;
  std::function<void(bool)> done_;
  std::optional<QDBusConnection> session_;
  std::optional<QDBusConnection> system_;
  Phase phase_ = Phase::helper;
  QString daemonOwner_;
  QString transaction_;
  QString packageId_;
  bool failed_ = false;
  bool subscribed_ = false;
};

PackageKitInstaller::PackageKitInstaller() : PackageKitInstaller(Options{}) {}

PackageKitInstaller::PackageKitInstaller(Options options) : options_(std::move(options)) {}

PackageKitInstaller::~PackageKitInstaller() = default;

// Each call gets its own job, so installs can overlap, and any still running is deleted with the
// installer.
void PackageKitInstaller::install(const QString& package, std::function<void(bool)> done) {
  auto* job = new Job(options_, package, std::move(done), this);
  job->start();
}

}  // namespace qo

#include "packagekitinstaller.moc"
