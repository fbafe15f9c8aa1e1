/*
 * Learns whether a status notifier host is registered by asking the watcher's
 * IsStatusNotifierHostRegistered property over D-Bus on a serial background queue. start opens a
 * named connection on the queue, subscribes to bus owner changes and the watcher's host signals,
 * then queues the first question; each signal queues another. Because the queue is serial, every
 * question runs after the connection job. Answers are posted back to the object's thread, where
 * publish emits availableChanged only when the value changes.
 */
#include "menu/trayhost.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QPointer>

#include "base/serialqueue.h"

namespace qo {

namespace {
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
}

TrayHost::TrayHost(QString busAddress, QObject* parent)
    : QObject(parent),
      busAddress_(std::move(busAddress)),
      connectionName_(QStringLiteral("qo-trayhost-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)),
      queue_(std::make_unique<SerialQueue>("com.quorvane.orbel.trayhost")) {}

TrayHost::~TrayHost() {
  queue_.reset();
  if (connected_) QDBusConnection::disconnectFromBus(connectionName_);
}

void TrayHost::start() {
  QPointer<TrayHost> self(this);
  queue_->async([this, self] {
    QDBusConnection bus = busAddress_.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)
                              : QDBusConnection::connectToBus(busAddress_, connectionName_);
    // Set before the connected check, so the destructor drops the named connection whether or not
    // it came up.
    connected_ = true;
    if (!bus.isConnected()) return;
    bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                SLOT(onOwnerChanged(QString, QString, QString)));
    // An empty service matches these watcher signals from any sender.
    for (const char* name : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
      bus.connect(QString(), watcherPath, watcherService(), QString::fromLatin1(name), this,
                  SLOT(onWatcherSignal(QDBusMessage)));
  });
  ask();
}

void TrayHost::ask() {
  QPointer<TrayHost> self(this);
  // The job copies the name and the timeout instead of reading members, and reopens the connection
  // by name; an unconnected one leaves the answer false.
  const QString name = connectionName_;
  const int timeout = timeoutMs;
  queue_->async([self, name, timeout] {
    QDBusConnection bus(name);
    bool registered = false;
    if (bus.isConnected()) {
      QDBusMessage m = QDBusMessage::createMethodCall(watcherService(), watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
      m.setArguments({watcherService(), QStringLiteral("IsStatusNotifierHostRegistered")});
      const QDBusMessage reply = bus.call(m, QDBus::Block, timeout);
      registered = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                   reply.arguments().at(0).value<QDBusVariant>().variant().toBool();
    }
    if (!self) return;
    QMetaObject::invokeMethod(self, [self, registered] {
      if (self) self->publish(registered);
    });
  });
}

void TrayHost::publish(bool available) {
  if (available == available_) return;
  available_ = available;
  emit availableChanged(available);
}

void TrayHost::onWatcherSignal(const QDBusMessage&) { ask(); }

void TrayHost::onOwnerChanged(const QString& name, const QString&, const QString&) {
  if (name == watcherService()) ask();
}

}  // namespace qo
