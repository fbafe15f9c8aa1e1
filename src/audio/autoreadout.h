#pragma once

#include <QObject>

#include <atomic>

#include "state/settings.h"

namespace qo {

// The number of settings panels on screen; the automatic readouts are published only
// while it is above zero.
inline std::atomic<int> autoReadoutWatchers{0};

// The automatic values the settings panel shows while it is open: the ring's automatic
// intensity and the beat meter's automatic band weights. Main thread only.
class OrbelAutoReadout : public QObject {
  Q_OBJECT
  Q_PROPERTY(double value READ value NOTIFY valueChanged)
  Q_PROPERTY(qo::BandMix mix READ mix NOTIFY mixChanged)

 public:
  static OrbelAutoReadout& shared();
  explicit OrbelAutoReadout(QObject* parent = nullptr);

  double value() const { return value_; }
  void setValue(double value);

  BandMix mix() const { return mix_; }
  void setMix(const BandMix& mix);

 signals:
  void willChange();
  void valueChanged(double value);
  void mixChanged(const qo::BandMix& mix);

 private:
  double value_ = 1.0;
  BandMix mix_{0.f, 1.f, 0.f};
};

}  // namespace qo
