#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace qo::test {

// One entry of a tar archive a test writes.
struct ArchiveEntry {
  enum Kind { file, folder, symlink, hardlink, device, fifo };
  QString path;
  Kind kind = file;
  QByteArray data;
  int mode = 0644;
  QString target;  // of a link

  static ArchiveEntry makeFile(const QString& path, const QByteArray& data, int mode = 0644) {
    return {path, file, data, mode, {}};
  }
  static ArchiveEntry makeFolder(const QString& path, int mode = 0755) { return {path, folder, {}, mode, {}}; }
  static ArchiveEntry makeLink(const QString& path, const QString& target) { return {path, symlink, {}, 0777, target}; }
};

// A .tar.xz of the entries, in order.
QByteArray makeTarXz(const QList<ArchiveEntry>& entries);

// A .tar.xz of the entries followed by a file of `zeroBytes` zeros (a multiple of 512)
// at `zeroPath`. The zeros are the same 8 MiB xz block over and over, so a file of
// gigabytes costs a few hundred kilobytes and one block's compression.
QByteArray makeTarXzWithZeros(const QList<ArchiveEntry>& entries, const QString& zeroPath, qint64 zeroBytes);

// The entries of a good bundle under `top`: bundle.json, the executable, Licence.txt
// and a resource reached through a link inside the bundle.
QList<ArchiveEntry> bundleEntries(const QString& top, const QString& identifier, const QString& version);

QByteArray bundleJson(const QString& identifier, const QString& version);

// Writes a bundle folder like the one above (without the link) to disk.
bool writeBundle(const QString& folder, const QString& identifier, const QString& version,
                 const QByteArray& executable = "old executable");

// Every file under `folder` with its contents, for comparing a tree before and after.
QMap<QString, QByteArray> snapshot(const QString& folder);

}  // namespace qo::test
