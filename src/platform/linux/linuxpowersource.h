#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/powersource.h"

class QDBusServiceWatcher;

namespace qo {

// UPower's OnBattery and power-profiles-daemon's active profile ("power-saver" is the
// low power mode), on the system bus. Every call is asynchronous with a bounded
// time-out; a missing service, an error or a silent one reads as false.
class LinuxPowerSource final : public PowerSource {
  Q_OBJECT

 public:
  // Connects to the system bus on a worker thread, so a slow bus never holds up the
  // main thread.
  explicit LinuxPowerSource(int callTimeoutMs = 2000, QObject* parent = nullptr);
  // Uses a bus that is already connected (tests hand a private one).
  LinuxPowerSource(const QDBusConnection& bus, int callTimeoutMs, QObject* parent = nullptr);
  ~LinuxPowerSource() override;

  void start() override;
  bool onBattery() const override { return values_[kUPower]; }
  bool lowPowerMode() const override { return values_[kProfiles] || values_[kProfilesNew]; }

  // The three properties watched, by index.
  enum Watch : int { kUPower = 0, kProfiles = 1, kProfilesNew = 2 };
  struct WatchSpec {
    const char* service;
    const char* path;
    const char* interface;
    const char* property;
  };
  static const std::array<WatchSpec, 3>& watches();

  // How a property value reads: OnBattery must be a boolean; a profile reads true
  // only for the text "power-saver".
  static bool readValue(int watch, const QVariant& value);

 private slots:
  void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

 private:
  void attach(const QDBusConnection& bus);
  void fetch(int watch);
  void setValue(int watch, bool value);

  std::optional<QDBusConnection> bus_;
  int timeoutMs_;
  bool started_ = false;
  std::array<bool, 3> values_{};
  // Bumped on every fetch and every pushed value, so a late reply never overwrites a
  // newer value.
  std::array<std::uint64_t, 3> generation_{};
  QDBusServiceWatcher* serviceWatcher_ = nullptr;
};

}  // namespace qo
