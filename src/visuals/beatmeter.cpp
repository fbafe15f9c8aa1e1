/*
 * A process-wide meter reached through shared(), built on the first call and never deleted. Its
 * automatic band weights start at 0, 1, 0 and are read with relaxed atomic loads.
 */
#include "visuals/beatmeter.h"

namespace qo {

BeatMeter& BeatMeter::shared() {
  static BeatMeter* m = new BeatMeter();
  return *m;
}

BeatMeter::BeatMeter() {
  autoWeights_[0].store(0.f);
  autoWeights_[1].store(1.f);
  autoWeights_[2].store(0.f);
}

BeatMeter::~BeatMeter() = default;

// Each of the three weights is loaded on its own, so a reader racing a writer can see a mix of old
// and new values.
BandMix BeatMeter::autoWeights() const {
  return BandMix{autoWeights_[0].load(std::memory_order_relaxed), autoWeights_[1].load(std::memory_order_relaxed),
                 autoWeights_[2].load(std::memory_order_relaxed)};
}

void BeatMeter::setTarget(const QString&) {}
void BeatMeter::setMusicPlaying(bool) {}
void BeatMeter::startDemo() {}
void BeatMeter::startPermissionProbe() {}
void BeatMeter::shutdown() {}

}  // namespace qo
