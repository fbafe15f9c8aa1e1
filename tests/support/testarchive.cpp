#include "support/testarchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qo::test {

namespace {
la_ssize_t collect(archive*, void* out, const void* data, size_t size) {
  static_cast<QByteArray*>(out)->append(static_cast<const char*>(data), qsizetype(size));
  return la_ssize_t(size);
}
}  // namespace

QByteArray makeTarXz(const QList<ArchiveEntry>& entries) {
  QByteArray out;
  archive* a = archive_write_new();
  archive_write_add_filter_xz(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(a, &out, nullptr, &collect, nullptr);
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, QFile::encodeName(e.path).constData());
    archive_entry_set_perm(entry, mode_t(e.mode));
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.kind) {
      case ArchiveEntry::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, e.data.size());
        break;
      case ArchiveEntry::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveEntry::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, QFile::encodeName(e.target).constData());
        break;
      case ArchiveEntry::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, QFile::encodeName(e.target).constData());
        break;
      case ArchiveEntry::device:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case ArchiveEntry::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == ArchiveEntry::file && !e.data.isEmpty()) archive_write_data(a, e.data.constData(), size_t(e.data.size()));
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

QByteArray bundleJson(const QString& identifier, const QString& version) {
  return QJsonDocument(QJsonObject{{"identifier", identifier}, {"version", version}}).toJson();
}

QList<ArchiveEntry> bundleEntries(const QString& top, const QString& identifier, const QString& version) {
  return {
      ArchiveEntry::makeFolder(top),
      ArchiveEntry::makeFile(top + "/bundle.json", bundleJson(identifier, version)),
      ArchiveEntry::makeFile(top + "/quorvane-orbel", "new executable " + version.toUtf8(), 0755),
      ArchiveEntry::makeFile(top + "/Licence.txt", "Licence"),
      ArchiveEntry::makeFolder(top + "/resources"),
      ArchiveEntry::makeFile(top + "/resources/icon.svg", "<svg/>"),
      ArchiveEntry::makeLink(top + "/resources/current", "icon.svg"),
  };
}

bool writeBundle(const QString& folder, const QString& identifier, const QString& version,
                 const QByteArray& executable) {
  if (!QDir().mkpath(folder)) return false;
  const QList<QPair<QString, QByteArray>> files{{"bundle.json", bundleJson(identifier, version)},
                                                {"quorvane-orbel", executable},
                                                {"Licence.txt", "Licence"}};
  for (const auto& [name, data] : files) {
    QFile f(folder + "/" + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) return false;
  }
  return QFile::setPermissions(folder + "/quorvane-orbel", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QMap<QString, QByteArray> snapshot(const QString& folder) {
  QMap<QString, QByteArray> out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    const QString rel = QDir(folder).relativeFilePath(info.filePath());
    if (info.isSymLink()) {
      char target[4096];
      const ssize_t n = ::readlink(QFile::encodeName(info.filePath()).constData(), target, sizeof target);
      out[rel] = "-> " + QByteArray(target, n > 0 ? int(n) : 0);
    } else if (info.isDir()) {
      out[rel] = "<dir>";
    } else {
      QFile f(info.filePath());
      f.open(QIODevice::ReadOnly);
      out[rel] = f.readAll();
    }
  }
  return out;
}

}  // namespace qo::test
