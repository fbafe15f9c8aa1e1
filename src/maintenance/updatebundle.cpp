/*
 * Unpacks an xz-compressed tar update into a single top folder, reads bundle info, hashes files
 * with SHA-256 and deletes folder trees without following links. extractBundleArchive runs
 * extractHere on a thread with its own working folder. extractHere checks each entry's path, type,
 * mode and declared size against UnpackLimits before libarchive writes it, then checks where every
 * link really resolves. removeTree deletes depth-first through removeFolderAt and clearFiles,
 * working relative to folder descriptors. verifyBundle pairs readBundleInfo with a check that the
 * named executable is a regular file with the owner's execute bit.
 */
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

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qo {

namespace {

constexpr qint64 kMaxBundleInfoBytes = 64 * 1024;
// One mebibyte is both libarchive's read block size and the hashing loop's buffer size.
constexpr qint64 kDigestPiece = 1024 * 1024;

// Programs and resources come out of xz at 3 to 10 times their archived size; 32 leaves
// room, the floor lets a small bundle carry data, the ceilings hold whatever is signed.
constexpr qint64 kUnpackFactor = 32;
constexpr qint64 kUnpackFloorBytes = qint64(64) << 20;
constexpr qint64 kUnpackCeilingBytes = qint64(1) << 30;
// One entry is allowed per 64 archived bytes, kept between the floor and ceiling below.
constexpr qint64 kArchiveBytesPerEntry = 64;
constexpr qint64 kEntriesFloor = 4096;
constexpr qint64 kEntriesCeiling = 65536;

// A path of an archive entry as its parts: leading "./" and a trailing '/' dropped;
// none when it is empty, absolute, or has an empty, "." or ".." part.
std::optional<QStringList> entryParts(QString path) {
  while (path.startsWith(QLatin1String("./"))) path.remove(0, 2);
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  // Example: "././App/bin/" becomes ["App", "bin"]. "a//b" and "a/../b" give none because of the
  // empty and ".." parts.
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
  // Resolution starts in the link's own folder. Example: link App/bin/l with target "../lib/x"
  // goes [App,bin] → [App] → [App,lib,x] and stays inside, while "../../x" empties the list and
  // fails.
  QStringList at = linkParts.mid(0, linkParts.size() - 1);
  for (const QString& p : target.split(QLatin1Char('/'))) {
    if (p.isEmpty() || p == QLatin1String(".")) continue;
    if (p == QLatin1String("..")) {
      at.removeLast();
      // Returning as soon as the list empties stops a later part from climbing back inside.
      if (at.isEmpty()) return false;
    } else {
      at << p;
    }
  }
  return !at.isEmpty();
}

// A null C string from libarchive becomes an empty QString; any other is decoded with the local
// file-name encoding.
QString text(const char* s) { return s ? QFile::decodeName(s) : QString(); }

// These deleters free the reader and the disk writer on every early return.
struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Runs on a thread whose working folder is `destination` and belongs to it alone.
ExtractedBundle extractHere(const QString& archivePath, const QString& destination, const UnpackLimits& limits) {
  ExtractedBundle out;
  // A failed result always has a problem and never a folder.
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
  // libarchive refuses to write through symlinks, ".." parts or absolute paths, never replaces
  // existing files, and applies the stored modes and times.
  archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                 ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_NO_OVERWRITE |
                                                 ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);

  // The length is counted in encoded bytes, because PATH_MAX counts bytes.
  const qsizetype destinationBytes = QFile::encodeName(destination).size();
  QString top;
  qint64 entries = 0;
  qint64 bytes = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return fail(QStringLiteral("unreadable: ") + text(archive_error_string(in.get())));

    const QString name = text(archive_entry_pathname(entry));
    const auto parts = entryParts(name);
    if (!parts) return fail(QStringLiteral("path outside the folder: ") + name);
    // A file that no path can name at the install place is no part of a working bundle.
    if (destinationBytes + 1 + QFile::encodeName(parts->join(QLatin1Char('/'))).size() >= PATH_MAX)
      return fail(QStringLiteral("path too long: ") + name.left(200));
    // The first entry fixes the top folder, and every later entry must start with the same part.
    if (top.isEmpty()) top = parts->first();
    if (parts->first() != top) return fail(QStringLiteral("a second top folder: ") + name);

    const mode_t type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    const mode_t perm = archive_entry_perm(entry);
    if (perm & 07000) return fail(QStringLiteral("setuid, setgid or sticky bit: ") + name);
    // A one-part path is the top itself, so it must be a folder. It follows that every link has at
    // least two parts.
    if (parts->size() == 1 && type != AE_IFDIR) return fail(QStringLiteral("the top is not a folder: ") + name);

    if (hardlink) {
      const auto target = entryParts(text(hardlink));
      // A hard link must name something below the top. Its target is rewritten in cleaned form, so
      // the writer uses the path that was checked.
      if (!target || target->first() != top || target->size() < 2)
        return fail(QStringLiteral("link out of the folder: ") + name);
      archive_entry_set_hardlink(entry, QFile::encodeName(target->join(QLatin1Char('/'))).constData());
    } else if (type == AE_IFLNK) {
      if (!linkStaysInside(*parts, text(archive_entry_symlink(entry))))
        return fail(QStringLiteral("link out of the folder: ") + name);
    } else if (type == AE_IFDIR) {
      archive_entry_set_perm(entry, 0755);
    } else if (type == AE_IFREG) {
      // Modes are normalised: folders get 0755, and regular files get 0755 when the owner could
      // execute them, otherwise 0644. For example, 0700 becomes 0755 and 0600 becomes 0644.
      archive_entry_set_perm(entry, (perm & 0100) ? 0755 : 0644);
    } else {
      return fail(QStringLiteral("not a file, folder or link: ") + name);
    }
    // Judged on what the entry says it holds, before any of it reaches the disk.
    const qint64 declared = archive_entry_size_is_set(entry) ? qint64(archive_entry_size(entry)) : 0;
    if (++entries > limits.entries) return fail(QStringLiteral("more entries than an update may hold"));
    // Subtracting avoids overflow. With a 64 MiB limit and 60 MiB counted, a 5 MiB entry fails
    // because 5 > 4. An entry with no size set counts as zero.
    if (declared < 0 || declared > limits.bytes - bytes)
      return fail(QStringLiteral("more bytes than an update may unpack: ") + name);
    bytes += declared;

    archive_entry_set_pathname(entry, QFile::encodeName(parts->join(QLatin1Char('/'))).constData());
    // Ownership becomes the running user's, so no stored owner reaches the disk.
    archive_entry_set_uid(entry, ::getuid());
    archive_entry_set_gid(entry, ::getgid());

    // Writer warnings are accepted; only failures end the extraction.
    if (archive_write_header(disk.get(), entry) < ARCHIVE_WARN)
      return fail(QStringLiteral("cannot write ") + name + QStringLiteral(": ") +
                  text(archive_error_string(disk.get())));
    if (declared > 0) {
      const void* buffer = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      qint64 written = 0;
      for (;;) {
        const int d = archive_read_data_block(in.get(), &buffer, &size, &offset);
        if (d == ARCHIVE_EOF) break;
        if (d != ARCHIVE_OK) return fail(QStringLiteral("unreadable: ") + text(archive_error_string(in.get())));
        written += qint64(size);
        // Each block must fit inside the declared size, both as a running total and as offset plus
        // length. Example: with 100 bytes declared, a 40-byte block at offset 80 fails because 80
        // > 60.
        if (written > declared || offset < 0 || offset > declared - qint64(size))
          return fail(QStringLiteral("more data than the entry says: ") + name);
        if (archive_write_data_block(disk.get(), buffer, size, offset) < ARCHIVE_OK)
          return fail(QStringLiteral("cannot write ") + name + QStringLiteral(": ") +
                      text(archive_error_string(disk.get())));
      }
    }
    if (archive_write_finish_entry(disk.get()) < ARCHIVE_WARN)
      return fail(QStringLiteral("cannot write ") + name + QStringLiteral(": ") +
                  text(archive_error_string(disk.get())));
  }
  // Closing the disk writer also applies deferred folder modes and times, so its failure fails the
  // whole extraction.
  if (archive_write_close(disk.get()) != ARCHIVE_OK)
    return fail(QStringLiteral("cannot finish: ") + text(archive_error_string(disk.get())));
  if (top.isEmpty()) return fail(QStringLiteral("empty archive"));

  const QString folder = destination + QLatin1Char('/') + top;
  struct stat st {};
  // lstat stops a top that is a link from being followed.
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
    // The canonical path resolves every link in the chain; only the root itself or a path under it
    // stays inside.
    if (real != root && !real.startsWith(root + QLatin1Char('/')))
      return fail(QStringLiteral("link out of the folder: ") + info.filePath());
  }
  out.folder = folder;
  return out;
}

