#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "state/appstate.h"
#include "state/settings.h"

namespace qo {

class Defaults;
class PowerSource;

// The level the visuals follow, from the battery-saver choice, the low power mode and
// whether the battery provides power. With the saver off nothing else is consulted.
PowerLevel computePowerLevel(BatterySaver saver, bool lowPowerMode, bool onBattery);

// Watches the power source and the power-saver profile and tells the delegate when
// either moved. Keeps no level of its own: `level()` computes it afresh.
class PowerMonitor : public QObject {
  Q_OBJECT

 public:
  // A missing source counts as mains power without low power mode.
  PowerMonitor(std::shared_ptr<PowerSource> source, std::shared_ptr<Defaults> defaults, QObject* parent = nullptr);
  ~PowerMonitor() override;
  // The process's monitor, on the installed platform's power source and defaults.
  static PowerMonitor& shared();

  // Called on the main thread after any power-source or low-power-mode change.
  std::function<void()> onChange;
  // Starts the source's notifications; called once.
  void start();

  PowerLevel level() const;
  bool onBattery() const;
  bool lowPowerMode() const;

 private:
  std::shared_ptr<PowerSource> source_;
  std::shared_ptr<Defaults> defaults_;
  bool started_ = false;
};

}  // namespace qo
