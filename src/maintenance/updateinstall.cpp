/*
 * Carries one accepted update from download to hand-over on the main thread, with the slow steps
 * on the updater's queue. start makes a private work folder beside the bundle, download streams
 * the archive into it under a byte limit, downloadFinished checks status and size, afterDigest
 * compares the SHA-256 and builds the signed statement, and the queued check then verifies the
 * signature, unpacks and tests the bundle. afterChecks then starts the swap job, which leads to
 * the quit. Every failing step goes through fail, which runs once, removes the work folder,
 * reports to the user and calls the `failed` callback.
 */
#include "maintenance/updateinstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "base/serialqueue.h"
#include "maintenance/housekeeping.h"
#include "maintenance/progresswindow.h"
#include "maintenance/updatebundle.h"
#include "platform/codesignature.h"
#include "platform/launchagents.h"
#include "platform/platform.h"
#include "platform/workspace.h"
#include "state/appinfo.h"
#include "ui/alertpresenter.h"

namespace qo {

namespace {

const QString kEllipsis = QString(QChar(0x2026));

// access() answers for the process's real user; true only when the call succeeds.
bool writable(const QString& path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; }

// Runs `work` on the main thread later, if `target` still exists then.
template <class T, class F>
void onMain(QPointer<T> target, F work) {
  // The lambda is queued on the application object, so it runs in the main event loop even when
  // posted from the work queue; the QPointer is tested there, so a result for an install deleted
  // meanwhile is dropped.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [target, work = std::move(work)]() mutable {
        if (target) work(*target);
      },
      Qt::QueuedConnection);
}

}  // namespace

const QString UpdateInstall::kJobLabel = QStringLiteral("com.quorvane.orbel.update");

bool Updater::canUpdateInPlace() const {
  // A relative or empty path gives no folder to take as the bundle.
  if (env_.executablePath.isEmpty() || !QDir::isAbsolutePath(env_.executablePath)) return false;
  const QFileInfo exe(env_.executablePath);
  const QString bundle = exe.absolutePath();
  // A build tree or a copied-out executable is no bundle to replace.
  const auto info = readBundleInfo(bundle);
  if (!info || info->identifier != env_.identifier) return false;
  // Any non-empty answer from badInstallPlace refuses the update.
  if (!badInstallPlace(env_.executablePath, env_.tempFolder).isEmpty()) return false;
  // The parent must be writable too, because the work folder is created there and the swap
  // replaces the bundle within it.
  return writable(bundle) && writable(QFileInfo(bundle).absolutePath());
}

void Updater::installUpdate(const Manifest& manifest, std::function<void()> done) {
  // `done` runs only on failure, so it is called here at once.
  if (!canUpdateInPlace()) {
    showInstallFailure(QStringLiteral("Quorvane Orbel can't update itself from where it is. Download the new version "
                                      "from %1 and drag it into Applications.")
                           .arg(siteText()));
    done();
    return;
  }
  // An earlier install is deleted before the new one starts; its destructor aborts its download
  // and deletes its window, but its own `failed` callback is not run. install_ is a QPointer, so
  // it is already null when that install is gone.
  delete install_.data();
  auto* install = new UpdateInstall(*this, manifest, std::move(done));
  install_ = install;
  install->start();
}

// install_ is only ever set to an UpdateInstall here; null when there is none.
UpdateInstall* Updater::currentInstall() const { return static_cast<UpdateInstall*>(install_.data()); }

void Updater::showInstallFailure(const QString& informativeText) {
  const int choice = alert(QStringLiteral("The update couldn't be installed"), informativeText,
                           {QStringLiteral("Open Website"), QStringLiteral("Cancel")});
  // Button 0 is "Open Website"; without an alert presenter, alert returns the last index, so
  // nothing opens.
  if (choice != 0) return;
  const auto workspace = env_.workspace ? env_.workspace : Platform::current().workspace;
  if (workspace) workspace->open(env_.site);
}

UpdateInstall::UpdateInstall(Updater& updater, Updater::Manifest manifest, std::function<void()> failed)
    : updater_(updater), env_(updater.env()), manifest_(std::move(manifest)), failed_(std::move(failed)) {
  bundle_ = QFileInfo(env_.executablePath).absolutePath();
}

UpdateInstall::~UpdateInstall() {
  if (reply_) reply_->abort();
  delete window_.data();
}

void UpdateInstall::setStage(const QString& text) {
  // A no-op once the window has been closed and deleted.
  if (window_) window_->setText(text);
}

