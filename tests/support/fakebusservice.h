#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QVariant>

namespace qo::test {

// One object on a test bus that answers every method call the same way: with
// `value` (wrapped in a variant for org.freedesktop.DBus.Properties.Get), with an
// error, or never.
class FakeBusObject final : public QDBusVirtualObject {
 public:
  enum class Mode { answer, fail, silent };
  Mode mode = Mode::answer;
  QVariant value = false;
  int calls = 0;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    ++calls;
    if (mode == Mode::silent) return true;
    QDBusConnection bus = connection;
    if (mode == Mode::fail) {
      bus.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("refused")));
      return true;
    }
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties"))
      bus.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
    else
      bus.send(message.createReply(value));
    return true;
  }
};

// A connection of its own on `address` that owns `service` and carries one object.
struct FakeBusService {
  FakeBusService(const QString& address, const QString& connectionName, const QString& service, const QString& path)
      : bus(QDBusConnection::connectToBus(address, connectionName)), path(path) {
    if (!service.isEmpty()) bus.registerService(service);
    bus.registerVirtualObject(path, &object);
  }
  ~FakeBusService() {
    bus.unregisterObject(path);
    QDBusConnection::disconnectFromBus(bus.name());
  }
  void emitSignal(const QString& interface, const QString& name, const QVariant& arg) {
    QDBusMessage m = QDBusMessage::createSignal(path, interface, name);
    m << arg;
    bus.send(m);
  }

  QDBusConnection bus;
  QString path;
  FakeBusObject object;
};

}  // namespace qo::test
