#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>

#include <map>

#include "platform/linux/linuxpowersource.h"
#include "support/dbusdaemon.h"
#include "support/eventloop.h"

namespace qo {
namespace {

// Answers Properties.Get for one object the way the test says: with a value, an
// error, or not at all (the call is kept so the test can answer it late).
class FakeProperties : public QDBusVirtualObject {
 public:
  enum class Mode { value, error, silent };
  Mode mode = Mode::value;
  QVariant value;
  int gets = 0;
  QList<QDBusMessage> held;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") ||
        message.member() != QLatin1String("Get"))
      return false;
    ++gets;
    switch (mode) {
      case Mode::value:
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        break;
      case Mode::error:
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                 QStringLiteral("broken")));
        break;
      case Mode::silent:
        message.setDelayedReply(true);
        held << message;
        break;
    }
    return true;
  }
};

struct PowerSourceBusTest : ::testing::Test {
  test::DBusDaemon daemon;
  QDBusConnection service = daemon.connect(QStringLiteral("service"));
  FakeProperties upower, profiles;
  std::unique_ptr<LinuxPowerSource> source;
  int changes = 0;

  void SetUp() override { ASSERT_TRUE(daemon.ok()) << "dbus-daemon did not start"; }
  void TearDown() override { source.reset(); }

  void publishUPower(const QVariant& onBattery) {
    upower.value = onBattery;
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/UPower"), &upower));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.UPower")));
  }
  void publishProfiles(const QString& profile) {
    profiles.value = profile;
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/net/hadess/PowerProfiles"), &profiles));
    ASSERT_TRUE(service.registerService(QStringLiteral("net.hadess.PowerProfiles")));
  }
  // The time-out of each query: long unless a test waits for it to pass, as a busy
  // machine may take seconds to carry a call to the service on this thread and back.
  void startSource(int timeoutMs = 25000) {
    source = std::make_unique<LinuxPowerSource>(daemon.connect(QStringLiteral("client")), timeoutMs);
    QObject::connect(source.get(), &PowerSource::changed, [this] { ++changes; });
    source->start();
  }
  void pushChanged(const char* path, const char* iface, const QVariantMap& changed, const QStringList& gone = {}) {
    QDBusMessage m = QDBusMessage::createSignal(QString::fromLatin1(path), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                QStringLiteral("PropertiesChanged"));
    m << QString::fromLatin1(iface) << changed << gone;
    service.send(m);
  }
};

TEST_F(PowerSourceBusTest, ReadsBatteryAndPowerSaverThenFollowsChanges) {
  publishUPower(true);
  publishProfiles(QStringLiteral("power-saver"));
  startSource();
  ASSERT_TRUE(test::waitUntil([&] { return source->onBattery() && source->lowPowerMode(); }));

  const int before = changes;
  pushChanged("/org/freedesktop/UPower", "org.freedesktop.UPower", {{QStringLiteral("OnBattery"), false}});
  ASSERT_TRUE(test::waitUntil([&] { return !source->onBattery(); }));
  EXPECT_GT(changes, before);

  // A pushed value needs no new query.
  const int gets = upower.gets;
  pushChanged("/org/freedesktop/UPower", "org.freedesktop.UPower", {{QStringLiteral("OnBattery"), true}});
  ASSERT_TRUE(test::waitUntil([&] { return source->onBattery(); }));
  EXPECT_EQ(upower.gets, gets);

  // An invalidated property is read again.
  profiles.value = QStringLiteral("balanced");
  pushChanged("/net/hadess/PowerProfiles", "net.hadess.PowerProfiles", {}, {QStringLiteral("ActiveProfile")});
  ASSERT_TRUE(test::waitUntil([&] { return !source->lowPowerMode(); }));

  // Only the daemon itself is heard: another peer cannot claim the battery state.
  QDBusConnection intruder = daemon.connect(QStringLiteral("intruder"));
  QDBusMessage fake = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/UPower"),
                                                 QStringLiteral("org.freedesktop.DBus.Properties"),
                                                 QStringLiteral("PropertiesChanged"));
  fake << QStringLiteral("org.freedesktop.UPower") << QVariantMap{{QStringLiteral("OnBattery"), false}}
       << QStringList();
  intruder.send(fake);
  test::spin(100);
  EXPECT_TRUE(source->onBattery());

  // The daemon leaves the bus: false until it comes back.
  service.unregisterService(QStringLiteral("org.freedesktop.UPower"));
  ASSERT_TRUE(test::waitUntil([&] { return !source->onBattery(); }));
  service.registerService(QStringLiteral("org.freedesktop.UPower"));
  ASSERT_TRUE(test::waitUntil([&] { return source->onBattery(); }));
}

