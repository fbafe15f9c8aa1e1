/*
 * Starts real copies of the built program, each with a private home and XDG folders. It checks the
 * single-instance rule through the lock file in the runtime folder. A second plain copy exits with
 * status 0, while a --demo copy ends the running one with SIGTERM and takes the lock over. A
 * process named only in a stale file, or holding the lock from another program, is left alone.
 * Lock holders under earlier identifiers are stood in for by forked children holding an fcntl
 * write lock.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/defaults.h"
#include "platform/processes.h"
#include "state/settings.h"
#include "support/eventloop.h"

namespace qo {
namespace {

// Real copies of the application, each in the same private home and runtime folder.
struct SingleInstanceTest : ::testing::Test {
  QTemporaryDir root;
  // The launched copies are killed in TearDown and waited on for up to 3 s each.
  std::vector<std::unique_ptr<QProcess>> copies;
  // Forked lock holders are killed with SIGKILL and reaped in TearDown, so a test that reaps one
  // itself must clear this list.
  std::vector<pid_t> forked;

  // A home whose path has spaces, quotes, a percent sign and a dollar sign.
  QString dir(const char* name) const {
    return root.path() + QStringLiteral("/my \"home\" it's 100% $HOME/") + QLatin1String(name);
  }
  QString lockFile() const { return dir("runtime/com.quorvane.orbel.lock"); }

  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    for (const char* d : {"home", "runtime", "config", "cache", "data", "state"}) QDir().mkpath(dir(d));
    // Restricts the runtime folder to its owner (0700), which is what XDG_RUNTIME_DIR is expected
    // to be.
    QFile::setPermissions(dir("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // No first-run alerts: these copies are about the single-instance rule.
    Defaults seed(dir("config/quorvane-orbel"));
    seed.set(keys::welcomeShown, true);
    seed.set(keys::loginItemSetUp, true);
    ASSERT_TRUE(seed.synchronize());
  }

  void TearDown() override {
    for (auto& p : copies) {
      p->kill();
      p->waitForFinished(3000);
    }
    for (pid_t pid : forked) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  QProcess* launch(const QStringList& args = {}) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir("home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir("runtime"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir("config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir("cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir("data"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir("state"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Points the session bus at a socket path that is never created, so the copies cannot reach a
    // real session bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir("no-bus"));
    p->setProcessEnvironment(env);
    p->setProgram(QStringLiteral(QO_TEST_BINARY));
    p->setArguments(args);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start();
    // Allows up to 30 s to start on a slow machine.
    EXPECT_TRUE(p->waitForStarted(30000));
    copies.push_back(std::move(p));
    return copies.back().get();
  }

  // A process of another program that holds `path` locked until killed.
  pid_t holdLockInOtherProgram(const QString& path) {
    int ready[2];
    // Uses a pipe as a handshake: the child reports whether it got the lock before this function
    // returns.
    if (::pipe(ready) != 0) return -1;
    const QByteArray file = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
      // Only async-signal-safe calls here.
      const int fd = ::open(file.constData(), O_RDWR | O_CREAT, 0600);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      // Writes 'y' only if the file opened and F_SETLK took the whole-file write lock without
      // waiting. Otherwise it writes 'n'.
      const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0) ? 'y' : 'n';
      [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
      // Sleeps until a signal arrives, so the lock lasts until SIGKILL.
      for (;;) ::pause();
    }
    // Recorded before the handshake, so TearDown reaps the child even when locking failed.
    forked.push_back(child);
    ::close(ready[1]);
    char ok = 0;
    // The read blocks until the child writes. EOF or 'n' yields -1.
    const bool locked = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
    return locked ? child : -1;
  }

  bool holds(QProcess* p) {
    // Polls until lockFileHolder names this copy's process id.
    return test::waitUntil([&] { return lockFileHolder(lockFile()) == pid_t(p->processId()); });
  }
  // A copy ends after its start, which on a busy machine takes many seconds.
  bool endsWithZero(QProcess* p) {
    return p->waitForFinished(120000) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
  }
};

TEST_F(SingleInstanceTest, SecondCopyExitsQuietlyAndTheFirstRunsOn) {
  QProcess* first = launch();
  ASSERT_TRUE(holds(first));
  QProcess* second = launch();
  EXPECT_TRUE(endsWithZero(second));
  // The first copy must still be running after the second one has ended.
  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_EQ(lockFileHolder(lockFile()), pid_t(first->processId()));
}

TEST_F(SingleInstanceTest, DemoEndsTheRunningCopyAndAfterwardsKeepsOthersOut) {
  QProcess* normal = launch();
  ASSERT_TRUE(holds(normal));
  QProcess* demo = launch({QStringLiteral("--demo")});
  EXPECT_TRUE(endsWithZero(normal)) << "asked politely: its SIGTERM handler ends it with status 0";
  ASSERT_TRUE(holds(demo));
  QProcess* late = launch();
  EXPECT_TRUE(endsWithZero(late));
  EXPECT_EQ(demo->state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, StaleFilesAndStrangersAreNeverSignalled) {
  // A lock file left by a crash names a process id now used by an unrelated program.
  QProcess stranger;
  stranger.start(QStringLiteral("sleep"), {QStringLiteral("30")});
  ASSERT_TRUE(stranger.waitForStarted());
  {
    QFile f(lockFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Only the stranger's pid and a newline are written. No lock is held on the file.
    f.write(QByteArray::number(stranger.processId()) + "\n");
  }
  QProcess* normal = launch();
  ASSERT_TRUE(holds(normal)) << "a stale file is no obstacle";
  QProcess* demo = launch({QStringLiteral("--demo")});
  EXPECT_TRUE(endsWithZero(normal));
  ASSERT_TRUE(holds(demo));
  EXPECT_EQ(stranger.state(), QProcess::Running);
  stranger.kill();
  stranger.waitForFinished();
}

TEST_F(SingleInstanceTest, ALockHeldByAnotherProgramIsNotSignalled) {
  const pid_t child = holdLockInOtherProgram(lockFile());
  ASSERT_GT(child, 0);

  QProcess* demo = launch({QStringLiteral("--demo")});
  // Gives the demo a second to deal with the held lock before checking.
  test::spin(1000);
  EXPECT_EQ(demo->state(), QProcess::Running) << "demo goes on";
  // waitpid with WNOHANG returns 0 while the child is still alive, meaning no signal ended it.
  EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the program holding the lock was signalled";
  EXPECT_EQ(lockFileHolder(lockFile()), child);

  // Once that program lets go, the demo takes the lock over, and keeps later copies out.
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child is already reaped, so TearDown must not kill or wait on that pid again.
  forked.clear();
  EXPECT_TRUE(holds(demo));
  EXPECT_TRUE(endsWithZero(launch()));
}

TEST_F(SingleInstanceTest, CopiesOfAnEarlierBuildAreAskedToQuit) {
  const pid_t earlier = holdLockInOtherProgram(dir("runtime/local.quorvane.orbel.lock"));
  ASSERT_GT(earlier, 0);
  QProcess* normal = launch();
  ASSERT_TRUE(holds(normal));
  int status = 0;
  // Reaping here also captures the exit status, which must show death by SIGTERM rather than
  // SIGKILL.
  ASSERT_TRUE(test::waitUntil([&] { return ::waitpid(earlier, &status, WNOHANG) == earlier; }));
  forked.clear();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

  // The demo leaves them alone.
  const pid_t another = holdLockInOtherProgram(dir("runtime/io.github.quorvane.orbel.lock"));
  ASSERT_GT(another, 0);
  launch({QStringLiteral("--demo")});
  // The demo's start is shown by the normal copy ending with status 0.
  EXPECT_TRUE(endsWithZero(normal));
  test::spin(300);
  // The holder under the other earlier identifier must still be alive after the demo has started.
  EXPECT_EQ(::waitpid(another, nullptr, WNOHANG), 0);
}

}  // namespace
}  // namespace qo
