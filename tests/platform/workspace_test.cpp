/*
 * Tests LinuxWorkspace's three jobs. It opens addresses through an injected opener. It reveals a
 * file through the FileManager1 D-Bus service on a private test bus, falling back to opening the
 * parent folder. It moves items into the trash under XDG_DATA_HOME and writes a .trashinfo record.
 * The fixture's opener records each URL and claims success, so the tests see what would have been
 * launched.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/linux/linuxworkspace.h"
#include "support/dbusdaemon.h"
#include "support/eventloop.h"
#include "support/fakebusservice.h"

namespace qo {
namespace {

struct WorkspaceTest : ::testing::Test {
  QList<QUrl> opened;
  LinuxWorkspace::Opener opener = [this](const QUrl& u) {
    opened << u;
    return true;
  };
};

TEST_F(WorkspaceTest, OpensOnlyAddressesWithAScheme) {
  // The bus address leads nowhere, since open and openFile do not use the bus.
  LinuxWorkspace ws(QStringLiteral("unix:path=/nonexistent"), opener);
  EXPECT_TRUE(ws.open(QUrl(QStringLiteral("https://orbel.example/help"))));
  EXPECT_TRUE(ws.openFile(QStringLiteral("/tmp/a b.txt")));
  // An empty URL and one without a scheme are refused before the opener is called, so only two
  // addresses are recorded.
  EXPECT_FALSE(ws.open(QUrl()));
  EXPECT_FALSE(ws.open(QUrl(QStringLiteral("no-scheme"))));
  ASSERT_EQ(opened.size(), 2);
  // openFile hands the opener a file URL whose local path keeps its space.
  EXPECT_EQ(opened[1].toLocalFile(), QStringLiteral("/tmp/a b.txt"));
}

// The file manager selects the item; without one (no owner, or one that never
// answers) the parent folder opens.
TEST_F(WorkspaceTest, RevealAsksTheFileManagerAndFallsBackToTheFolder) {
  test::DBusDaemon daemon;
  ASSERT_TRUE(daemon.ok());
  const QString item = QStringLiteral("/home/u/My Files/a#b.tar.xz");
  {
    test::FakeBusService fm(daemon.address(), QStringLiteral("fm"), QStringLiteral("org.freedesktop.FileManager1"),
                            QStringLiteral("/org/freedesktop/FileManager1"));
    LinuxWorkspace ws(daemon.address(), opener);
    // A long timeout keeps a slow reply from being taken for no reply.
    ws.revealTimeoutMs = 25000;  // it answers, late on a busy machine: no folder opens
    QVariantList seen;
    // Stands in for the fake object at the same path: it keeps the arguments of whatever call
    // arrives and sends an empty reply.
    struct Recorder : QDBusVirtualObject {
      QVariantList* seen;
      QString introspect(const QString&) const override { return {}; }
      bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        *seen = m.arguments();
        c.send(m.createReply());
        return true;
      }
    } recorder;
    recorder.seen = &seen;
    fm.bus.unregisterObject(fm.path);
    fm.bus.registerVirtualObject(fm.path, &recorder);
    ws.reveal(item);
    ASSERT_TRUE(test::waitUntil([&] { return !seen.isEmpty(); }));
    // The single argument is a list with one file URL, with the space as %20 and the '#' as %23.
    EXPECT_EQ(seen.value(0).toStringList(), QStringList{QStringLiteral("file:///home/u/My%20Files/a%23b.tar.xz")});
    // A short wait gives any wrong fallback time to show up.
    test::spin(100);
    EXPECT_TRUE(opened.isEmpty());
    // Unregistered before the block ends, because recorder is destroyed before fm and the bus
    // would otherwise keep a pointer to it.
    fm.bus.unregisterObject(fm.path);
  }
  {
    // No service owns the name now, so the parent folder opens at once.
    LinuxWorkspace ws(daemon.address(), opener);
    ws.reveal(item);
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.value(0).toLocalFile(), QStringLiteral("/home/u/My Files"));
  }
  {
    opened.clear();
    test::FakeBusService hung(daemon.address(), QStringLiteral("hung"), QStringLiteral("org.freedesktop.FileManager1"),
                              QStringLiteral("/org/freedesktop/FileManager1"));
    // The silent object never answers; after the 300 ms timeout the folder opens instead.
    hung.object.mode = test::FakeBusObject::Mode::silent;
    LinuxWorkspace ws(daemon.address(), opener);
    ws.revealTimeoutMs = 300;
    ws.reveal(item);
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.value(0).toLocalFile(), QStringLiteral("/home/u/My Files"));
  }
}

// Saves XDG_DATA_HOME and the working folder and restores both in TearDown. A variable that was
// unset before is unset again rather than set to empty.
struct TrashTest : WorkspaceTest {
  QTemporaryDir dir;
  QByteArray savedData = qgetenv("XDG_DATA_HOME");
  QString savedCwd = QDir::currentPath();
  void TearDown() override {
    QDir::setCurrent(savedCwd);
    if (savedData.isNull())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", savedData);
  }
  QString makeFile(const QString& name) {
    const QString p = dir.filePath(name);
    QFile f(p);
    // EXPECT rather than ASSERT, so the helper still returns the path when the open fails.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("payload");
    return p;
  }
};

// A data folder that does not exist yet is made, and the item lands in its trash,
// never in the working folder.
TEST_F(TrashTest, TrashesIntoTheDataFolderEvenWhenItIsMissing) {
  ASSERT_TRUE(dir.isValid());
  const QString data = dir.filePath(QStringLiteral("no/such/share"));
  qputenv("XDG_DATA_HOME", data.toUtf8());
  QDir(dir.path()).mkdir(QStringLiteral("cwd"));
  // The working folder changes to an empty one, so a trash path resolved relative to it would
  // leave files here.
  QDir::setCurrent(dir.filePath(QStringLiteral("cwd")));
  const QString victim = makeFile(QStringLiteral("old build.tar.xz"));

  LinuxWorkspace ws(QString(), opener);
  const auto inTrash = ws.moveToTrash(victim);
  ASSERT_TRUE(inTrash.has_value());
  // The item keeps its name inside the files folder of the trash.
  EXPECT_EQ(*inTrash, data + QStringLiteral("/Trash/files/old build.tar.xz"));
  EXPECT_TRUE(QFile::exists(*inTrash));
  EXPECT_FALSE(QFile::exists(victim));
  EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("cwd"))).isEmpty());

  // A path that does not exist gives no result.
  EXPECT_FALSE(ws.moveToTrash(dir.filePath(QStringLiteral("absent"))).has_value());
}

// The record beside a trashed item gives its old place as a URL path, so a file manager
// can put it back: spaces, '%', '#' and letters beyond ASCII percent-encoded.
TEST_F(TrashTest, RecordGivesTheOldPlacePercentEncoded) {
  ASSERT_TRUE(dir.isValid());
  const QString data = dir.filePath(QStringLiteral("share"));
  qputenv("XDG_DATA_HOME", data.toUtf8());
  // The folder name holds a space, '%', '#' and letters beyond ASCII, so each kind of escape
  // appears in the record.
  const QString folder = dir.filePath(QStringLiteral("My Apps 100% #1 \u00e9t\u00e9"));
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Quorvane Orbel")));
  const QString victim = folder + QStringLiteral("/Quorvane Orbel");

  LinuxWorkspace ws(QString(), opener);
  const auto inTrash = ws.moveToTrash(victim);
  ASSERT_TRUE(inTrash.has_value());
  // The record is named after the trashed item with .trashinfo added, inside the info folder.
  QFile record(data + QStringLiteral("/Trash/info/") + QFileInfo(*inTrash).fileName() + QStringLiteral(".trashinfo"));
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = record.readAll().split('\n');
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], "[Trash Info]");
  ASSERT_TRUE(lines[1].startsWith("Path="));
  const QByteArray path = lines[1].mid(5);
  // Only '/' stays unencoded: a space becomes %20, '%' becomes %25, '#' becomes %23, and é becomes
  // its UTF-8 bytes.
  EXPECT_EQ(path, QUrl::toPercentEncoding(victim, "/"));
  EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(path)), victim);
  EXPECT_TRUE(lines[2].startsWith("DeletionDate="));
}

// A data folder that cannot be made (a file is in its way) fails and leaves the item.
TEST_F(TrashTest, FailsAndKeepsTheItemWhenNoTrashCanBeMade) {
  ASSERT_TRUE(dir.isValid());
  const QString blocker = makeFile(QStringLiteral("blocker"));
  // XDG_DATA_HOME lies under a regular file, so its folders cannot be created.
  qputenv("XDG_DATA_HOME", (blocker + QStringLiteral("/share")).toUtf8());
  QDir(dir.path()).mkdir(QStringLiteral("cwd"));
  QDir::setCurrent(dir.filePath(QStringLiteral("cwd")));
  const QString victim = makeFile(QStringLiteral("keep.txt"));

  LinuxWorkspace ws(QString(), opener);
  EXPECT_FALSE(ws.moveToTrash(victim).has_value());
  EXPECT_TRUE(QFile::exists(victim));
  // The failed attempt also leaves nothing in the working folder.
  EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("cwd"))).isEmpty());
}

}  // namespace
}  // namespace qo
