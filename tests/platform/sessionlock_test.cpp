#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <future>
#include <memory>

#include "platform/linux/linuxsessionlock.h"
#include "support/dbusdaemon.h"
#include "support/eventloop.h"
#include "support/fakebusservice.h"

namespace qo::test {
namespace {

const QString kFd = "org.freedesktop.ScreenSaver";
const QString kFdPath = "/org/freedesktop/ScreenSaver";
const QString kGnome = "org.gnome.ScreenSaver";
const QString kGnomePath = "/org/gnome/ScreenSaver";
const QString kLogin = "org.freedesktop.login1";
const QString kSessionPath = "/org/freedesktop/login1/session/auto";

// Asks off the main thread, as the delegate does, while the main thread serves.
bool ask(SessionLock& l) {
  auto f = std::async(std::launch::async, [&l] { return l.screenIsLocked(); });
  EXPECT_TRUE(waitUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return f.get();
}

// A private bus standing for both the session and the system bus.
class SessionLockBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().isEmpty()) << "dbus-daemon did not start";
    client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus_.address(), "client"));
    ASSERT_TRUE(client_->isConnected());
  }
  void TearDown() override {
    lock_.reset();
    services_.clear();
    client_.reset();
    QDBusConnection::disconnectFromBus("client");
  }

  FakeBusService& serve(const QString& service, const QString& path) {
    const QString name = QStringLiteral("svc%1").arg(services_.size());
    services_.push_back(std::make_unique<FakeBusService>(bus_.address(), name, service, path));
    return *services_.back();
  }
  // The services answer at once, or in seconds on a busy machine: a test that waits for
  // the time-out passes a short one.
  LinuxSessionLock& lock(int timeoutMs = 20000) {
    lock_ = std::make_unique<LinuxSessionLock>(*client_, *client_, LinuxSessionLock::Options{timeoutMs, kSessionPath});
    QObject::connect(lock_.get(), &SessionLock::locked, [this] { events_ += 'L'; });
    QObject::connect(lock_.get(), &SessionLock::unlocked, [this] { events_ += 'U'; });
    EXPECT_TRUE(waitUntil([this] { return lock_->ownersKnown(); }));
    return *lock_;
  }
  DBusDaemon bus_;
  std::unique_ptr<QDBusConnection> client_;
  std::vector<std::unique_ptr<FakeBusService>> services_;
  std::unique_ptr<LinuxSessionLock> lock_;
  QString events_;
};

TEST_F(SessionLockBus, FlagComesFromAnyOfTheThreeSources) {
  auto& fd = serve(kFd, kFdPath);
  auto& gnome = serve(kGnome, kGnomePath);
  auto& login = serve(kLogin, kSessionPath);
  auto& l = lock();

  struct Case {
    QVariant fd, gnome, hint;
    bool locked;
  };
  const Case cases[] = {
      {false, false, false, false},
      {true, false, false, true},
      {false, true, false, true},
      {false, false, true, true},
      {"true", 1, QString("yes"), false},  // only a Bool counts
  };
  for (const Case& c : cases) {
    fd.object.value = c.fd;
    gnome.object.value = c.gnome;
    login.object.value = c.hint;
    EXPECT_EQ(ask(l), c.locked) << c.fd.toString().toStdString() << c.gnome.toString().toStdString()
                                << c.hint.toString().toStdString();
  }
  EXPECT_EQ(login.object.calls, 5);
}

TEST_F(SessionLockBus, ErrorsSilenceAndAbsenceReadAsUnlocked) {
  auto& l = lock(300);
  EXPECT_FALSE(ask(l));  // nobody serves

  auto& fd = serve(kFd, kFdPath);
  auto& login = serve(kLogin, kSessionPath);
  fd.object.mode = FakeBusObject::Mode::fail;
  login.object.mode = FakeBusObject::Mode::silent;
  login.object.value = true;
  EXPECT_FALSE(ask(l));  // the silent one runs into the time-out

  // A failing source does not hide another that reports the lock (asked with a time-out
  // that a slow answer does not reach).
  login.object.mode = FakeBusObject::Mode::answer;
  EXPECT_TRUE(ask(lock()));
}

TEST(SessionLockNoBus, DisconnectedBusesReadAsUnlockedAndSendNothing) {
  QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "nobus");
  ASSERT_FALSE(none.isConnected());
  LinuxSessionLock l(none, none);
  EXPECT_FALSE(l.screenIsLocked());
  QDBusConnection::disconnectFromBus("nobus");
}

