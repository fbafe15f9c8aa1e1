#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "platform/linux/packageinstaller.h"

namespace qo {

// Installs a package through PackageKit. First the desktop's session helper
// (org.freedesktop.PackageKit.Modify2 on the session bus), which confirms with the
// user itself; where no helper answers, the PackageKit daemon on the system bus, whose
// authorisation agent asks for the password: resolve the name to a package id among
// the packages not installed, then install it, trusted packages only. Every call is
// asynchronous with a bounded time-out; the whole install gives up after
// `installTimeoutMs`.
class PackageKitInstaller final : public QObject, public PackageInstaller {
  Q_OBJECT

 public:
  struct Options {
    // Bus addresses; empty means the user's session bus and the system bus.
    QString sessionBusAddress;
    QString systemBusAddress;
    int callTimeoutMs = 10000;
    int installTimeoutMs = 15 * 60 * 1000;
  };

  PackageKitInstaller();
  explicit PackageKitInstaller(Options options);
  ~PackageKitInstaller() override;

  void install(const QString& package, std::function<void(bool)> done) override;

 private:
  class Job;
  Options options_;
};

}  // namespace qo
