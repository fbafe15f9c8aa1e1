/*
 * Works out the power level the visuals follow and relays power changes. computePowerLevel is the
 * rule alone; PowerMonitor feeds it the battery-saver setting, low power mode and battery state
 * afresh on each level() call. start() forwards the source's changed signal to onChange over a
 * queued connection, after which the source begins reporting.
 */
#include "state/powermonitor.h"

#include "platform/defaults.h"
#include "platform/platform.h"
#include "platform/powersource.h"

namespace qo {

PowerLevel computePowerLevel(BatterySaver saver, bool lowPowerMode, bool onBattery) {
  // Order matters: saver off gives full, then low power mode gives minimal, saver on gives
  // reduced, and auto gives reduced only on battery. Example: auto, low power off, on battery
  // gives reduced.
  if (saver == BatterySaver::off) return PowerLevel::full;
  if (lowPowerMode) return PowerLevel::minimal;
  if (saver == BatterySaver::on) return PowerLevel::reduced;
  return onBattery ? PowerLevel::reduced : PowerLevel::full;
}

PowerMonitor::PowerMonitor(std::shared_ptr<PowerSource> source, std::shared_ptr<Defaults> defaults, QObject* parent)
    : QObject(parent), source_(std::move(source)), defaults_(std::move(defaults)) {}

PowerMonitor::~PowerMonitor() = default;

PowerMonitor& PowerMonitor::shared() {
  // Lives for the whole run.
  static PowerMonitor* m = new PowerMonitor(Platform::current().powerSource, Platform::current().defaults);
  return *m;
}

void PowerMonitor::start() {
  // A second call or a null source does nothing.
  if (started_ || !source_) return;
  started_ = true;
  // Hop to the main queue, so the handler runs after the work that caused the change.
  connect(
      source_.get(), &PowerSource::changed, this,
      [this] {
        // An unset onChange drops the notification.
        if (onChange) onChange();
      },
      Qt::QueuedConnection);
  source_->start();
}

bool PowerMonitor::onBattery() const { return source_ && source_->onBattery(); }

bool PowerMonitor::lowPowerMode() const { return source_ && source_->lowPowerMode(); }

PowerLevel PowerMonitor::level() const {
  // Without defaults the saver counts as off.
  const BatterySaver saver = defaults_ ? batterySaverSetting(*defaults_) : BatterySaver::off;
  if (saver == BatterySaver::off) return PowerLevel::full;
  return computePowerLevel(saver, lowPowerMode(), onBattery());
}

}  // namespace qo
