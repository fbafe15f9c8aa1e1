/*
 * Plays the PackageKit daemon on a test bus as one virtual object registered over the whole
 * subtree under `root`, so transaction paths reach the same handleMessage. Calls on the Modify2
 * interface act as the session helper, chosen by `helper`. CreateTransaction hands out numbered
 * transaction paths; every other method is answered at once and its Package, ErrorCode and
 * Finished signals follow from a zero-delay timer. Each call is appended to `calls` as "Method
 * arg".
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace qo::test {

// PackageKit on a test bus: the daemon's CreateTransaction and transactions that
// resolve and install (signals Package, ErrorCode, Finished), and optionally the
// desktop's session helper (Modify2.InstallPackageNames). Installing runs `onInstall`.
class FakePackageKit final : public QDBusVirtualObject {
 public:
  static constexpr const char* service = "org.freedesktop.PackageKit";
  static constexpr const char* root = "/org/freedesktop/PackageKit";

  explicit FakePackageKit(QDBusConnection bus) : bus_(std::move(bus)) {
    bus_.registerService(QLatin1String(service));
    // SubPath lets paths below the root, such as the transaction paths, be delivered here too.
    bus_.registerVirtualObject(QLatin1String(root), this, QDBusConnection::SubPath);
  }
  ~FakePackageKit() override {
    // UnregisterTree removes the root and every path below it.
    bus_.unregisterObject(QLatin1String(root), QDBusConnection::UnregisterTree);
    bus_.unregisterService(QLatin1String(service));
  }

  enum class Helper { absent, accepts, refuses };
  Helper helper = Helper::absent;
  QStringList available;         // package names that resolve
  bool installFails = false;     // the install ends with an error
  bool silent = false;           // transactions never finish
  QString idSuffix = ";1.0;all;debian";
  std::function<void(const QString& package)> onInstall;

  QStringList calls;             // "Method arg" in order
  quint64 installFlags = 0;

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override {
    const QString method = m.member();
    if (m.interface() == QLatin1String("org.freedesktop.PackageKit.Modify2")) {
      // Modify2 is matched by interface before any member name; several names are recorded joined,
      // e.g. "Modify2 a,b".
      calls << "Modify2 " + m.arguments().value(0).toStringList().join(u',');
      if (helper == Helper::absent) {
        bus_.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), "no helper"));
      } else if (helper == Helper::refuses) {
        bus_.send(m.createErrorReply(QStringLiteral("org.freedesktop.PackageKit.Modify.Cancelled"), "declined"));
      } else {
        // The accepting helper runs onInstall once per requested name before replying, so the
        // install is visible by the time the caller gets its reply.
        for (const QString& p : m.arguments().value(0).toStringList())
          if (onInstall) onInstall(p);
        bus_.send(m.createReply());
      }
      return true;
    }
    if (method == QLatin1String("CreateTransaction")) {
      // Paths count up per daemon: the first transaction is "/org/freedesktop/PackageKit/tx1", the
      // second ".../tx2".
      const QString path = QStringLiteral("%1/tx%2").arg(QLatin1String(root)).arg(++transactions_);
      calls << "CreateTransaction";
      bus_.send(m.createReply(QVariant::fromValue(QDBusObjectPath(path))));
      return true;
    }
    const QString path = m.path();
    // Every other method gets an empty reply here, before its signals, which are sent later from
    // the event loop.
    bus_.send(m.createReply());
    if (method == QLatin1String("SetHints")) {
      calls << "SetHints " + m.arguments().value(0).toStringList().join(u',');
    } else if (method == QLatin1String("Resolve")) {
      // Resolve's second argument holds the package names; only the first is used.
      const QString name = m.arguments().value(1).toStringList().value(0);
      calls << "Resolve " + name;
      if (silent) return true;
      QTimer::singleShot(0, [this, path, name] {
        // An available name gets a Package signal with its id, e.g. "foo" becomes
        // "foo;1.0;all;debian"; an unknown name gets only Finished.
        if (available.contains(name)) signal(path, "Package", {1u, name + idSuffix, QStringLiteral("summary")});
        signal(path, "Finished", {1u, 5u});
      });
    } else if (method == QLatin1String("InstallPackages")) {
      installFlags = m.arguments().value(0).toULongLong();
      // Only the first package id is installed; `silent` does not hold back install signals.
      const QString id = m.arguments().value(1).toStringList().value(0);
      calls << "InstallPackages " + id;
      QTimer::singleShot(0, [this, path, id] {
        if (installFails) {
          // A failing install sends ErrorCode before Finished, and Finished then carries 2 where
          // success carries 1.
          signal(path, "ErrorCode", {3u, QStringLiteral("not authorised")});
          signal(path, "Finished", {2u, 5u});
          return;
        }
        // Takes the text before the first ';' of the id, so "foo;1.0;all;debian" installs "foo".
        if (onInstall) onInstall(id.section(u';', 0, 0));
        signal(path, "Finished", {1u, 5u});
      });
    }
    return true;
  }

  // A signal on a transaction, from this connection.
  void signal(const QString& path, const char* name, const QVariantList& args) {
    QDBusMessage s = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.PackageKit.Transaction"),
                                                QLatin1String(name));
    s.setArguments(args);
    bus_.send(s);
  }

 private:
  QDBusConnection bus_;
  int transactions_ = 0;
};

}  // namespace qo::test
