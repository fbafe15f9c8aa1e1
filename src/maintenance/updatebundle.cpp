#include "maintenance/updatebundle.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qo {

namespace {

constexpr qint64 kMaxBundleInfoBytes = 64 * 1024;
constexpr qint64 kDigestPiece = 1024 * 1024;

// A path of an archive entry as its parts: leading "./" and a trailing '/' dropped;
// none when it is empty, absolute, or has an empty, "." or ".." part.
std::optional<QStringList> entryParts(QString path) {
  while (path.startsWith(QLatin1String("./"))) path.remove(0, 2);
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return std::nullopt;
  const QStringList parts = path.split(QLatin1Char('/'));
  for (const QString& p : parts)
    if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..")) return std::nullopt;
  return parts;
}

// Whether a link at `linkParts` whose text is `target` points inside the top folder
// (its first part), read as plain text.
bool linkStaysInside(const QStringList& linkParts, const QString& target) {
  if (target.isEmpty() || target.startsWith(QLatin1Char('/'))) return false;
  QStringList at = linkParts.mid(0, linkParts.size() - 1);
  for (const QString& p : target.split(QLatin1Char('/'))) {
    if (p.isEmpty() || p == QLatin1String(".")) continue;
    if (p == QLatin1String("..")) {
      at.removeLast();
      if (at.isEmpty()) return false;
    } else {
      at << p;
    }
  }
  return !at.isEmpty();
}

QString text(const char* s) { return s ? QFile::decodeName(s) : QString(); }

struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Runs on a thread whose working folder is `destination` and belongs to it alone.
ExtractedBundle extractHere(const QString& archivePath, const QString& destination) {
  ExtractedBundle out;
  auto fail = [&](const QString& why) {
    out.folder.clear();
    out.problem = why;
    return out;
  };

  std::unique_ptr<archive, ReadCloser> in(archive_read_new());
  archive_read_support_filter_xz(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), size_t(kDigestPiece)) !=
      ARCHIVE_OK)
    return fail(QStringLiteral("cannot open: ") + text(archive_error_string(in.get())));

  std::unique_ptr<archive, WriteCloser> disk(archive_write_disk_new());
  archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                 ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_NO_OVERWRITE |
                                                 ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);

  QString top;
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return fail(QStringLiteral("unreadable: ") + text(archive_error_string(in.get())));

    const QString name = text(archive_entry_pathname(entry));
    const auto parts = entryParts(name);
    if (!parts) return fail(QStringLiteral("path outside the folder: ") + name);
    if (top.isEmpty()) top = parts->first();
    if (parts->first() != top) return fail(QStringLiteral("a second top folder: ") + name);

    const mode_t type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    const mode_t perm = archive_entry_perm(entry);
    if (perm & 07000) return fail(QStringLiteral("setuid, setgid or sticky bit: ") + name);
    if (parts->size() == 1 && type != AE_IFDIR) return fail(QStringLiteral("the top is not a folder: ") + name);

    if (hardlink) {
      const auto target = entryParts(text(hardlink));
      if (!target || target->first() != top || target->size() < 2)
        return fail(QStringLiteral("link out of the folder: ") + name);
      archive_entry_set_hardlink(entry, QFile::encodeName(target->join(QLatin1Char('/'))).constData());
    } else if (type == AE_IFLNK) {
      if (!linkStaysInside(*parts, text(archive_entry_symlink(entry))))
        return fail(QStringLiteral("link out of the folder: ") + name);
    } else if (type == AE_IFDIR) {
      archive_entry_set_perm(entry, 0755);
    } else if (type == AE_IFREG) {
      archive_entry_set_perm(entry, (perm & 0100) ? 0755 : 0644);
    } else {
      return fail(QStringLiteral("not a file, folder or link: ") + name);
    }
    archive_entry_set_pathname(entry, QFile::encodeName(parts->join(QLatin1Char('/'))).constData());
    archive_entry_set_uid(entry, ::getuid());
    archive_entry_set_gid(entry, ::getgid());

    if (archive_write_header(disk.get(), entry) < ARCHIVE_WARN)
      return fail(QStringLiteral("cannot write ") + name + QStringLiteral(": ") +
                  text(archive_error_string(disk.get())));
    if (archive_entry_size(entry) > 0) {
      const void* buffer = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int d = archive_read_data_block(in.get(), &buffer, &size, &offset);
        if (d == ARCHIVE_EOF) break;
        if (d != ARCHIVE_OK) return fail(QStringLiteral("unreadable: ") + text(archive_error_string(in.get())));
        if (archive_write_data_block(disk.get(), buffer, size, offset) < ARCHIVE_OK)
          return fail(QStringLiteral("cannot write ") + name + QStringLiteral(": ") +
                      text(archive_error_string(disk.get())));
      }
    }
    if (archive_write_finish_entry(disk.get()) < ARCHIVE_WARN)
      return fail(QStringLiteral("cannot write ") + name + QStringLiteral(": ") +
                  text(archive_error_string(disk.get())));
  }
  if (archive_write_close(disk.get()) != ARCHIVE_OK)
    return fail(QStringLiteral("cannot finish: ") + text(archive_error_string(disk.get())));
  if (top.isEmpty()) return fail(QStringLiteral("empty archive"));

  const QString folder = destination + QLatin1Char('/') + top;
  struct stat st {};
  if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(QStringLiteral("no top folder"));

  // A link that reads as inside may still lead out through another link; look at
  // where each one really ends.
  const QString root = QFileInfo(folder).canonicalFilePath();
  QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    if (!info.isSymLink()) continue;
    const QString real = info.canonicalFilePath();
    if (real.isEmpty()) continue;  // dangling: its text was checked above
    if (real != root && !real.startsWith(root + QLatin1Char('/')))
      return fail(QStringLiteral("link out of the folder: ") + info.filePath());
  }
  out.folder = folder;
  return out;
}

}  // namespace

