#include "platform/linux/linuxsessionlock.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaType>

namespace qo {

namespace {

const QString kFdService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kFdPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kGnomeService = QStringLiteral("org.gnome.ScreenSaver");
const QString kGnomePath = QStringLiteral("/org/gnome/ScreenSaver");
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// True only for a reply whose first argument is a Bool that is true.
bool boolAnswer(QDBusPendingCall& call, bool viaVariant) {
  call.waitForFinished();
  const QDBusMessage reply = call.reply();
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  QVariant v = reply.arguments().constFirst();
  if (viaVariant) {
    if (v.metaType() != QMetaType::fromType<QDBusVariant>()) return false;
    v = v.value<QDBusVariant>().variant();
  }
  return v.metaType() == QMetaType::fromType<bool>() && v.toBool();
}

// A call that never makes the bus start a service for its destination: on a desktop
// where another desktop's screensaver is installed but not running, auto-start would
// launch it at every poll.
QDBusMessage queryCall(const QString& service, const QString& path, const QString& interface, const QString& method) {
  QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
  m.setAutoStartService(false);
  return m;
}

}  // namespace

// Signals are subscribed by path and interface, and their sender is checked against
// the owner of the service's name, which is followed without blocking: naming the
// service in the subscription would make the toolkit ask the bus for the owner and
// wait for the answer on this thread.
LinuxSessionLock::LinuxSessionLock(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                                   Options options)
    : session_(sessionBus), system_(systemBus), options_(std::move(options)) {
  if (!session_.isConnected()) {
    ownerKnown_ = {true, true};
    return;
  }
  QDBusConnection bus = session_;
  bus.connect(QString(), kFdPath, kFdService, QStringLiteral("ActiveChanged"), this,
              SLOT(freedesktopActiveChanged(bool, QDBusMessage)));
  bus.connect(QString(), kGnomePath, kGnomeService, QStringLiteral("ActiveChanged"), this,
              SLOT(gnomeActiveChanged(bool, QDBusMessage)));
  watchOwner(freedesktop, kFdService);
  watchOwner(gnome, kGnomeService);
}

void LinuxSessionLock::watchOwner(Source source, const QString& service) {
  auto* watcher = new QDBusServiceWatcher(service, session_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this, source](const QString&, const QString&, const QString& owner) {
            owner_[source] = owner;
            ownerKnown_[source] = true;
            mayHaveOwner_[source] = !owner.isEmpty();
          });
  QDBusMessage ask = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("GetNameOwner"));
  ask << service;
  QDBusConnection bus = session_;
  auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(ask, options_.timeoutMs), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, source](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    if (ownerKnown_[source]) return;  // a change already told us
    QDBusPendingReply<QString> reply = *call;
    owner_[source] = reply.isValid() ? reply.value() : QString();  // an error: nobody owns it
    ownerKnown_[source] = true;
    mayHaveOwner_[source] = !owner_[source].isEmpty();
  });
}

LinuxSessionLock::~LinuxSessionLock() {
  if (session_.isConnected()) {
    QDBusConnection bus = session_;
    bus.disconnect(QString(), kFdPath, kFdService, QStringLiteral("ActiveChanged"), this,
                   SLOT(freedesktopActiveChanged(bool, QDBusMessage)));
    bus.disconnect(QString(), kGnomePath, kGnomeService, QStringLiteral("ActiveChanged"), this,
                   SLOT(gnomeActiveChanged(bool, QDBusMessage)));
  }
}

std::shared_ptr<LinuxSessionLock> LinuxSessionLock::makeDefault() {
  return std::make_shared<LinuxSessionLock>(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
}

bool LinuxSessionLock::screenIsLocked() {
  QDBusConnection session = session_;
  QDBusConnection system = system_;
  std::optional<QDBusPendingCall> fdCall, gnomeCall, hintCall;
  // A name whose owner is not known yet is asked: without auto-start that costs an
  // error answer at worst.
  if (session.isConnected()) {
    if (mayHaveOwner_[freedesktop])
      fdCall = session.asyncCall(queryCall(kFdService, kFdPath, kFdService, QStringLiteral("GetActive")),
                                 options_.timeoutMs);
    if (mayHaveOwner_[gnome])
      gnomeCall = session.asyncCall(queryCall(kGnomeService, kGnomePath, kGnomeService, QStringLiteral("GetActive")),
                                    options_.timeoutMs);
  }
  if (system.isConnected()) {
    QDBusMessage get = queryCall(kLogin1, options_.loginSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.login1.Session") << QStringLiteral("LockedHint");
    hintCall = system.asyncCall(get, options_.timeoutMs);
  }
  // Wait for every answer so none is left behind; each is bounded by its time-out.
  const bool a = fdCall && boolAnswer(*fdCall, false);
  const bool b = gnomeCall && boolAnswer(*gnomeCall, false);
  const bool c = hintCall && boolAnswer(*hintCall, true);
  return a || b || c;
}

void LinuxSessionLock::freedesktopActiveChanged(bool active, const QDBusMessage& message) {
  notify(freedesktop, active, message);
}
void LinuxSessionLock::gnomeActiveChanged(bool active, const QDBusMessage& message) {
  notify(gnome, active, message);
}

// Both services may announce the same lock. A change of the state is passed on; the
// other service echoing it is not, while a repeat by the same service is.
void LinuxSessionLock::notify(Source source, bool active, const QDBusMessage& message) {
  // Only the service itself may announce a lock.
  if (owner_[source].isEmpty() || message.service() != owner_[source]) return;
  const bool changed = !state_ || *state_ != active;
  const bool repeat = sourceState_[source] && *sourceState_[source] == active;
  state_ = active;
  sourceState_[source] = active;
  if (!changed && !repeat) return;
  if (active)
    emit locked();
  else
    emit unlocked();
}

}  // namespace qo
