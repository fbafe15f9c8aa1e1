/*
 * Tracks three system-bus properties as three booleans: UPower's OnBattery, and ActiveProfile
 * under the two power-profiles service names. It emits changed() whenever one of them is set.
 * start() obtains a bus, which is either handed in, connected directly, or connected on a detached
 * thread and passed back through the event loop. attach() then subscribes to PropertiesChanged,
 * follows owner changes and fetches every value. Pushed values and asynchronous Get replies both
 * end in setValue(), and a per-watch generation counter discards any reply overtaken by a newer
 * fetch or push.
 */
#include "platform/linux/linuxpowersource.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaType>
#include <QPointer>

#include <atomic>
#include <thread>

namespace qo {

namespace {
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
}

// This is a function-local static, built once on the first call. Its order matches the Watch enum.
const std::array<LinuxPowerSource::WatchSpec, 3>& LinuxPowerSource::watches() {
  static const std::array<WatchSpec, 3> w{{
      {"org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery"},
      {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles", "ActiveProfile"},
      {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
       "org.freedesktop.UPower.PowerProfiles", "ActiveProfile"},
  }};
  return w;
}

bool LinuxPowerSource::readValue(int watch, const QVariant& value) {
  QVariant v = value;
  // A Get reply wraps the value in a QDBusVariant, while a PropertiesChanged map may already hold
  // the plain value. Unwrapping first lets both paths share the checks below.
  if (v.metaType() == QMetaType::fromType<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  if (watch == kUPower) return v.metaType() == QMetaType::fromType<bool>() && v.toBool();
  return v.metaType() == QMetaType::fromType<QString>() && v.toString() == QLatin1String("power-saver");
}

LinuxPowerSource::LinuxPowerSource(int callTimeoutMs, QObject* parent)
    : PowerSource(parent), timeoutMs_(callTimeoutMs) {}

LinuxPowerSource::LinuxPowerSource(const QDBusConnection& bus, int callTimeoutMs, QObject* parent)
    : PowerSource(parent), bus_(bus), timeoutMs_(callTimeoutMs) {}

LinuxPowerSource::~LinuxPowerSource() = default;

void LinuxPowerSource::start() {
  // A repeated start() does nothing.
  if (started_) return;
  started_ = true;
  if (bus_) {
    attach(*bus_);
    return;
  }
  // Each object gets a distinct connection name, because connectToBus with a name already in use
  // returns the existing connection.
  static std::atomic<int> counter{0};
  const QString name = QStringLiteral("quorvane-orbel-power-%1").arg(counter++);
  // Without an application object there is no event loop to carry the result back, so the
  // connection is made synchronously here.
  if (!QCoreApplication::instance()) {
    attach(QDBusConnection::connectToBus(QDBusConnection::SystemBus, name));
    return;
  }
  // Connecting waits for the bus's greeting, which a stuck bus may never send: do it
  // on a thread of its own that nobody waits for. The result comes back to the main
  // thread, where the guard tells whether this object still exists.
  QPointer<LinuxPowerSource> self(this);
  // The thread captures only the guard and the name, never this.
  std::thread([self, name] {
    const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // the process is ending
    QMetaObject::invokeMethod(
        app,
        [self, bus] {
          // This runs on the application's thread. If the object was destroyed in the meantime,
          // the guard is null and the bus is simply dropped.
          if (self) self->attach(bus);
        },
        Qt::QueuedConnection);
  }).detach();
}

void LinuxPowerSource::attach(const QDBusConnection& bus) {
  // bus_ is stored even when it is unconnected, and then values_ stay false.
  bus_ = bus;
  // No system bus: nothing is ever on battery or saving power.
  if (!bus.isConnected()) return;

  QStringList services;
  for (const WatchSpec& w : watches()) {
    services << QString::fromLatin1(w.service);
    bus_->connect(QString::fromLatin1(w.service), QString::fromLatin1(w.path), kPropertiesInterface,
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  }
  // A daemon that starts or stops later is read again (or reads false when gone).
  serviceWatcher_ = new QDBusServiceWatcher(this);
  serviceWatcher_->setConnection(*bus_);
  serviceWatcher_->setWatchedServices(services);
  serviceWatcher_->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  connect(serviceWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString& service, const QString&, const QString& newOwner) {
            for (int i = 0; i < int(watches().size()); ++i) {
              if (service != QLatin1String(watches()[i].service)) continue;
              if (newOwner.isEmpty()) {
                // Bumping the generation first makes any Get reply still in flight from the
                // departed owner be discarded.
                ++generation_[i];
                setValue(i, false);
              } else {
                fetch(i);
              }
            }
          });
  for (int i = 0; i < int(watches().size()); ++i) fetch(i);
}

void LinuxPowerSource::fetch(int watch) {
  const WatchSpec& w = watches()[watch];
  QDBusMessage msg = QDBusMessage::createMethodCall(QString::fromLatin1(w.service), QString::fromLatin1(w.path),
                                                    kPropertiesInterface, QStringLiteral("Get"));
  msg << QString::fromLatin1(w.interface) << QString::fromLatin1(w.property);
  // Each fetch takes a new generation. For example, if fetches run at generation 3 and then 4, a
  // late reply tagged 3 finds 4 stored and is dropped.
  const std::uint64_t gen = ++generation_[watch];
  auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(msg, timeoutMs_), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watch, gen](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    if (gen != generation_[watch]) return;  // a newer value already arrived
    const QDBusMessage reply = call->reply();
    bool value = false;
    // An error reply, a time-out or an empty argument list leaves the value false.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
      value = readValue(watch, reply.arguments().constFirst());
    setValue(watch, value);
  });
}

void LinuxPowerSource::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                         const QStringList& invalidated) {
  for (int i = 0; i < int(watches().size()); ++i) {
    const WatchSpec& w = watches()[i];
    if (interface != QLatin1String(w.interface)) continue;
    const QString property = QString::fromLatin1(w.property);
    if (changed.contains(property)) {
      // A pushed value also bumps the generation, so a pending Get cannot overwrite it.
      ++generation_[i];
      setValue(i, readValue(i, changed.value(property)));
    } else if (invalidated.contains(property)) {
      // An invalidated property carries no value, so it is read again.
      fetch(i);
    } else {
      // Another property moved; the service still notified, and the monitor hears of it.
      emit this->changed();
    }
  }
}

void LinuxPowerSource::setValue(int watch, bool value) {
  // changed() fires on every set, even when the value stays the same, so listeners may see
  // repeats.
  values_[watch] = value;
  emit changed();
}

}  // namespace qo
