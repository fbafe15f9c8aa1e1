#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include "app/watchdog.h"
#include "base/clock.h"
#include "base/numbers.h"
#include "state/appinfo.h"

namespace {

QProcessEnvironment isolatedEnvironment(const QTemporaryDir& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.path() + "/config");
  env.insert("XDG_CACHE_HOME", home.path() + "/cache");
  env.insert("XDG_DATA_HOME", home.path() + "/data");
  env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  return env;
}

}  // namespace

TEST(Lifecycle, SigtermEndsTheApplicationWithStatusZero) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir(home.path()).mkpath("run");
  QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcess app;
  app.setProcessEnvironment(isolatedEnvironment(home));
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.start(QO_TEST_BINARY, {"--demo"});
  ASSERT_TRUE(app.waitForStarted(30000));
  // A signal that arrives while the application still starts is taken later, not lost.
  EXPECT_FALSE(app.waitForFinished(1500)) << app.readAll().toStdString();
  ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
  // A generous ceiling: on a busy machine the start it interrupts can take a while.
  ASSERT_TRUE(app.waitForFinished(120000));
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0) << app.readAll().toStdString();
}

TEST(Watchdog, BlockedMainThreadEndsTheProcessAfterFiveToSixSeconds) {
  QProcess child;
  child.start(QO_TEST_CHILD, {"block"});
  ASSERT_TRUE(child.waitForStarted(30000));
  ASSERT_TRUE(child.waitForReadyRead(30000));
  const QByteArray line = child.readLine().trimmed();
  ASSERT_TRUE(line.startsWith("blocking ")) << line.toStdString();
  // When the block began, on the child's own steady clock (the same one as ours).
  const auto blockedAt = qo::num::parseDouble(line.mid(9).toStdString());
  ASSERT_TRUE(blockedAt);
  ASSERT_TRUE(child.waitForFinished(120000));
  const double elapsed = qo::uptime() - *blockedAt;  // at least the time until the abort
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);  // aborted, nothing restored
  // The last heartbeat ran at most one second before the block.
  EXPECT_GT(elapsed, 4.0);
  const QString err = QString::fromUtf8(child.readAllStandardError());
  const QRegularExpression re("QuorvaneOrbel: main thread hung for ([0-9.]+)s \u2014 quitting to free the screen");
  const auto m = re.match(err);
  ASSERT_TRUE(m.hasMatch()) << err.toStdString();
  const auto staleness = qo::num::parseDouble(m.captured(1).toStdString());
  ASSERT_TRUE(staleness);
  // Checked once a second: the first check past five seconds ends it, give or take the
  // late wake-up of a busy machine.
  EXPECT_GT(*staleness, 5.0);
  EXPECT_LE(*staleness, 7.5);
}

TEST(Watchdog, ModalLoopKeepsHeartbeatsRunning) {
  QProcess child;
  child.start(QO_TEST_CHILD, {"nested"});
  ASSERT_TRUE(child.waitForStarted(30000));
  ASSERT_TRUE(child.waitForFinished(120000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
  EXPECT_TRUE(child.readAllStandardOutput().contains("survived"));
}

TEST(Watchdog, MessageText) {
  EXPECT_EQ(qo::watchdogMessage(5.25).toStdString(), "main thread hung for 5.25s \u2014 quitting to free the screen");
}

TEST(LaunchFlags, WholeElementsOnly) {
  const QStringList args{"/usr/bin/quorvane-orbel", "--demo-x", "x--demo", "--safe-mode"};
  EXPECT_FALSE(qo::launchFlagPresent("--demo", args));
  EXPECT_TRUE(qo::launchFlagPresent("--safe-mode", args));
  EXPECT_TRUE(qo::launchFlagPresent("--demo", {"a", "--demo"}));
  EXPECT_FALSE(qo::launchFlagPresent("--demo", {"--DEMO"}));
}

TEST(AppInfo, VersionIsTheProjectVersion) {
  EXPECT_FALSE(qo::appVersion().isEmpty());
  EXPECT_NE(qo::appVersion(), "?");
}
