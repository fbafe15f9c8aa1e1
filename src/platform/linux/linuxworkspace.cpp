#include "platform/linux/linuxworkspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <unistd.h>

#include "base/serialqueue.h"

namespace qo {

namespace {

// Whether `inTrash` lies in a freedesktop trash: the home trash under the user's data
// folder, or a top-level ".Trash/<uid>" or ".Trash-<uid>" of another volume.
bool isInTrash(const QString& inTrash, const QString& dataHome) {
  if (inTrash.isEmpty() || QFileInfo(inTrash).isRelative()) return false;
  const QString clean = QDir::cleanPath(inTrash);
  const QString home = QDir::cleanPath(dataHome) + QStringLiteral("/Trash/files/");
  if (clean.startsWith(home)) return true;
  const QString uid = QString::number(::getuid());
  return clean.contains(QStringLiteral("/.Trash-") + uid + QStringLiteral("/files/")) ||
         clean.contains(QStringLiteral("/.Trash/") + uid + QStringLiteral("/files/"));
}

// The record of a trashed item names its old place as a URL path (the freedesktop trash
// format); Qt writes the path as it is. Rewrites a raw "Path=" line encoded.
void encodeTrashRecordPath(const QString& inTrash, const QString& original) {
  const QFileInfo item(inTrash);
  QDir base = item.dir();
  if (base.dirName() != QLatin1String("files") || !base.cdUp()) return;
  const QString recordPath = base.filePath(QStringLiteral("info/") + item.fileName() + QStringLiteral(".trashinfo"));
  QFile record(recordPath);
  if (!record.open(QIODevice::ReadOnly)) return;
  QList<QByteArray> lines = record.readAll().split('\n');
  record.close();
  const QByteArray raw = QByteArrayLiteral("Path=") + QFile::encodeName(original);
  const QByteArray encoded = QByteArrayLiteral("Path=") + QFile::encodeName(original).toPercentEncoding("/");
  bool changed = false;
  for (QByteArray& line : lines) {
    if (line == raw && line != encoded) {
      line = encoded;
      changed = true;
    }
  }
  if (!changed) return;
  QSaveFile out(recordPath);
  if (out.open(QIODevice::WriteOnly) && out.write(lines.join('\n')) >= 0) out.commit();
}

}  // namespace

LinuxWorkspace::LinuxWorkspace(QString busAddress, Opener opener)
    : busAddress_(std::move(busAddress)),
      opener_(std::move(opener)),
      queue_(std::make_unique<SerialQueue>("com.quorvane.orbel.workspace")),
      alive_(std::make_shared<bool>(true)) {
  if (!opener_) opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

LinuxWorkspace::~LinuxWorkspace() {
  *alive_ = false;
  queue_.reset();
}

bool LinuxWorkspace::open(const QUrl& url) {
  if (!url.isValid() || url.scheme().isEmpty()) return false;
  return opener_(url);
}

void LinuxWorkspace::reveal(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  const QUrl parent = QUrl::fromLocalFile(QFileInfo(absolute).absolutePath());
  const QString address = busAddress_;
  const int timeout = revealTimeoutMs;
  std::weak_ptr<bool> alive = alive_;
  Opener opener = opener_;
  QObject* app = QCoreApplication::instance();
  queue_->async([absolute, parent, address, timeout, alive, opener, app] {
    const QString name = QStringLiteral("qo-workspace-") + QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection bus =
        address.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection::connectToBus(address, name);
    bool shown = false;
    if (bus.isConnected()) {
      QDBusMessage m = QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
          QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
      m.setArguments({QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)}, QString()});
      shown = bus.call(m, QDBus::Block, timeout).type() == QDBusMessage::ReplyMessage;
    }
    if (!address.isEmpty()) QDBusConnection::disconnectFromBus(name);
    if (shown || !app) return;
    QMetaObject::invokeMethod(app, [alive, opener, parent] {
      const auto live = alive.lock();
      if (live && *live) opener(parent);
    });
  });
}

std::optional<QString> LinuxWorkspace::moveToTrash(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return std::nullopt;
  // Qt trashes into the working folder, and calls that success, when the data folder
  // is missing: make sure it exists, and check where the item went.
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (dataHome.isEmpty() || QFileInfo(dataHome).isRelative() || !QDir().mkpath(dataHome)) return std::nullopt;
  QString inTrash;
  if (!QFile::moveToTrash(info.absoluteFilePath(), &inTrash)) return std::nullopt;
  if (isInTrash(inTrash, dataHome)) {
    encodeTrashRecordPath(inTrash, info.absoluteFilePath());
    return QDir::cleanPath(QFileInfo(inTrash).absoluteFilePath());
  }
  // Somewhere else: put it back where it was, and drop the record written beside it.
  QFile::rename(inTrash, info.absoluteFilePath());
  const QFileInfo moved(inTrash);
  if (moved.dir().dirName() == QLatin1String("files")) {
    QDir base = moved.dir();
    base.cdUp();
    QFile::remove(base.filePath(QStringLiteral("info/") + moved.fileName() + QStringLiteral(".trashinfo")));
  }
  return std::nullopt;
}

}  // namespace qo
