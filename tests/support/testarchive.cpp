/*
 * Builds .tar.xz archives and bundle folders for tests and records folder trees for comparison.
 * makeTarXz writes the entries through a libarchive pax writer with its xz filter into a Sink via
 * collect. makeTarXzWithZeros instead writes the tar part alone, unblocked and cut off after the
 * header of the zero file, compresses it as one xz block with liblzma, then appends one 8 MiB
 * block of zeros as often as needed plus a block for the remainder, and assembles header, blocks,
 * index and footer of the xz stream by hand. bundleEntries and writeBundle share bundleJson, and
 * snapshot reads any tree back as path to contents.
 */
#include "support/testarchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qo::test {

namespace {
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;
using Entry = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;

// What a writer gives; once `shut`, every further byte is refused.
struct Sink {
  QByteArray bytes;
  bool shut = false;
};

// The write callback of libarchive: it takes every byte and reports them all written, or returns
// -1 once the sink is shut, which libarchive treats as a failed write.
la_ssize_t collect(archive*, void* out, const void* data, size_t size) {
  auto* sink = static_cast<Sink*>(out);
  if (sink->shut) return -1;
  sink->bytes.append(static_cast<const char*>(data), qsizetype(size));
  return la_ssize_t(size);
}

void setEntry(archive_entry* entry, const ArchiveEntry& e) {
  archive_entry_set_pathname(entry, QFile::encodeName(e.path).constData());
  archive_entry_set_perm(entry, mode_t(e.mode));
  // A fixed mtime, so the archive does not depend on when the test runs.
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
      // A hard link is a regular-file entry with a link target and no data of its own.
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
}

// The entries as a tar, then only the header of `tail` as a file of `tailSize` bytes:
// its data and the end of the archive are left to the caller.
QByteArray tarUpTo(const QList<ArchiveEntry>& entries, const ArchiveEntry& tail, qint64 tailSize) {
  Sink sink;
  {
    const Writer a(archive_write_new(), &archive_write_free);
    archive_write_set_format_pax_restricted(a.get());
    archive_write_set_bytes_per_block(a.get(), 0);  // unblocked: every header reaches the sink at once
    archive_write_open(a.get(), &sink, nullptr, &collect, nullptr);
    // The tail goes through setEntry like the rest; only its size is then replaced by tailSize.
    const QList<ArchiveEntry> all = entries + QList<ArchiveEntry>{tail};
    for (qsizetype i = 0; i < all.size(); ++i) {
      const ArchiveEntry& e = all[i];
      const bool last = i == all.size() - 1;
      const Entry entry(archive_entry_new(), &archive_entry_free);
      setEntry(entry.get(), e);
      // The header announces tailSize bytes that this writer never sends; makeTarXzWithZeros
      // supplies them as separate xz blocks.
      if (last) archive_entry_set_size(entry.get(), tailSize);
      archive_write_header(a.get(), entry.get());
      // Only files with data write data, and the tail never does.
      if (!last && e.kind == ArchiveEntry::file && !e.data.isEmpty())
        archive_write_data(a.get(), e.data.constData(), size_t(e.data.size()));
    }
    // Nothing more: the close that freeing runs gives up at its first refused byte, so
    // no zeros for the data and no end of archive. (archive_write_fail would skip that
    // close, and with it the release of the writer's output buffer.)
    sink.shut = true;
  }
  return sink.bytes;
}

// One xz block of `data`, as it stands in a stream, with its index sizes.
struct XzBlock {
  QByteArray bytes;
  lzma_vli unpadded = 0;
  lzma_vli uncompressed = 0;
};

// Compresses `data` as one LZMA2 block at preset 6 with a CRC32 check, in one call into a buffer
// sized by lzma_block_buffer_bound; on failure it returns no bytes, which the caller takes as
// failure.
XzBlock xzBlock(const QByteArray& data) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 6);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_block block{};
  block.version = 0;
  block.check = LZMA_CHECK_CRC32;
  block.filters = filters;
  XzBlock out;
  out.bytes.resize(qsizetype(lzma_block_buffer_bound(size_t(data.size()))));
  size_t written = 0;
  if (lzma_block_buffer_encode(&block, nullptr, reinterpret_cast<const uint8_t*>(data.constData()),
                               size_t(data.size()), reinterpret_cast<uint8_t*>(out.bytes.data()), &written,
                               size_t(out.bytes.size())) != LZMA_OK)
    return {};
  out.bytes.truncate(qsizetype(written));
  // The index needs each block's unpadded and uncompressed sizes, in the order of the blocks.
  out.unpadded = lzma_block_unpadded_size(&block);
  out.uncompressed = block.uncompressed_size;
  return out;
}

}  // namespace

