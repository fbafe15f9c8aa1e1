#pragma once

#include "platform/powersource.h"

namespace qo::test {

// A power source whose state the test sets; every set notifies, as the system does.
class FakePowerSource final : public PowerSource {
 public:
  void start() override { ++starts; }
  bool onBattery() const override { return battery_; }
  bool lowPowerMode() const override { return lowPower_; }

  void setOnBattery(bool v) {
    battery_ = v;
    emit changed();
  }
  void setLowPowerMode(bool v) {
    lowPower_ = v;
    emit changed();
  }
  void notify() { emit changed(); }

  int starts = 0;

 private:
  bool battery_ = false;
  bool lowPower_ = false;
};

}  // namespace qo::test