std::optional<BundleInfo> readBundleInfo(const QString& bundleFolder) {
  const QByteArray path = QFile::encodeName(bundleFolder + QLatin1Char('/') + QLatin1String(kBundleInfoFile));
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  QFile file;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxBundleInfoBytes ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }
  const QByteArray data = file.read(kMaxBundleInfoBytes + 1);
  if (data.size() > kMaxBundleInfoBytes) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(data);
  if (!doc.isObject()) return std::nullopt;
  const QJsonValue id = doc.object().value(QLatin1String("identifier"));
  const QJsonValue version = doc.object().value(QLatin1String("version"));
  if (!id.isString() || !version.isString()) return std::nullopt;
  return BundleInfo{id.toString(), version.toString()};
}

std::optional<QString> fileSHA256Hex(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  QByteArray buffer(kDigestPiece, Qt::Uninitialized);
  for (;;) {
    const qint64 n = file.read(buffer.data(), buffer.size());
    if (n <= 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.constData(), size_t(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::nullopt;
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

bool verifyBundle(const QString& bundleFolder, const QString& identifier, const QString& version,
                  const QString& executableName) {
  const auto info = readBundleInfo(bundleFolder);
  if (!info || info->identifier != identifier || info->version != version) return false;
  if (executableName.isEmpty() || executableName.contains(QLatin1Char('/'))) return false;
  struct stat st {};
  const QByteArray exe = QFile::encodeName(bundleFolder + QLatin1Char('/') + executableName);
  return ::lstat(exe.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

ExtractedBundle extractBundleArchive(const QString& archivePath, const QString& destination) {
  ExtractedBundle result;
  // libarchive's safety checks work on paths relative to the working folder, which the
  // whole process shares; this thread takes a working folder of its own.
  std::thread worker([&] {
    if (::unshare(CLONE_FS) != 0) {
      result.problem = QStringLiteral("no private working folder: ") + QString::fromLocal8Bit(std::strerror(errno));
      return;
    }
    ::umask(022);
    if (::chdir(QFile::encodeName(destination).constData()) != 0) {
      result.problem = QStringLiteral("cannot enter ") + destination;
      return;
    }
    result = extractHere(archivePath, QDir(destination).absolutePath());
  });
  worker.join();
  return result;
}

}  // namespace qo