void UpdateInstall::start() {
  window_ = new ProgressWindow(QStringLiteral("Downloading Quorvane Orbel %1").arg(manifest_.version) + kEllipsis);
  window_->present();

  // Beside the bundle, so the swap is a rename on one file system.
  const QString name = QLatin1String(kWorkFolderPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString work = QFileInfo(bundle_).absolutePath() + QLatin1Char('/') + name;
  // Mode 0700 keeps other users out; mkdir also fails when the name exists. work_ is set only
  // after success, so fail never removes a folder this install did not create.
  if (::mkdir(QFile::encodeName(work).constData(), 0700) != 0) {
    fail(std::nullopt, QStringLiteral("cannot create the work folder"));
    return;
  }
  work_ = work;
  archive_ = work_ + QStringLiteral("/update.tar.xz");
  download();
}

void UpdateInstall::download() {
  const QUrl url(manifest_.url, QUrl::StrictMode);
  if (!url.isValid()) {
    fail(Updater::UpdateError::bad, QStringLiteral("the address does not parse"));
    return;
  }
  file_.setFileName(archive_);
  // NewOnly refuses an existing file; Unbuffered makes each write reach the file, so the size
  // compared below is what was written.
  if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
    fail(std::nullopt, QStringLiteral("cannot create the download file"));
    return;
  }
  limit_ = env_.maxDownloadBytes;
  // A manifest size narrows the limit, clamped at zero. Example: size 5,000,000 under the 1 GiB
  // default gives 5,000,000; a negative size gives 0, so the first byte fails.
  if (manifest_.size) limit_ = std::min(limit_, std::max<qint64>(0, *manifest_.size));

  QNetworkReply* reply =
      sendUpdateRequest(url, env_.downloadTimeoutMs, 1024 * 1024, env_.secureScheme, env_.site.host());
  reply_ = reply;
  connect(reply, &QNetworkReply::readyRead, this, &UpdateInstall::readDownload);
  connect(reply, &QNetworkReply::finished, this, &UpdateInstall::downloadFinished);
}

void UpdateInstall::readDownload() {
  QNetworkReply* reply = reply_;
  // over_ stops further reading once fail has run.
  if (!reply || over_) return;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A non-200 status is refused before any of its body is written.
  if (status.isValid() && status.toInt() != 200) {
    fail(Updater::UpdateError::bad, QStringLiteral("status %1").arg(status.toInt()));
    return;
  }
  const QByteArray data = reply->readAll();
  // Checked before writing, so the file never passes the limit. Example: limit 5,000,000,
  // 4,900,000 received, a 200,000-byte piece: 5,100,000 is over, and none of that piece is
  // written; reaching the limit exactly passes.
  if (received_ + data.size() > limit_) {
    fail(Updater::UpdateError::bad, QStringLiteral("larger than announced"));
    return;
  }
  if (file_.write(data) != data.size()) {
    fail(std::nullopt, QStringLiteral("cannot write the download: ") + file_.errorString());
    return;
  }
  received_ += data.size();
}

void UpdateInstall::downloadFinished() {
  QNetworkReply* reply = reply_;
  if (!reply || over_) return;
  // Drains what arrived with the last signal; that reading may itself fail, hence the second over_
  // test.
  readDownload();
  if (over_) return;
  reply->deleteLater();
  // With reply_ cleared, fail no longer aborts or deletes this reply; deleteLater keeps it usable
  // until control returns to the event loop.
  reply_.clear();
  // A reply without a status, as after a lost connection, reads as 0 and is reported here as a bad
  // download, before the network error is looked at.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status != 200) {
    fail(Updater::UpdateError::bad, QStringLiteral("status %1").arg(status));
    return;
  }
  if (reply->error() != QNetworkReply::NoError) {
    fail(std::nullopt, QStringLiteral("download: ") + reply->errorString());
    return;
  }
  // The comma operator closes the file and then tests its error, so a failure surfacing on close
  // also counts.
  if (!file_.flush() || (file_.close(), file_.error() != QFileDevice::NoError)) {
    fail(std::nullopt, QStringLiteral("cannot write the download"));
    return;
  }
  // With a manifest size the file must match it exactly; without one, only the download limit
  // applies.
  if (manifest_.size && QFileInfo(archive_).size() != *manifest_.size) {
    fail(Updater::UpdateError::bad, QStringLiteral("size differs"));
    return;
  }

  QPointer<UpdateInstall> self(this);
  const QString archive = archive_;
  updater_.workQueue().async([self, archive] {
    const auto digest = fileSHA256Hex(archive);
    onMain(self, [digest](UpdateInstall& install) { install.afterDigest(digest); });
  });
}