// One folder on the way down from the top of a removal.
struct Level {
  // Device and inode identify the folder, so the climb back through ".." can confirm it reached
  // the same one.
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;                  // in its parent
  std::vector<std::string> folders;  // its subfolders still to remove
};

// Removes what `fd` (a folder) holds but folders, and lists the folders in `level`.
// False when something stays.
bool clearFiles(int fd, Level& level) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  level.dev = st.st_dev;
  level.ino = st.st_ino;
  // Our own folder without write or search permission (a read-only resource folder).
  if ((st.st_mode & S_IRWXU) != S_IRWXU && st.st_uid == ::geteuid()) ::fchmod(fd, st.st_mode | S_IRWXU);
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate keeps
  // fd open for the caller.
  const int listFd = ::dup(fd);
  if (listFd < 0) return false;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return false;
  }
  bool ok = true;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    bool folder = e->d_type == DT_DIR;
    // When the file system reports no type, fstatat without following links decides, so a link to
    // a folder is unlinked like a file.
    if (e->d_type == DT_UNKNOWN) {
      struct stat est {};
      folder = ::fstatat(fd, e->d_name, &est, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(est.st_mode);
    }
    if (folder)
      level.folders.emplace_back(e->d_name);
    else if (::unlinkat(fd, e->d_name, 0) != 0 && errno != ENOENT)
      ok = false;
  }
  ::closedir(dir);
  return ok;
}