QByteArray makeTarXzWithZeros(const QList<ArchiveEntry>& entries, const QString& zeroPath, qint64 zeroBytes) {
  // 8 << 20 is 8,388,608 bytes, 8 MiB of zeros per repeated block.
  constexpr qint64 kPiece = 8 << 20;
  // Tar data lies in 512-byte records, so any other count gives an empty result.
  if (zeroBytes % 512 != 0) return {};
  // After the file's zeros, the end of the archive: two more blocks of zeros.
  const qint64 zeros = zeroBytes + 1024;
  // A file with no data: tarUpTo gives its header the size zeroBytes.
  const ArchiveEntry file = ArchiveEntry::makeFile(zeroPath, {});
  const XzBlock head = xzBlock(tarUpTo(entries, file, zeroBytes));
  const XzBlock piece = xzBlock(QByteArray(kPiece, '\0'));
  const XzBlock rest = xzBlock(QByteArray(zeros % kPiece, '\0'));

  lzma_stream_flags flags{};
  flags.version = 0;
  flags.check = LZMA_CHECK_CRC32;
  QByteArray out(LZMA_STREAM_HEADER_SIZE, '\0');
  // ok gathers every step from here on; an empty rest counts as a failure only when a remainder is
  // needed.
  bool ok = !head.bytes.isEmpty() && !piece.bytes.isEmpty() && (zeros % kPiece == 0 || !rest.bytes.isEmpty()) &&
            lzma_stream_header_encode(&flags, reinterpret_cast<uint8_t*>(out.data())) == LZMA_OK;
  lzma_index* index = lzma_index_init(nullptr);
  // Each block's bytes join the stream and its sizes join the index in the same order, which a
  // decoder checks against each other.
  auto append = [&](const XzBlock& b) {
    out += b.bytes;
    ok = ok && lzma_index_append(index, nullptr, b.unpadded, b.uncompressed) == LZMA_OK;
  };
  append(head);
  // The same compressed piece is appended each time, so only one 8 MiB block is ever compressed.
  for (qint64 i = 0; i < zeros / kPiece; ++i) append(piece);
  if (zeros % kPiece) append(rest);

  QByteArray encodedIndex(qsizetype(lzma_index_size(index)), '\0');
  size_t at = 0;
  ok = ok && lzma_index_buffer_encode(index, reinterpret_cast<uint8_t*>(encodedIndex.data()), &at,
                                      size_t(encodedIndex.size())) == LZMA_OK;
  out += encodedIndex;
  // The footer's backward size is the size of the index, so a reader finds the index from the end
  // of the stream.
  flags.backward_size = lzma_index_size(index);
  lzma_index_end(index, nullptr);
  QByteArray footer(LZMA_STREAM_HEADER_SIZE, '\0');
  ok = ok && lzma_stream_footer_encode(&flags, reinterpret_cast<uint8_t*>(footer.data())) == LZMA_OK;
  // Any failed step gives an empty array rather than a broken stream.
  return ok ? out + footer : QByteArray();
}

QByteArray makeTarXz(const QList<ArchiveEntry>& entries) {
  Sink sink;
  const Writer a(archive_write_new(), &archive_write_free);
  archive_write_add_filter_xz(a.get());
  archive_write_set_format_pax_restricted(a.get());
  // One byte per last block: the output is not padded out to a full block.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  archive_write_open(a.get(), &sink, nullptr, &collect, nullptr);
  for (const ArchiveEntry& e : entries) {
    const Entry entry(archive_entry_new(), &archive_entry_free);
    setEntry(entry.get(), e);
    archive_write_header(a.get(), entry.get());
    if (e.kind == ArchiveEntry::file && !e.data.isEmpty())
      archive_write_data(a.get(), e.data.constData(), size_t(e.data.size()));
  }
  // Closing flushes the end of the archive and the rest of the xz stream through collect before
  // the bytes are read.
  archive_write_close(a.get());
  return sink.bytes;
}

QByteArray bundleJson(const QString& identifier, const QString& version) {
  return QJsonDocument(QJsonObject{{"identifier", identifier}, {"version", version}}).toJson();
}

// The link resources/current points to icon.svg relative to its own folder, so it stays inside the
// bundle.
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
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(folder)) return false;
  const QList<QPair<QString, QByteArray>> files{{"bundle.json", bundleJson(identifier, version)},
                                                {"quorvane-orbel", executable},
                                                {"Licence.txt", "Licence"}};
  for (const auto& [name, data] : files) {
    QFile f(folder + "/" + name);
    // Stops at the first file that cannot be opened or written whole.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) return false;
  }
  // The executable ends up readable, writable and executable by its owner only.
  return QFile::setPermissions(folder + "/quorvane-orbel", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QMap<QString, QByteArray> snapshot(const QString& folder) {
  QMap<QString, QByteArray> out;
  // Hidden and system entries count too, and paths are kept relative to `folder`, so two trees
  // compare by content alone.
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    const QString rel = QDir(folder).relativeFilePath(info.filePath());
    // Links are tested first, so a link to a folder is recorded by its target and never as
    // "<dir>".
    if (info.isSymLink()) {
      char target[4096];
      const ssize_t n = ::readlink(QFile::encodeName(info.filePath()).constData(), target, sizeof target);
      // readlink adds no terminator, so only its n bytes are used; a failed read gives an empty
      // target.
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
