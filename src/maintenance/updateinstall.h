#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "maintenance/progresswindow.h"
#include "maintenance/updater.h"

class QNetworkReply;

namespace qo {


// One accepted update on its way in: the download into a work folder beside the
// installed bundle, its size, digest and signature, the unpacking and the bundle test,
// then the swap job and the quit. Any failure before the quit removes the work folder
// and leaves the installed bundle as it was. Main thread; the hashing, checking and
// unpacking run on the updater's queue.
class UpdateInstall : public QObject {
  Q_OBJECT

 public:
  static const QString kJobLabel;  // "com.quorvane.orbel.update"

  UpdateInstall(Updater& updater, Updater::Manifest manifest, std::function<void()> failed);
  ~UpdateInstall() override;

  void start();

  ProgressWindow* window() const { return window_; }
  const QString& workFolder() const { return work_; }
  const QString& bundleFolder() const { return bundle_; }

 private:
  struct Checked {
    std::optional<Updater::UpdateError> error;
    bool failed = false;
    QString staged;
    QString problem;
  };

  void download();
  void readDownload();
  void downloadFinished();
  void afterDigest(const std::optional<QString>& digest);
  void afterChecks(const Checked& checked);
  void launchSwapJob(const QString& staged);
  // `error` none: an error of the system (files, network, starting a tool).
  void fail(std::optional<Updater::UpdateError> error, const QString& why);
  void setStage(const QString& text);

  Updater& updater_;
  const UpdaterEnv& env_;
  Updater::Manifest manifest_;
  std::function<void()> failed_;
  QString bundle_;
  QString work_;
  QString archive_;
  QFile file_;
  qint64 received_ = 0;
  qint64 limit_ = 0;
  bool over_ = false;
  QPointer<QNetworkReply> reply_;
  QPointer<ProgressWindow> window_;
};

}  // namespace qo
