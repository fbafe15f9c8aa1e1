/*
 * Tests the swap that puts a staged bundle in place of the installed one. The swap waits while the
 * instance lock at lockPath is held, then exchanges the staged and installed folders, removes the
 * work folder and asks the user's service manager to launch the new executable. Each case writes
 * an old and a new bundle under a temporary folder whose name holds a space and a dollar sign,
 * snapshots both trees and compares snapshots after the run. The swap runs both as a child of the
 * test binary started with kSwapModeFlag and in-process through runSwap, whose SwapOptions hooks
 * replace exchange, rename and the wait. swapRefusal and parseSwapArguments are checked against
 * paths that break the expected layout.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <unistd.h>

#include "maintenance/bundleswap.h"
#include "platform/processes.h"
#include "support/eventloop.h"
#include "support/qstringprinter.h"
#include "support/testarchive.h"

namespace qo {
namespace {

// Identifier written into both bundles; a target carrying another identifier is refused.
const QString kId = "com.quorvane.orbel";

// Holds the request and the snapshots of the installed and staged trees taken before any swap; the
// fallback test calls SetUp again per case to rebuild them.
struct BundleSwapTest : ::testing::Test {
  QTemporaryDir root;
  SwapRequest request;
  QMap<QString, QByteArray> oldTree, newTree;

  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    // The space and the dollar sign in the folder name make every path test quoting on its way
    // through the command line and the launch script.
    const QString apps = root.path() + "/my $apps";
    request.pid = 999999;
    request.lockPath = root.path() + "/run/com.quorvane.orbel.lock";
    request.installed = apps + "/Quorvane Orbel";
    // The work folder sits beside the installed bundle under the numbered update name, and the
    // staged bundle lives in its staged subfolder, the layout that argument parsing and
    // swapRefusal accept.
    request.work = apps + "/.QuorvaneOrbelUpdate-1";
    request.staged = request.work + "/staged/Quorvane Orbel";
    ASSERT_TRUE(test::writeBundle(request.installed, kId, "1.0", "old"));
    ASSERT_TRUE(test::writeBundle(request.staged, kId, "2.0", "new"));
    // A relative link inside the new bundle, so the new tree holds a link that has to arrive
    // unchanged.
    QFile::link("Licence.txt", request.staged + "/Licence link");
    oldTree = test::snapshot(request.installed);
    newTree = test::snapshot(request.staged);

    // Stands in for the user's service manager: records what it was asked to start.
    QDir().mkpath(root.path() + "/bin");
    QFile fake(root.path() + "/bin/systemd-run");
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    // The script prints each argument on its own line, turns every $$ back into $, and writes the
    // lines to a file named started next to itself, which started() reads back.
    fake.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done | sed 's/\\$\\$/$/g' > \"$(dirname \"$0\")/started\"\n");
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // Flag, pid, lock path, staged, installed, work, in the order swap mode reads them;
  // ArgumentsMustDescribeTheUpdatersLayout drops the flag and indexes the rest from zero.
  QStringList swapArguments() const {
    return {kSwapModeFlag,     QString::number(request.pid), request.lockPath, request.staged, request.installed,
            request.work};
  }

  void startSwapProcess(QProcess& process) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Putting the fixture's bin folder first on PATH makes the child find the launch script before
    // any real service manager.
    env.insert("PATH", root.path() + "/bin:" + env.value("PATH"));
    process.setProcessEnvironment(env);
    process.start(QO_TEST_BINARY, swapArguments());
    ASSERT_TRUE(process.waitForStarted(30000));
  }

  // Empty when nothing was launched, because only a run of the script creates the file.
  QStringList started() const {
    QFile f(root.path() + "/bin/started");
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
};

// While the test holds the instance lock the child says it is waiting and moves nothing. Releasing
// the lock lets it swap, remove the work folder and launch the new executable with --user first
// and -- just before the executable path.
TEST_F(BundleSwapTest, SwapModeWaitsForTheRunningCopyThenExchangesAndRelaunches) {
  auto lock = std::make_unique<InstanceLock>(request.lockPath);
  ASSERT_TRUE(lock->tryAcquire());

  QProcess swap;
  startSwapProcess(swap);
  QByteArray err;
  // Reads stderr in 10 ms slices, collecting it until the waiting message appears.
  ASSERT_TRUE(test::waitUntil([&] {
    swap.waitForReadyRead(10);
    err += swap.readAllStandardError();
    return err.contains("waiting for the running copy to quit");
  }));
  // Still held: nothing has moved.
  test::spin(300);
  EXPECT_EQ(swap.state(), QProcess::Running);
  EXPECT_EQ(test::snapshot(request.installed), oldTree);

  // Destroying the lock object releases the lock the child is waiting on.
  lock.reset();
  ASSERT_TRUE(swap.waitForFinished(120000));
  EXPECT_EQ(swap.exitCode(), 0) << swap.readAllStandardError().toStdString();
  EXPECT_EQ(test::snapshot(request.installed), newTree);
  EXPECT_FALSE(QFileInfo::exists(request.work));
  const QStringList args = started();
  ASSERT_FALSE(args.isEmpty());
  EXPECT_EQ(args.first(), "--user");
  EXPECT_EQ(args.last(), request.installed + "/quorvane-orbel");
  EXPECT_EQ(args.at(args.size() - 2), "--");
}

// A folder at request.previous() with nothing at the installed path looks like a swap stopped
// between renames. The next run moves it back, exits with 1, removes the work folder and still
// relaunches the restored old executable.
TEST_F(BundleSwapTest, SwapStoppedBetweenItsTwoRenamesIsUndoneOnTheNextRun) {
  ASSERT_EQ(::rename(QFile::encodeName(request.installed).constData(),
                     QFile::encodeName(request.previous()).constData()),
            0);
  QProcess swap;
  startSwapProcess(swap);
  ASSERT_TRUE(swap.waitForFinished(120000));
  EXPECT_EQ(swap.exitCode(), 1);
  EXPECT_EQ(test::snapshot(request.installed), oldTree);
  EXPECT_FALSE(QFileInfo::exists(request.work));
  EXPECT_EQ(started().value(started().size() - 1), request.installed + "/quorvane-orbel");
}

// The exchange hook always fails with the case's errno. EINVAL, ENOSYS and EOPNOTSUPP fall back to
// two renames, while EACCES keeps the old bundle without trying them. The rename hook fails its
// Nth call with EXDEV; a failed second rename leaves the old tree because the first move is
// undone.
TEST_F(BundleSwapTest, FileSystemsWithoutExchangeUseTwoRenamesAndMoveBackOnFailure) {
  struct Case {
    const char* name;
    int exchangeErrno;
    int failingRename;  // 1-based call that fails, 0 none
    SwapOutcome outcome;
  };
  for (const Case& c : {Case{"exchange unsupported", EINVAL, 0, SwapOutcome::swapped},
                        Case{"no exchange call", ENOSYS, 0, SwapOutcome::swapped},
                        Case{"second rename fails", EINVAL, 2, SwapOutcome::kept},
                        Case{"first rename fails", EOPNOTSUPP, 1, SwapOutcome::kept},
                        Case{"exchange denied", EACCES, 0, SwapOutcome::kept}}) {
    SCOPED_TRACE(c.name);
    // SetUp rewrites both bundles and snapshots, since the previous case may have swapped them.
    SetUp();
    SwapOptions options;
    int renames = 0;
    options.exchange = [&](const QByteArray&, const QByteArray&) {
      errno = c.exchangeErrno;
      return -1;
    };
    options.rename = [&](const QByteArray& from, const QByteArray& to) {
      if (++renames == c.failingRename) {
        errno = EXDEV;
        return -1;
      }
      return ::rename(from.constData(), to.constData());
    };
    EXPECT_EQ(runSwap(request, options), c.outcome);
    EXPECT_EQ(test::snapshot(request.installed), c.outcome == SwapOutcome::swapped ? newTree : oldTree);
    EXPECT_FALSE(QFileInfo::exists(request.work));
    // Clearing the installed folder lets the next SetUp write the old bundle into an empty place.
    QDir(request.installed).removeRecursively();
  }
}

// A copy of sleep runs from the bundle's executable path and its pid goes into the request. With a
// 0.6 s wait polled every 0.1 s, runSwap gives up with oldCopyRunning, leaving the tree as it was
// and no work folder.
TEST_F(BundleSwapTest, OldCopyThatNeverQuitsKeepsTheInstalledVersion) {
  // The old copy: a program running from the installed bundle's executable.
  const QString exe = request.installed + "/quorvane-orbel";
  QFile::remove(exe);
  ASSERT_TRUE(QFile::copy("/bin/sleep", exe));
  // Snapshot again, because the executable was just replaced.
  oldTree = test::snapshot(request.installed);
  QProcess old;
  old.start(exe, {"60"});
  ASSERT_TRUE(old.waitForStarted(30000));
  request.pid = old.processId();

  SwapOptions options;
  options.waitSeconds = 0.6;
  options.pollSeconds = 0.1;
  EXPECT_EQ(runSwap(request, options), SwapOutcome::oldCopyRunning);
  EXPECT_EQ(test::snapshot(request.installed), oldTree);
  EXPECT_FALSE(QFileInfo::exists(request.work));
  old.kill();
  old.waitForFinished(5000);
}

// Arguments in the right shape that point at a documents folder. The child prints a refusal naming
// that folder and never reports success; no file under root changes and nothing is launched.
TEST_F(BundleSwapTest, StrayArgumentsNamingAUsersFolderChangeNothing) {
  // The command line of a swap, written by hand: a folder of the user's as the target.
  const QString home = root.path() + "/home";
  ASSERT_TRUE(QDir().mkpath(home + "/Documents"));
  ASSERT_TRUE(QDir().mkpath(home + "/.QuorvaneOrbelUpdate-2/staged/x"));
  for (const QString& f : {home + "/Documents/thesis.txt", home + "/.QuorvaneOrbelUpdate-2/staged/x/notes.txt"}) {
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mine");
  }
  const auto before = test::snapshot(root.path());
  QProcess swap;
  swap.start(QO_TEST_BINARY, {kSwapModeFlag, "999999", root.path() + "/run/lock", home + "/.QuorvaneOrbelUpdate-2/staged/x",
                              home + "/Documents", home + "/.QuorvaneOrbelUpdate-2"});
  ASSERT_TRUE(swap.waitForFinished(120000));
  EXPECT_NE(swap.exitCode(), 0);
  const QByteArray said = swap.readAllStandardError();
  EXPECT_TRUE(said.contains("refused")) << said.toStdString();
  EXPECT_TRUE(said.contains("Documents is not a bundle")) << said.toStdString();
  EXPECT_FALSE(said.contains("update installed"));
  EXPECT_EQ(test::snapshot(root.path()), before);
  EXPECT_TRUE(started().isEmpty());
}

// Each case breaks one layout rule while the rest matches request. swapRefusal must give a reason,
// runSwap must return refused and the whole root tree must match its earlier snapshot. The
// unchanged request gets an empty refusal.
TEST_F(BundleSwapTest, SwapChangesOnlyTheUpdatersOwnFolders) {
  const QString apps = QFileInfo(request.installed).absolutePath();
  ASSERT_TRUE(test::writeBundle(apps + "/.QuorvaneOrbelUpdate-3/staged/Quorvane Orbel", kId, "2.0"));
  ASSERT_TRUE(test::writeBundle(apps + "/Other", "com.other.app", "1.0"));
  ASSERT_TRUE(test::writeBundle(root.path() + "/elsewhere/staged/Quorvane Orbel", kId, "2.0"));
  ASSERT_TRUE(test::writeBundle(apps + "/Updates/staged/Quorvane Orbel", kId, "2.0"));
  ASSERT_TRUE(QDir().mkpath(apps + "/.QuorvaneOrbelUpdate-4/staged/Plain"));
  // The linked-to tree holds a valid staged bundle, so only the link itself can cause the refusal.
  QFile::link(root.path() + "/elsewhere", apps + "/.QuorvaneOrbelUpdate-5");
  QFile::link(request.installed, apps + "/Installed link");
  struct Case {
    const char* name;
    QString staged, installed, work;
  };
  const QString work3 = apps + "/.QuorvaneOrbelUpdate-3";
  const QList<Case> cases{
      {"work folder of another name", apps + "/Updates/staged/Quorvane Orbel", request.installed, apps + "/Updates"},
      {"work folder that is a link", apps + "/.QuorvaneOrbelUpdate-5/staged/Quorvane Orbel", request.installed,
       apps + "/.QuorvaneOrbelUpdate-5"},
      {"staged folder without bundle.json", apps + "/.QuorvaneOrbelUpdate-4/staged/Plain", request.installed,
       apps + "/.QuorvaneOrbelUpdate-4"},
      {"target of another identifier", work3 + "/staged/Quorvane Orbel", apps + "/Other", work3},
      {"target that is a link", work3 + "/staged/Quorvane Orbel", apps + "/Installed link", work3},
      {"nothing installed and nothing to restore", work3 + "/staged/Quorvane Orbel", apps + "/Missing", work3},
  };
  const auto before = test::snapshot(root.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwapRequest r = request;
    r.staged = c.staged;
    r.installed = c.installed;
    r.work = c.work;
    EXPECT_FALSE(swapRefusal(r).isEmpty());
    EXPECT_EQ(runSwap(r), SwapOutcome::refused);
    EXPECT_EQ(test::snapshot(root.path()), before);
  }
  EXPECT_EQ(swapRefusal(request), QString());
}

// parseSwapArguments gets the arguments after the flag. Each of these must fail: dropping the pid,
// a pid that is not a number or is 1, a relative staged path, a staged path outside the work
// folder, a work folder in another parent, or a work folder that is the installed bundle.
TEST_F(BundleSwapTest, ArgumentsMustDescribeTheUpdatersLayout) {
  const QStringList good = swapArguments().mid(1);
  ASSERT_TRUE(parseSwapArguments(good));
  auto with = [&](int i, const QString& v) {
    QStringList a = good;
    a[i] = v;
    return a;
  };
  EXPECT_FALSE(parseSwapArguments(good.mid(1)));
  EXPECT_FALSE(parseSwapArguments(with(0, "abc")));
  EXPECT_FALSE(parseSwapArguments(with(0, "1")));
  EXPECT_FALSE(parseSwapArguments(with(2, "staged/Quorvane Orbel")));
  EXPECT_FALSE(parseSwapArguments(with(2, root.path() + "/elsewhere/Quorvane Orbel")));
  EXPECT_FALSE(parseSwapArguments(with(4, root.path() + "/other/.QuorvaneOrbelUpdate-1")));
  EXPECT_FALSE(parseSwapArguments(with(4, request.installed)));
}

}  // namespace
}  // namespace qo
