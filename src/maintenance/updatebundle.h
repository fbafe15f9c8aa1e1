#pragma once

#include <QString>

#include <optional>

// The installed application on Linux is a bundle: one folder holding the executable,
// its resources, "Licence.txt" and "bundle.json", which names the bundle's identifier
// and version so they can be read without running anything. Updates arrive as a
// .tar.xz archive holding one such folder. Everything here may run off the main thread.
namespace qo {

inline constexpr const char* kBundleInfoFile = "bundle.json";
// The update's work folder beside the installed bundle: this prefix and a UUID.
inline constexpr const char* kWorkFolderPrefix = ".QuorvaneOrbelUpdate-";

struct BundleInfo {
  QString identifier;
  QString version;
};

// The bundle.json of a folder: a regular file (never through a link) of at most
// 64 KiB holding a JSON object with the texts "identifier" and "version".
std::optional<BundleInfo> readBundleInfo(const QString& bundleFolder);

// The file's SHA-256 digest as 64 lower-case hex digits, read in pieces of 1 MiB; none
// when the file cannot be opened. A read error ends the reading early.
std::optional<QString> fileSHA256Hex(const QString& path);

struct ExtractedBundle {
  QString folder;   // the archive's one top folder inside the destination; empty on failure
  QString problem;  // why the archive was refused (for the log)
  bool ok() const { return !folder.isEmpty(); }
};

// What an archive may unpack: its files' bytes in all and its entries. An xz archive
// can hold a thousand times its own size in zeros; an update may not fill the disk.
struct UnpackLimits {
  qint64 bytes = 0;
  qint64 entries = 0;

  // From the archive's (signed) size: a generous factor over what xz makes of programs
  // and resources, at least a floor for small bundles, at most a fixed ceiling.
  static UnpackLimits forArchive(qint64 archiveBytes);
};

// Unpacks a .tar.xz into `destination` (an existing empty folder). Only regular files,
// folders and links are accepted, all inside one top folder: no absolute paths, no
// "..", no links that lead out of that folder (also not by way of other links), no
// setuid, setgid or sticky bits; files get 0644 or 0755, folders 0755. An entry that
// would pass a limit is refused before any of it is written (the limits of the
// archive's size unless given). Any refused entry or read or write error fails the
// whole archive and leaves the partly written files for the caller to remove.
ExtractedBundle extractBundleArchive(const QString& archivePath, const QString& destination,
                                     std::optional<UnpackLimits> limits = std::nullopt);

// Removes `path` and, when it is a folder, everything in it at any depth. It works
// relative to open folder descriptors, so no path it uses grows past PATH_MAX, and it
// never follows a link: a link is removed, never what it points to. True when nothing
// is left at `path`.
bool removeTree(const QString& path);

// The bundle test of an unpacked update: its bundle.json names `identifier` and
// exactly `version`, and it holds the executable `executableName` as a regular file.
bool verifyBundle(const QString& bundleFolder, const QString& identifier, const QString& version,
                  const QString& executableName);

}  // namespace qo
