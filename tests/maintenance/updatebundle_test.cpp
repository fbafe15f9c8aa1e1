/*
 * Tests the update-bundle helpers. extractBundleArchive unpacks a tar.xz into a staging folder and
 * refuses unsafe or oversized archives. verifyBundle and readBundleInfo read a bundle's identity,
 * and removeTree deletes deep trees without following links. A SHA-256 digest and an Ed25519
 * signature bind an update statement to one exact file. Archives are built in memory from
 * ArchiveEntry lists by the test helpers, written under a QTemporaryDir, and unpacked into a fresh
 * folder per call, so no case sees another's output.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "maintenance/updatebundle.h"
#include "platform/linux/ed25519signature.h"
#include "support/qstringprinter.h"
#include "support/testarchive.h"
#include "support/testsigner.h"

namespace qo {
namespace {

using test::ArchiveEntry;
const QString kTop = "Quorvane Orbel";
const QString kId = "com.quorvane.orbel";

struct UpdateBundleTest : ::testing::Test {
  QTemporaryDir root;

  // Parent folders are made first so names such as "c/bundle.json" work. The open is checked with
  // EXPECT, not ASSERT, so a failure is recorded and the path is still returned.
  QString write(const QByteArray& data, const QString& name = "update.tar.xz") {
    const QString path = root.path() + "/" + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
  }

  // Unpacks into a fresh folder; `outside` is a file next to it that no entry may reach.
  ExtractedBundle extract(const QList<ArchiveEntry>& entries, QString* destination = nullptr) {
    // The static counter gives every call in the process its own x<n>/staged folder and
    // a<n>.tar.xz archive name.
    static int n = 0;
    const QString dest = root.path() + QStringLiteral("/x%1/staged").arg(++n);
    QDir().mkpath(dest);
    if (destination) *destination = dest;
    return extractBundleArchive(write(test::makeTarXz(entries), QStringLiteral("a%1.tar.xz").arg(n)), dest);
  }
};

TEST_F(UpdateBundleTest, GoodBundleUnpacksWithOrdinaryModesAndItsLinkInside) {
  QList<ArchiveEntry> entries = test::bundleEntries(kTop, kId, "1.3");
  // Modes 0600, 0700 and 0500 plus a hard link to the bundle's Licence.txt exercise the mode rules
  // and in-tree hard links below.
  entries << ArchiveEntry::makeFile(kTop + "/resources/private.dat", "x", 0600)
          << ArchiveEntry::makeFile(kTop + "/resources/tool", "x", 0700)
          << ArchiveEntry::makeFolder(kTop + "/locked", 0500)
          << ArchiveEntry{kTop + "/Licence copy.txt", ArchiveEntry::hardlink, {}, 0644, kTop + "/Licence.txt"};
  QString dest;
  const ExtractedBundle b = extract(entries, &dest);
  ASSERT_TRUE(b.ok()) << b.problem.toStdString();
  EXPECT_EQ(b.folder, dest + "/" + kTop);
  EXPECT_TRUE(verifyBundle(b.folder, kId, "1.3", "quorvane-orbel"));
  // The version is matched as an exact string: "1.3.0" is not "1.3".
  EXPECT_FALSE(verifyBundle(b.folder, kId, "1.3.0", "quorvane-orbel"));
  EXPECT_FALSE(verifyBundle(b.folder, "com.other.app", "1.3", "quorvane-orbel"));
  EXPECT_FALSE(verifyBundle(b.folder, kId, "1.3", "other-name"));

  auto mode = [&](const QString& rel) {
    // lstat reads the entry itself rather than a link's target; the 07777 mask keeps the
    // permission and special bits and drops the file type.
    struct stat st {};
    ::lstat(QFile::encodeName(b.folder + "/" + rel).constData(), &st);
    return st.st_mode & 07777;
  };
  // Modes come out normalized: 0700 becomes 0755, 0600 becomes 0644 and the 0500 folder 0755, so
  // an owner execute bit decides between 0755 and 0644.
  EXPECT_EQ(mode("quorvane-orbel"), 0755u);
  EXPECT_EQ(mode("bundle.json"), 0644u);
  EXPECT_EQ(mode("resources/private.dat"), 0644u);
  EXPECT_EQ(mode("resources/tool"), 0755u);
  EXPECT_EQ(mode("locked"), 0755u);
  // A link whose target stays inside the top folder is created as a link.
  EXPECT_EQ(QFileInfo(b.folder + "/resources/current").symLinkTarget(), b.folder + "/resources/icon.svg");
  QFile copy(b.folder + "/Licence copy.txt");
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  // The hard link reads the content of the file it names, so it was created inside the tree.
  EXPECT_EQ(copy.readAll(), "Licence");
}

TEST_F(UpdateBundleTest, AnyUnsafeEntryRefusesTheWholeArchive) {
  struct Case {
    const char* name;
    QList<ArchiveEntry> extra;
  };
  QList<ArchiveEntry> deep;
  // Each step adds 11 characters to the 14 of the top name; the loop stops once a path reaches
  // 4200, past Linux's PATH_MAX of 4096.
  for (QString p = kTop + "/nested-abc"; p.size() < 4200; p += "/nested-abc") deep << ArchiveEntry::makeFolder(p);
  // "link out through another link" needs link resolution: a/b/top resolves to the top folder
  // itself, so top/../.. leaves it, although a/b/top/../.. read as text stays inside. "file
  // written through a link" is refused even though res points inside.
  const QList<Case> cases{
      {"path past PATH_MAX", deep},
      {"dot-dot", {ArchiveEntry::makeFile(kTop + "/../escaped", "x")}},
      {"dot-dot inside", {ArchiveEntry::makeFile(kTop + "/resources/../../escaped", "x")}},
      {"absolute path", {ArchiveEntry::makeFile(root.path() + "/escaped", "x")}},
      {"absolute link", {ArchiveEntry::makeLink(kTop + "/etc", "/etc")}},
      {"link up and out", {ArchiveEntry::makeLink(kTop + "/up", "../..")}},
      {"link to the top's parent", {ArchiveEntry::makeLink(kTop + "/resources/up", "../..")}},
      {"link out through another link",
       {ArchiveEntry::makeFolder(kTop + "/a"), ArchiveEntry::makeFolder(kTop + "/a/b"),
        ArchiveEntry::makeLink(kTop + "/a/b/top", "../.."), ArchiveEntry::makeLink(kTop + "/a/b/out", "top/../..")}},
      {"file written through a link",
       {ArchiveEntry::makeLink(kTop + "/res", "resources"), ArchiveEntry::makeFile(kTop + "/res/new", "x")}},
      {"hard link out", {ArchiveEntry{kTop + "/passwd", ArchiveEntry::hardlink, {}, 0644, "/etc/passwd"}}},
      {"device file", {ArchiveEntry{kTop + "/null", ArchiveEntry::device, {}, 0666, {}}}},
      {"fifo", {ArchiveEntry{kTop + "/pipe", ArchiveEntry::fifo, {}, 0644, {}}}},
      {"setuid", {ArchiveEntry::makeFile(kTop + "/su", "x", 04755)}},
      {"setgid folder", {ArchiveEntry::makeFolder(kTop + "/shared", 02755)}},
      {"sticky", {ArchiveEntry::makeFolder(kTop + "/tmp", 01777)}},
      {"second top folder", {ArchiveEntry::makeFolder("Other"), ArchiveEntry::makeFile("Other/x", "x")}},
      {"file at the top", {ArchiveEntry::makeFile("README", "x")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString dest;
    // Each case is a good bundle plus the extra entries, so only those entries can cause the
    // refusal.
    const ExtractedBundle b = extract(test::bundleEntries(kTop, kId, "1.3") + c.extra, &dest);
    EXPECT_FALSE(b.ok());
    EXPECT_FALSE(b.problem.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/escaped"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dest).absolutePath() + "/escaped"));
  }

  // Nothing usable: not an archive, an empty one, a top that is a file.
  const QString dest = root.path() + "/plain";
  QDir().mkpath(dest);
  EXPECT_FALSE(extractBundleArchive(write("not an archive at all", "plain.tar.xz"), dest).ok());
  // An empty entry list still makes a valid but empty archive, which must also be refused.
  EXPECT_FALSE(extract({}).ok());
  EXPECT_FALSE(extract({ArchiveEntry::makeFile(kTop, "x")}).ok());
}

// Limits count only file contents, and every entry (folders and links too). An archive exactly at
// both limits unpacks, while one byte or one entry fewer allowed refuses it, so the limits are
// inclusive.
TEST_F(UpdateBundleTest, UnpackingStopsAtItsLimitsBeforeWritingPastThem) {
  const QList<ArchiveEntry> entries = test::bundleEntries(kTop, kId, "1.3");
  qint64 bytes = 0;
  for (const ArchiveEntry& e : entries) bytes += e.kind == ArchiveEntry::file ? e.data.size() : 0;
  struct Case {
    const char* name;
    UnpackLimits limits;
    bool ok;
  };
  for (const Case& c : {Case{"exactly at both limits", {bytes, entries.size()}, true},
                        Case{"one byte over", {bytes - 1, entries.size()}, false},
                        Case{"one entry over", {bytes, entries.size() - 1}, false}}) {
    SCOPED_TRACE(c.name);
    const QString dest = root.path() + "/limits-" + c.name;
    QDir().mkpath(dest);
    const ExtractedBundle b = extractBundleArchive(write(test::makeTarXz(entries), QString(c.name) + ".tar.xz"), dest,
                                                   c.limits);
    EXPECT_EQ(b.ok(), c.ok) << b.problem.toStdString();
  }

  // 2 GiB of zeros beside a good bundle in a few hundred KiB: refused by the limits of
  // the archive's own size, before one byte of the zeros is written.
  const QByteArray bomb = test::makeTarXzWithZeros(entries, kTop + "/zeros", qint64(2) << 30);
  // These bounds ensure the compressed bomb is genuinely small, so limits derived from its size,
  // not its 2 GiB content, must stop it.
  ASSERT_LT(bomb.size(), 400 * 1024);
  ASSERT_GT(bomb.size(), 0);
  const QString dest = root.path() + "/bomb";
  QDir().mkpath(dest);
  const ExtractedBundle b = extractBundleArchive(write(bomb, "bomb.tar.xz"), dest);
  EXPECT_FALSE(b.ok());
  // The problem text names the offending entry.
  EXPECT_TRUE(b.problem.contains("zeros")) << b.problem.toStdString();
  EXPECT_FALSE(QFileInfo::exists(dest + "/" + kTop + "/zeros"));

  struct Size {
    qint64 archive;
    UnpackLimits limits;
  };
  // forArchive(-1) gives 64 MiB and 4096 entries. 300 KiB gives 64 MiB and 4800 entries, one per
  // 64 archive bytes. For 10 MiB the bytes scale 32 to 1 into 320 MiB, and the entries reach their
  // cap of 65536 instead of 163840. For 1 GiB the bytes are capped at 1 GiB.
  for (const Size& c : {Size{-1, {64 << 20, 4096}}, Size{300 << 10, {64 << 20, 4800}},
                        Size{10 << 20, {320 << 20, 65536}}, Size{qint64(1) << 30, {qint64(1) << 30, 65536}}}) {
    const UnpackLimits l = UnpackLimits::forArchive(c.archive);
    EXPECT_EQ(l.bytes, c.limits.bytes) << c.archive;
    EXPECT_EQ(l.entries, c.limits.entries) << c.archive;
  }
}

TEST_F(UpdateBundleTest, RemoveTreeReachesAnyDepthAndNeverFollowsLinks) {
  // Outside the tree: what its links point at must survive.
  const QString outside = root.path() + "/outside";
  // The links made below point into this tree; its snapshot must come through every removal
  // unchanged.
  ASSERT_TRUE(test::writeBundle(outside, kId, "1.0"));
  const auto outsideTree = test::snapshot(outside);

  const QString top = root.path() + "/.QuorvaneOrbelUpdate-1";
  ASSERT_TRUE(QDir().mkpath(top + "/staged/locked"));
  write("x", ".QuorvaneOrbelUpdate-1/staged/locked/file");
  ::chmod(QFile::encodeName(top + "/staged/locked").constData(), 0500);
  ::mkfifo(QFile::encodeName(top + "/pipe").constData(), 0600);
  QFile::link(outside, top + "/staged/folder link");
  QFile::link(outside + "/bundle.json", top + "/file link");
  // 1,500 nested folders: a path of about 16,500 characters, far past PATH_MAX.
  int fd = ::open(QFile::encodeName(top + "/staged").constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 1500; ++i) {
    // Each level is made and opened relative to the previous level's descriptor, so no full path
    // is ever formed; the old descriptor is closed once the next is open.
    ASSERT_EQ(::mkdirat(fd, "nested-abc", 0755), 0);
    const int next = ::openat(fd, "nested-abc", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  ::symlinkat(QFile::encodeName(outside).constData(), fd, "deep link");
  ::close(::openat(fd, "deep file", O_WRONLY | O_CREAT, 0644));
  ::close(fd);
  EXPECT_FALSE(QDir(top).removeRecursively());  // what a path-based removal leaves

  EXPECT_TRUE(removeTree(top));
  EXPECT_FALSE(QFileInfo::exists(top));
  // The folder, file and deep links were removed themselves; nothing they point at changed.
  EXPECT_EQ(test::snapshot(outside), outsideTree);

  // A link at the top is removed itself; a missing path is already gone.
  const QString link = root.path() + "/top link";
  QFile::link(outside, link);
  EXPECT_TRUE(removeTree(link));
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_EQ(test::snapshot(outside), outsideTree);
  // A missing path counts as already removed and returns true.
  EXPECT_TRUE(removeTree(root.path() + "/missing"));
}

TEST_F(UpdateBundleTest, BundleInfoIsReadWithoutFollowingLinks) {
  const QString bundle = root.path() + "/b";
  ASSERT_TRUE(test::writeBundle(bundle, kId, "2.0"));
  const auto info = readBundleInfo(bundle);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->identifier, kId);
  EXPECT_EQ(info->version, "2.0");

  const QString linked = root.path() + "/linked";
  QDir().mkpath(linked);
  // bundle.json as a link is refused even though its target is a valid file.
  QFile::link(bundle + "/bundle.json", linked + "/bundle.json");
  EXPECT_FALSE(readBundleInfo(linked));
  // A version given as a JSON number, not a string, is refused.
  write(R"({"identifier": "com.quorvane.orbel", "version": 2})", "c/bundle.json");
  EXPECT_FALSE(readBundleInfo(root.path() + "/c"));
  EXPECT_FALSE(readBundleInfo(root.path() + "/missing"));
}

TEST_F(UpdateBundleTest, DigestAndSignatureBindTheExactFile) {
  // An odd size is a multiple of no power-of-two buffer, and the pattern i * 131 mod 251 keeps the
  // bytes from being uniform.
  QByteArray data(3 * 1024 * 1024 + 17, '\0');
  for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(i * 131 % 251);
  const QString path = write(data, "big.bin");
  const auto digest = fileSHA256Hex(path);
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
  EXPECT_FALSE(fileSHA256Hex(root.path() + "/missing"));

  test::TestSigner maker;
  test::TestSigner other;
  const Ed25519Signature verifier(maker.publicKey());
  // The statement binds identifier, version, digest and size; changing any single one of them
  // below invalidates the signature.
  const UpdateStatement statement{kId, "1.3", *digest, data.size()};
  const QByteArray signature = maker.sign(statement);
  EXPECT_TRUE(verifier.isValid(statement, signature));
  for (UpdateStatement changed : {UpdateStatement{kId, "1.4", *digest, data.size()},
                                  UpdateStatement{"com.other.app", "1.3", *digest, data.size()},
                                  UpdateStatement{kId, "1.3", QString(64, 'a'), data.size()},
                                  UpdateStatement{kId, "1.3", *digest, data.size() + 1}})
    EXPECT_FALSE(verifier.isValid(changed, signature));
  EXPECT_FALSE(verifier.isValid(statement, other.sign(statement)));
  // An Ed25519 signature is 64 bytes, so one byte short must fail.
  EXPECT_FALSE(verifier.isValid(statement, signature.left(63)));
  // A verifier built from an empty key accepts nothing.
  EXPECT_FALSE(Ed25519Signature(QByteArray()).isValid(statement, signature));
  // Building the key from base64 gives the same verifier as from raw bytes.
  EXPECT_TRUE(Ed25519Signature::fromBase64(maker.publicKey().toBase64()).isValid(statement, signature));
}

}  // namespace
}  // namespace qo
