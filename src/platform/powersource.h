#pragma once

#include <QObject>

namespace qo {

// What the system says about power: whether the battery provides it and whether the
// user asked for the power-saving mode. Readers never wait: the values are the last
// ones learned, false while unknown. `changed` fires on the main thread after every
// notification of either kind, whether or not a value moved.
class PowerSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~PowerSource() override = default;

  // Starts watching; called once.
  virtual void start() = 0;
  virtual bool onBattery() const = 0;
  virtual bool lowPowerMode() const = 0;

 signals:
  void changed();
};

}  // namespace qo
