#pragma once

#include <QObject>
#include <QString>

#include <atomic>

#include "state/settings.h"

namespace qo {

class BeatMeter;
class Defaults;

// The band mix of one settings prefix ("bg" or "orbel") as the frames read it: the
// stored weights and the prefix's "MixAuto" switch, read again on every change of the
// settings and kept in atomics, so any thread reads the mix without a lock or an
// allocation.
class LiveBandMix : public QObject {
  Q_OBJECT

 public:
  LiveBandMix(Defaults* defaults, const QString& prefix, QObject* parent = nullptr);

  // The mix now: the beat meter's automatic weights when "MixAuto" is on (none
  // without a meter), else the stored weights. Any thread.
  BandMix current(const BeatMeter* meter) const;

  // Reads the settings again (main thread; also on every change of the defaults).
  void reload();

 private:
  Defaults* defaults_;
  QString prefix_;
  std::atomic<float> bass_{0}, mids_{1}, treble_{0};
  std::atomic<bool> auto_{false};
};

// The strongest weighted beat: max(bass·beats[0], mids·beats[1], treble·beats[2]).
float weightedBeat(const BandMix& mix, const float* beats);

}  // namespace qo