// Removes the folder `name` of `parentFd` with everything in it. Depth-first without
// recursion, holding one folder open at a time: the way back up is "..", checked
// against the folder it came from, so a tree moved meanwhile ends the removal.
bool removeFolderAt(int parentFd, const char* name) {
  // O_NOFOLLOW makes a link standing in place of the folder fail to open instead of being entered;
  // a missing folder counts as removed.
  int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  std::vector<Level> levels(1);
  levels.back().name = name;
  bool ok = clearFiles(fd, levels.back());
  while (fd >= 0) {
    Level& here = levels.back();
    if (!here.folders.empty()) {
      const std::string child = std::move(here.folders.back());
      here.folders.pop_back();
      // An already empty subfolder goes at once without being opened; otherwise the walk descends
      // into it.
      if (::unlinkat(fd, child.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) continue;
      const int childFd = ::openat(fd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (childFd < 0) {
        ok = ok && errno == ENOENT;
        continue;
      }
      ::close(fd);
      fd = childFd;
      levels.emplace_back().name = child;
      if (!clearFiles(fd, levels.back())) ok = false;
      continue;
    }
    // This folder is empty, or as empty as it gets: back up, and remove it there.
    if (levels.size() == 1) {
      ::close(fd);
      break;
    }
    const std::string done = std::move(here.name);
    levels.pop_back();
    const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = -1;
    struct stat st {};
    // If ".." is no longer the recorded parent, for example because the tree was moved, the
    // removal stops and fails rather than deleting elsewhere.
    if (up < 0 || ::fstat(up, &st) != 0 || st.st_dev != levels.back().dev || st.st_ino != levels.back().ino) {
      if (up >= 0) ::close(up);
      return false;
    }
    fd = up;
    if (::unlinkat(fd, done.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
  }
  // The top folder itself is removed from its parent only after the walk.
  if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return false;
  return ok;
}

}  // namespace

// Example: a 1 MiB archive gives 32 MiB, raised to the 64 MiB floor, and 16384 entries. A 10 MiB
// archive gives 320 MiB and 163840 entries, capped at 65536. Sizes above 32 MiB take the 1 GiB
// ceiling directly instead of multiplying, and negative sizes count as 0.
UnpackLimits UnpackLimits::forArchive(qint64 archiveBytes) {
  const qint64 size = std::max<qint64>(0, archiveBytes);
  const qint64 bytes = size > kUnpackCeilingBytes / kUnpackFactor ? kUnpackCeilingBytes : size * kUnpackFactor;
  return {std::clamp(bytes, kUnpackFloorBytes, kUnpackCeilingBytes),
          std::clamp(size / kArchiveBytesPerEntry, kEntriesFloor, kEntriesCeiling)};
}

// A file or link is unlinked and a folder goes through removeFolderAt. A missing path counts as
// removed, while an empty path or a last part of "", "." or ".." is refused.
bool removeTree(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(QDir::cleanPath(path));
  const QByteArray parent = QFile::encodeName(info.absolutePath());
  const QByteArray name = QFile::encodeName(info.fileName());
  if (name.isEmpty() || name == "." || name == "..") return false;
  const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return errno == ENOENT;
  struct stat st {};
  bool ok = true;
  if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    ok = errno == ENOENT;
  else if (S_ISDIR(st.st_mode))
    ok = removeFolderAt(parentFd, name.constData());
  else
    ok = ::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT;
  ::close(parentFd);
  return ok;
}

std::optional<BundleInfo> readBundleInfo(const QString& bundleFolder) {
  const QByteArray path = QFile::encodeName(bundleFolder + QLatin1Char('/') + QLatin1String(kBundleInfoFile));
  // O_NOFOLLOW refuses a link in place of the file, and O_NONBLOCK keeps a FIFO from blocking the
  // open. fstat then requires a regular file of at most 64 KiB.
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  QFile file;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxBundleInfoBytes ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }
  // Reading one byte past the limit catches a file that grew after the fstat.
  const QByteArray data = file.read(kMaxBundleInfoBytes + 1);
  if (data.size() > kMaxBundleInfoBytes) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(data);
  if (!doc.isObject()) return std::nullopt;
  const QJsonValue id = doc.object().value(QLatin1String("identifier"));
  const QJsonValue version = doc.object().value(QLatin1String("version"));
  // Both identifier and version must be strings; other fields are ignored.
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
  // The digest is returned as lowercase hex, 64 characters for SHA-256.
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

bool verifyBundle(const QString& bundleFolder, const QString& identifier, const QString& version,
                  const QString& executableName) {
  const auto info = readBundleInfo(bundleFolder);
  if (!info || info->identifier != identifier || info->version != version) return false;
  // The executable must be a plain name directly in the bundle folder. lstat then requires a
  // regular file, not a link, with the owner's execute bit.
  if (executableName.isEmpty() || executableName.contains(QLatin1Char('/'))) return false;
  struct stat st {};
  const QByteArray exe = QFile::encodeName(bundleFolder + QLatin1Char('/') + executableName);
  return ::lstat(exe.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

ExtractedBundle extractBundleArchive(const QString& archivePath, const QString& destination,
                                     std::optional<UnpackLimits> limits) {
  ExtractedBundle result;
  const UnpackLimits bounds = limits ? *limits : UnpackLimits::forArchive(QFileInfo(archivePath).size());
  // libarchive's safety checks work on paths relative to the working folder, which the
  // whole process shares; this thread takes a working folder of its own.
  std::thread worker([&] {
    // unshare(CLONE_FS) gives this thread its own working folder and umask, so the chdir and umask
    // below leave the rest of the process untouched.
    if (::unshare(CLONE_FS) != 0) {
      result.problem = QStringLiteral("no private working folder: ") + QString::fromLocal8Bit(std::strerror(errno));
      return;
    }
    ::umask(022);
    if (::chdir(QFile::encodeName(destination).constData()) != 0) {
      result.problem = QStringLiteral("cannot enter ") + destination;
      return;
    }
    // Passing the absolute destination makes the returned folder absolute, even when the
    // destination was relative.
    result = extractHere(archivePath, QDir(destination).absolutePath(), bounds);
  });
  // Joining at once makes the call synchronous, which keeps the by-reference captures of result
  // and bounds alive for the thread's whole run.
  worker.join();
  return result;
}

}  // namespace qo