TEST_F(PowerSourceBusTest, MissingErrorsWrongTypesAndSilenceReadFalse) {
  // Nothing on the bus at all.
  startSource(300);
  ASSERT_TRUE(test::waitUntil([&] { return changes >= 3; }));
  EXPECT_FALSE(source->onBattery());
  EXPECT_FALSE(source->lowPowerMode());
  source.reset();

  publishUPower(QStringLiteral("true"));  // a text, not a boolean
  publishProfiles(QStringLiteral("Power-Saver"));
  startSource(300);
  ASSERT_TRUE(test::waitUntil([&] { return upower.gets == 1 && profiles.gets == 1 && changes >= 3; }));
  EXPECT_FALSE(source->onBattery());
  EXPECT_FALSE(source->lowPowerMode());
  source.reset();

  for (FakeProperties::Mode mode : {FakeProperties::Mode::error, FakeProperties::Mode::silent}) {
    upower.mode = profiles.mode = mode;
    upower.value = true;
    profiles.value = QStringLiteral("power-saver");
    changes = 0;
    startSource(300);
    ASSERT_TRUE(test::waitUntil([&] { return changes >= 3; }));
    EXPECT_FALSE(source->onBattery());
    EXPECT_FALSE(source->lowPowerMode());
    source.reset();
  }

  // Start never waits on the bus: the daemons never answer and the time-out is a minute,
  // so a start that waited for either would take that minute.
  upower.mode = profiles.mode = FakeProperties::Mode::silent;
  QElapsedTimer t;
  t.start();
  startSource(60000);
  EXPECT_LT(t.elapsed(), 30000) << "start waited on the bus";
  source.reset();
}

TEST_F(PowerSourceBusTest, ALateReplyNeverOverwritesANewerValue) {
  upower.mode = FakeProperties::Mode::silent;
  publishUPower(false);
  startSource();
  ASSERT_TRUE(test::waitUntil([&] { return upower.held.size() == 1; }));
  pushChanged("/org/freedesktop/UPower", "org.freedesktop.UPower", {{QStringLiteral("OnBattery"), true}});
  ASSERT_TRUE(test::waitUntil([&] { return source->onBattery(); }));

  // The old query answers now, with the value from before the change.
  service.send(upower.held.takeFirst().createReply(QVariant::fromValue(QDBusVariant(false))));
  test::spin(100);
  EXPECT_TRUE(source->onBattery());
}

// The production path: the system bus found through the environment, connected on a
// thread of its own.
TEST_F(PowerSourceBusTest, FindsTheSystemBusWithoutWaitingForIt) {
  // The bus library reads the system bus's address once per process.
  static bool addressRead = false;
  if (addressRead) GTEST_SKIP() << "an earlier run in this process fixed the system bus's address";
  addressRead = true;
  publishUPower(true);
  const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", daemon.address().toUtf8());
  source = std::make_unique<LinuxPowerSource>(25000);
  source->start();
  EXPECT_TRUE(test::waitUntil([&] { return source->onBattery(); }));
  // Destroyed before its connection arrives: nothing happens afterwards.
  { LinuxPowerSource(300).start(); }
  test::spin(100);
  if (saved.isNull())
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  else
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
}

TEST(PowerSourceNoBusTest, NoBusReadsFalseWithoutCrash) {
  LinuxPowerSource source(QDBusConnection(QStringLiteral("no-such-connection")), 100);
  int changes = 0;
  QObject::connect(&source, &PowerSource::changed, [&] { ++changes; });
  source.start();
  test::spin(50);
  EXPECT_FALSE(source.onBattery());
  EXPECT_FALSE(source.lowPowerMode());
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace qo
