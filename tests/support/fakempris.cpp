/*
 * Runs an MPRIS player as a virtual object on a connection of its own to a test bus, serving the
 * Properties and Player interfaces from the `properties` map. Every call is recorded in `calls`
 * and `args` before `mode` decides whether to answer, refuse, hang or leave the bus. The
 * constructor registers the object first and the service name second; leaveBus() undoes both and
 * drops the connection.
 */
#include "fakempris.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

namespace qo::test {

namespace {
// Each player gets a fresh connection name, "fake-mpris-1", "fake-mpris-2" and so on, so several
// players can share one bus.
int counter = 0;
const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerIface = QStringLiteral("org.mpris.MediaPlayer2.Player");
}  // namespace

FakeMprisPlayer::FakeMprisPlayer(const QString& busAddress, const QString& busName)
    : name_(QStringLiteral("fake-mpris-%1").arg(++counter)),
      busName_(busName),
      connection_(QDBusConnection::connectToBus(busAddress, name_)) {
  properties = playingProperties();
  // True only when the connection is up, the object is registered and the name is taken; the &&
  // stops at the first failure.
  registered_ = connection_.isConnected() &&
                connection_.registerVirtualObject(path, this, QDBusConnection::SingleNode) &&
                connection_.registerService(busName_);
}

FakeMprisPlayer::~FakeMprisPlayer() { leaveBus(); }

QVariantMap FakeMprisPlayer::playingProperties() {
  // Length and Position follow MPRIS microseconds: a 215.373 second track, 12.5 seconds in.
  QVariantMap meta{
      {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/com/spotify/track/abc123")))},
      {QStringLiteral("xesam:title"), QStringLiteral("Night Drive")},
      {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Ada"), QStringLiteral("Bo")}},
      {QStringLiteral("xesam:album"), QStringLiteral("Roads")},
      {QStringLiteral("mpris:length"), QVariant::fromValue(qlonglong(215373000))},
      {QStringLiteral("mpris:artUrl"), QStringLiteral("https://i.example.com/image/abc")},
  };
  return QVariantMap{
      {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")},
      {QStringLiteral("LoopStatus"), QStringLiteral("None")},
      {QStringLiteral("Shuffle"), true},
      {QStringLiteral("Position"), QVariant::fromValue(qlonglong(12500000))},
      {QStringLiteral("Metadata"), meta},
  };
}

void FakeMprisPlayer::emitPropertiesChanged(const QVariantMap& changed) {
  QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  // PropertiesChanged carries the interface, the changed values and an empty list of invalidated
  // names.
  signal.setArguments({playerIface, changed, QStringList{}});
  connection_.send(signal);
}

// Gives up only the well-known name; the connection, its unique name and the object stay.
void FakeMprisPlayer::releaseName() { connection_.unregisterService(busName_); }

void FakeMprisPlayer::leaveBus() {
  // Returns at once once the player has left, so the destructor after a vanish does nothing more.
  if (!registered_) return;
  registered_ = false;
  connection_.unregisterObject(path);
  connection_ = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus(name_);
}

QString FakeMprisPlayer::introspect(const QString&) const { return {}; }

bool FakeMprisPlayer::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  const QString member = message.member();
  const QVariantList a = message.arguments();
  // A Set is recorded with its property name, e.g. "Set LoopStatus", so tests can tell which
  // property was written; args is recorded in every mode.
  calls << (member == QLatin1String("Set") && a.size() >= 2 ? QStringLiteral("Set ") + a.at(1).toString() : member);
  args << a;

  if (mode == Mode::hang) return true;
  if (mode == Mode::deny) {
    connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("refused by policy")));
    return true;
  }
  if (mode == Mode::vanish) {
    // Leaves from a zero-delay timer tied to this object, so the call returns first and the timer
    // is dropped if the player is destroyed before it fires.
    QTimer::singleShot(0, this, [this] { leaveBus(); });
    return true;
  }

  if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
    if (member == QLatin1String("GetAll")) {
      connection.send(message.createReply(QVariant::fromValue(properties)));
    } else if (member == QLatin1String("Get") && a.size() >= 2) {
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(a.at(1).toString())))));
    } else if (member == QLatin1String("Set") && a.size() >= 3) {
      // Stores the value unwrapped from its variant, so later Get and GetAll calls return it.
      properties.insert(a.at(1).toString(), a.at(2).value<QDBusVariant>().variant());
      connection.send(message.createReply());
    } else {
      connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
    }
    return true;
  }
  if (message.interface() == playerIface) {
    if (member == QLatin1String("PlayPause")) {
      // Toggles between "Playing" and "Paused"; any other status, such as "Stopped", becomes
      // "Playing". Other Player methods reply without changing anything.
      const bool playing = properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
      properties.insert(QStringLiteral("PlaybackStatus"), playing ? QStringLiteral("Paused") : QStringLiteral("Playing"));
    }
    connection.send(message.createReply());
    return true;
  }
  connection.send(message.createErrorReply(QDBusError::UnknownInterface, message.interface()));
  return true;
}

}  // namespace qo::test