void UpdateInstall::afterDigest(const std::optional<QString>& digest) {
  // fileSHA256Hex gives lower-case digits while the manifest may use either case; no digest at
  // all, when the file cannot be opened, also fails.
  if (!digest || *digest != manifest_.sha256.toLower()) {
    fail(Updater::UpdateError::bad, QStringLiteral("digest differs"));
    return;
  }
  setStage(QStringLiteral("Checking the update") + kEllipsis);

  // The signed statement binds identifier, version, digest and the archive's real size, so
  // changing any one invalidates the signature.
  UpdateStatement statement{env_.identifier, manifest_.version, *digest, QFileInfo(archive_).size()};
  std::optional<QByteArray> signature;
  if (manifest_.ed25519) {
    // A missing or malformed base64 signature leaves `signature` empty, which is refused below.
    if (auto decoded = QByteArray::fromBase64Encoding(manifest_.ed25519->toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors))
      signature = *decoded;
  }
  QPointer<UpdateInstall> self(this);
  const QString archive = archive_;
  const QString staging = work_ + QStringLiteral("/staged");
  const QString executableName = QFileInfo(env_.executablePath).fileName();
  updater_.workQueue().async(
      [self, archive, staging, executableName, statement, signature, verifier = env_.codeSignature] {
        Checked checked;
        auto refuse = [&](Updater::UpdateError e, const QString& why) {
          checked.failed = true;
          checked.error = e;
          checked.problem = why;
        };
        // The signature is checked before the archive is opened at all.
        if (!signature || !verifier || !verifier->isValid(statement, *signature)) {
          refuse(Updater::UpdateError::signature, QStringLiteral("bad or missing signature"));
        } else if (!QDir().mkdir(staging)) {
          // No error kind: a system problem, shown with the download message.
          checked.failed = true;
          checked.problem = QStringLiteral("cannot create the staging folder");
        } else if (const ExtractedBundle bundle = extractBundleArchive(archive, staging); !bundle.ok()) {
          // Partly unpacked files stay for fail, which removes the whole work folder.
          refuse(Updater::UpdateError::mount, bundle.problem);
        } else if (!verifyBundle(bundle.folder, statement.identifier, statement.version, executableName)) {
          removeTree(bundle.folder);
          refuse(Updater::UpdateError::signature, QStringLiteral("not the expected bundle"));
        } else {
          checked.staged = bundle.folder;
        }
        // Each branch ends here; exactly one result goes back to the main thread.
        onMain(self, [checked](UpdateInstall& install) { install.afterChecks(checked); });
      });
}

void UpdateInstall::afterChecks(const Checked& checked) {
  if (checked.failed) {
    fail(checked.error, checked.problem);
    return;
  }
  setStage(QStringLiteral("Installing") + kEllipsis);
  launchSwapJob(checked.staged);
}

void UpdateInstall::launchSwapJob(const QString& staged) {
  if (!env_.launchAgents) {
    fail(Updater::UpdateError::notWritable, QStringLiteral("no job manager"));
    return;
  }
  // The installed executable itself does the swap, in a hidden mode, once this copy
  // has quit.
  const QStringList command{env_.executablePath, QStringLiteral("--update-swap"), QString::number(env_.pid),
                            env_.lockPath,       staged,                          bundle_,
                            work_};
  QPointer<UpdateInstall> self(this);
  env_.launchAgents->startJob(kJobLabel, command, [self](bool started) {
    if (!self) return;
    if (!started) {
      self->fail(Updater::UpdateError::notWritable, QStringLiteral("the swap job did not start"));
      return;
    }
    const UpdaterEnv& env = self->env_;
    // quit is copied before scheduling, so the delayed call does not depend on the install still
    // existing; the quit delay (0.4 s by default) leaves the "Installing" window up until then.
    auto quit = env.quit;
    (env.scheduler ? *env.scheduler : Scheduler::main()).after(env.quitDelay, [quit] {
      if (quit) quit();
    });
  });
}

void UpdateInstall::fail(std::optional<Updater::UpdateError> error, const QString& why) {
  // over_ makes fail run at most once, whichever step calls it first.
  if (over_) return;
  over_ = true;
  if (reply_) {
    // Disconnecting first keeps any signal the abort emits from reaching this object's slots.
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
  if (file_.isOpen()) file_.close();
  if (window_) window_->close();
  if (!work_.isEmpty()) removeTree(work_);
  systemLog(QStringLiteral("update not installed: ") + why);

  updater_.setStatus(QStringLiteral("The update didn't install."));
  // Only a signature error gets the security message; every other kind, and none, gets the
  // download message.
  const QString text = error == Updater::UpdateError::signature
                           ? QStringLiteral("The downloaded app didn't pass the security check, so nothing was changed.")
                           : QStringLiteral("The download didn't finish or didn't match what was expected, so "
                                            "nothing was changed.");
  updater_.showInstallFailure(text + QStringLiteral(" You can download Quorvane Orbel from %1 instead.")
                                         .arg(updater_.siteText()));
  // Moving the callback out means it runs at most once; an empty callback is skipped.
  if (auto failed = std::move(failed_)) failed();
}

}  // namespace qo
