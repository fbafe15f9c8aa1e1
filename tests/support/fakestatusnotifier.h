/*
 * Plays a desktop panel's StatusNotifierWatcher on a connection of its own to a test bus. The
 * constructor only connects; arrive() registers the object once, takes the watcher's name and
 * signals that a host is registered, and leave() gives the name up and forgets the items.
 * handleMessage records each registered item and answers the Properties calls, Introspect, and
 * anything else with an empty reply. The destructor leaves, unregisters the object and closes the
 * connection.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>

namespace qo::test {

// A StatusNotifierWatcher with one host registered, as a desktop's panel runs it, on a
// connection of its own. Records the items that register. Main thread.
class FakeStatusNotifierWatcher final : public QDBusVirtualObject {
 public:
  explicit FakeStatusNotifierWatcher(const QString& address, const QString& connectionName)
      : bus_(QDBusConnection::connectToBus(address, connectionName)), name_(connectionName) {}
  ~FakeStatusNotifierWatcher() override {
    leave();
    bus_.unregisterObject(path());
    QDBusConnection::disconnectFromBus(name_);
  }

  // Takes the watcher's name and announces its host.
  bool arrive() {
    // objectRegistered_ remembers the object, so arriving again after leave() only takes the name
    // back.
    if (!objectRegistered_) objectRegistered_ = bus_.registerVirtualObject(path(), this);
    // Returns false, without signalling, when the object or the name cannot be registered.
    if (!objectRegistered_ || !bus_.registerService(service())) return false;
    bus_.send(QDBusMessage::createSignal(path(), service(), QStringLiteral("StatusNotifierHostRegistered")));
    return true;
  }
  // Gives the name up, as a panel that quits.
  void leave() {
    bus_.unregisterService(service());
    // Items are forgotten on leaving, so after a new arrive() each item must register again to be
    // listed.
    items.clear();
  }

  static QString service() { return QStringLiteral("org.kde.StatusNotifierWatcher"); }
  static QString path() { return QStringLiteral("/StatusNotifierWatcher"); }

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.kde.StatusNotifierWatcher\">"
        "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
        "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
        "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
        "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
        "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
        "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
        "<signal name=\"StatusNotifierHostRegistered\"/>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    const QString member = m.member();
    if (member == QLatin1String("RegisterStatusNotifierItem")) {
      // A path names an object of the sender; anything else is the item's bus name.
      QString item = m.arguments().value(0).toString();
      // The sender's unique name goes in front of a path: ":1.7" registering "/StatusNotifierItem"
      // is stored as ":1.7/StatusNotifierItem", while a bus name is kept as sent.
      if (item.startsWith(QLatin1Char('/'))) item = m.service() + item;
      items << item;
      ++registrations;
      c.send(m.createReply());
      return true;
    }
    if (m.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
      const QString prop = m.arguments().value(1).toString();
      QVariant v;
      // The property name comes from the second argument; an unknown name leaves v invalid.
      if (prop == QLatin1String("IsStatusNotifierHostRegistered")) v = true;
      else if (prop == QLatin1String("ProtocolVersion")) v = 0;
      else if (prop == QLatin1String("RegisteredStatusNotifierItems")) v = items;
      if (member == QLatin1String("Get") && v.isValid()) {
        c.send(m.createReply(QVariant::fromValue(QDBusVariant(v))));
      } else if (member == QLatin1String("GetAll")) {
        // GetAll answers all three properties whatever interface it names.
        c.send(m.createReply(QVariant::fromValue(QVariantMap{
            {QStringLiteral("IsStatusNotifierHostRegistered"), true},
            {QStringLiteral("ProtocolVersion"), 0},
            {QStringLiteral("RegisteredStatusNotifierItems"), items}})));
      } else {
        // Set and Get of an unknown property both end here with an error naming the property.
        c.send(m.createErrorReply(QDBusError::UnknownProperty, prop));
      }
      return true;
    }
    if (member == QLatin1String("Introspect")) {
      // The interface XML is wrapped in a node element.
      c.send(m.createReply(QStringLiteral("<node>") + introspect(path()) + QStringLiteral("</node>")));
      return true;
    }
    // Every other call, such as RegisterStatusNotifierHost, gets an empty reply and changes
    // nothing.
    c.send(m.createReply());
    return true;
  }

  QDBusConnection& bus() { return bus_; }

  QStringList items;  // "busname" or "busname/path" of each registered item
  int registrations = 0;

 private:
  QDBusConnection bus_;
  QString name_;
  bool objectRegistered_ = false;
};

}  // namespace qo::test
