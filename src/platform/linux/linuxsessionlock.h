#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

#include "platform/sessionlock.h"

namespace qo {

// The session lock from the buses: the screensaver services' ActiveChanged signals
// (org.freedesktop.ScreenSaver and org.gnome.ScreenSaver on the session bus) and, for
// the flag, their GetActive answers together with logind's LockedHint of our
// session on the system bus.
class LinuxSessionLock final : public SessionLock {
  Q_OBJECT

 public:
  struct Options {
    int timeoutMs = 1000;  // bound of each bus call
    QString loginSessionPath = QStringLiteral("/org/freedesktop/login1/session/auto");
  };

  LinuxSessionLock(const QDBusConnection& sessionBus, const QDBusConnection& systemBus, Options options);
  LinuxSessionLock(const QDBusConnection& sessionBus, const QDBusConnection& systemBus)
      : LinuxSessionLock(sessionBus, systemBus, Options{}) {}
  ~LinuxSessionLock() override;

  // On the user's session and system buses.
  static std::shared_ptr<LinuxSessionLock> makeDefault();

  // Locked when a screensaver service reports itself active or logind's LockedHint
  // is set; the calls run together, each bounded by the time-out. No call starts a
  // service: a screensaver name known to have no owner is not asked at all, and
  // every call goes without the bus's auto-start.
  bool screenIsLocked() override;

  // The current owners of both screensaver names are known (signals from a service
  // are only taken from its owner).
  bool ownersKnown() const { return ownerKnown_[0] && ownerKnown_[1]; }

 private slots:
  void freedesktopActiveChanged(bool active, const QDBusMessage& message);
  void gnomeActiveChanged(bool active, const QDBusMessage& message);

 private:
  enum Source { freedesktop = 0, gnome = 1 };
  void watchOwner(Source source, const QString& service);
  void notify(Source source, bool active, const QDBusMessage& message);

  const QDBusConnection session_;
  const QDBusConnection system_;
  const Options options_;
  // Main thread only.
  std::optional<bool> state_;
  std::array<std::optional<bool>, 2> sourceState_;
  std::array<QString, 2> owner_;
  std::array<bool, 2> ownerKnown_{false, false};
  // False while a name is known to have no owner; read by queries on any thread.
  std::array<std::atomic<bool>, 2> mayHaveOwner_{true, true};
};

}  // namespace qo