// A desktop where another desktop's screensavers are installed but not running: the bus
// could start each of them, and every start leaves a line in a file.
TEST(SessionLockActivation, PollsStartNoServiceAndStillReadARunningOne) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString starts = dir.filePath("starts");
  const QString script = dir.filePath("record-start");
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // It fails to come up, as another desktop's screensaver does outside that desktop.
    f.write("#!/bin/sh\necho \"$1\" >> '" + starts.toUtf8() + "'\nexit 1\n");
  }
  ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  ASSERT_TRUE(QDir(dir.path()).mkdir("services"));
  for (const QString& name : {kFd, kGnome}) {
    QFile f(dir.filePath("services/" + name + ".service"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("[D-BUS Service]\nName=" + name + "\nExec=" + script + " " + name + "\n").toUtf8());
  }
  auto startCount = [&] {
    QFile f(starts);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
  };

  DBusDaemon bus({dir.filePath("services")});
  ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
  // The bus would start them: a call that asks for it starts the service.
  QDBusConnection probe = bus.connect("probe");
  probe.asyncCall(QDBusMessage::createMethodCall(kGnome, kGnomePath, kGnome, "GetActive"));
  ASSERT_TRUE(waitUntil([&] { return startCount() == 1; }));

  QDBusConnection client = bus.connect("client");
  LinuxSessionLock l(client, client, LinuxSessionLock::Options{1000, kSessionPath});
  // A poll may come before the owners are known: here the main thread has not yet
  // heard them.
  ASSERT_FALSE(l.ownersKnown());
  EXPECT_FALSE(l.screenIsLocked());
  ASSERT_TRUE(waitUntil([&] { return l.ownersKnown(); }));
  for (int poll = 0; poll < 5; ++poll) EXPECT_FALSE(ask(l));
  EXPECT_EQ(startCount(), 1);

  // A screensaver that runs is asked as before.
  FakeBusService fd(bus.address(), "fd", kFd, kFdPath);
  fd.object.value = true;
  EXPECT_TRUE(waitUntil([&] { return ask(l); }));
  EXPECT_GE(fd.object.calls, 1);
  EXPECT_EQ(startCount(), 1);
}

TEST_F(SessionLockBus, ActiveChangedBecomesLockAndUnlock) {
  auto& l = lock();
  (void)l;
  // The service may come after us.
  auto& fd = serve(kFd, kFdPath);
  ASSERT_TRUE(waitUntil([&] {
    fd.emitSignal(kFd, "ActiveChanged", true);
    spin(20);
    return !events_.isEmpty();
  }));
  events_.clear();
  fd.emitSignal(kFd, "ActiveChanged", false);
  ASSERT_TRUE(waitUntil([&] { return events_.endsWith('U'); }));
  EXPECT_TRUE(QRegularExpression("^L*U$").match(events_).hasMatch()) << events_.toStdString();
}

TEST_F(SessionLockBus, BothServicesAnnouncingOneLockGiveOneNotification) {
  // One process owning both names keeps the order of its signals.
  auto& svc = serve(kFd, kFdPath);
  svc.bus.registerService(kGnome);
  lock();
  auto send = [&](const QString& path, const QString& iface, bool active) {
    QDBusMessage m = QDBusMessage::createSignal(path, iface, "ActiveChanged");
    m << active;
    svc.bus.send(m);
  };
  send(kFdPath, kFd, true);        // L
  send(kGnomePath, kGnome, true);  // the echo
  send(kGnomePath, kGnome, false); // U
  send(kFdPath, kFd, false);       // the echo
  send(kFdPath, kFd, false);       // the same service again: U
  send(kGnomePath, kGnome, true);  // L
  ASSERT_TRUE(waitUntil([&] { return events_.size() >= 4; }));
  spin(50);
  EXPECT_EQ(events_, "LUUL");
}

TEST_F(SessionLockBus, SignalsFromOtherSendersAreIgnored) {
  auto& fd = serve(kFd, kFdPath);
  auto& rogue = serve(QString(), kFdPath);
  lock();
  rogue.emitSignal(kFd, "ActiveChanged", true);
  // A round trip makes sure the bus has dealt with the rogue signal first.
  rogue.bus.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId"));
  fd.emitSignal(kFd, "ActiveChanged", false);
  ASSERT_TRUE(waitUntil([&] { return !events_.isEmpty(); }));
  spin(50);
  EXPECT_EQ(events_, "U");
}

}  // namespace
}  // namespace qo::test
