#include "platform/linux/linuxsessionlock.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMetaType>

namespace qo {

namespace {

const QString kFdService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kFdPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kGnomeService = QStringLiteral("org.gnome.ScreenSaver");
const QString kGnomePath = QStringLiteral("/org/gnome/ScreenSaver");
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");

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

}  // namespace

LinuxSessionLock::LinuxSessionLock(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                                   Options options)
    : session_(sessionBus), system_(systemBus), options_(std::move(options)) {
  if (session_.isConnected()) {
    // Naming the service makes the bus deliver only what its current owner sends.
    QDBusConnection bus = session_;
    bus.connect(kFdService, kFdPath, kFdService, QStringLiteral("ActiveChanged"), this,
                SLOT(freedesktopActiveChanged(bool)));
    bus.connect(kGnomeService, kGnomePath, kGnomeService, QStringLiteral("ActiveChanged"), this,
                SLOT(gnomeActiveChanged(bool)));
  }
}

LinuxSessionLock::~LinuxSessionLock() {
  if (session_.isConnected()) {
    QDBusConnection bus = session_;
    bus.disconnect(kFdService, kFdPath, kFdService, QStringLiteral("ActiveChanged"), this,
                   SLOT(freedesktopActiveChanged(bool)));
    bus.disconnect(kGnomeService, kGnomePath, kGnomeService, QStringLiteral("ActiveChanged"), this,
                   SLOT(gnomeActiveChanged(bool)));
  }
}

std::shared_ptr<LinuxSessionLock> LinuxSessionLock::makeDefault() {
  return std::make_shared<LinuxSessionLock>(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
}

bool LinuxSessionLock::screenIsLocked() {
  QDBusConnection session = session_;
  QDBusConnection system = system_;
  std::optional<QDBusPendingCall> fd, gnome, hint;
  if (session.isConnected()) {
    fd = session.asyncCall(QDBusMessage::createMethodCall(kFdService, kFdPath, kFdService, QStringLiteral("GetActive")),
                           options_.timeoutMs);
    gnome = session.asyncCall(
        QDBusMessage::createMethodCall(kGnomeService, kGnomePath, kGnomeService, QStringLiteral("GetActive")),
        options_.timeoutMs);
  }
  if (system.isConnected()) {
    QDBusMessage get = QDBusMessage::createMethodCall(kLogin1, options_.loginSessionPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.login1.Session") << QStringLiteral("LockedHint");
    hint = system.asyncCall(get, options_.timeoutMs);
  }
  // Wait for every answer so none is left behind; each is bounded by its time-out.
  const bool a = fd && boolAnswer(*fd, false);
  const bool b = gnome && boolAnswer(*gnome, false);
  const bool c = hint && boolAnswer(*hint, true);
  return a || b || c;
}

void LinuxSessionLock::freedesktopActiveChanged(bool active) { notify(freedesktop, active); }
void LinuxSessionLock::gnomeActiveChanged(bool active) { notify(gnome, active); }

// Both services may announce the same lock. A change of the state is passed on; the
// other service echoing it is not, while a repeat by the same service is.
void LinuxSessionLock::notify(Source source, bool active) {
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
