/*
 * Keeps one settings prefix's band mix in atomics. The constructor loads it and ties reload to
 * every change of the defaults, and current reads it from any thread. Relaxed loads mean the three
 * weights and the switch may come from different reloads for a moment.
 */
#include "audio/livebandmix.h"

#include <algorithm>

#include "audio/beatmeter.h"
#include "platform/defaults.h"

namespace qo {

LiveBandMix::LiveBandMix(Defaults* defaults, const QString& prefix, QObject* parent)
    : QObject(parent), defaults_(defaults), prefix_(prefix) {
  if (defaults_) connect(defaults_, &Defaults::changed, this, &LiveBandMix::reload);
  reload();
}

void LiveBandMix::reload() {
  if (!defaults_) return;
  // The empty BandMix is what currentBandMix is handed as its third argument.
  const BandMix stored = currentBandMix(prefix_, *defaults_, BandMix{});
  auto_.store(defaults_->boolValue(prefix_ + QLatin1String("MixAuto")), std::memory_order_relaxed);
  bass_.store(stored.bass, std::memory_order_relaxed);
  mids_.store(stored.mids, std::memory_order_relaxed);
  treble_.store(stored.treble, std::memory_order_relaxed);
}

BandMix LiveBandMix::current(const BeatMeter* meter) const {
  if (auto_.load(std::memory_order_relaxed)) return meter ? meter->autoWeights() : BandMix{};
  return BandMix{bass_.load(std::memory_order_relaxed), mids_.load(std::memory_order_relaxed),
                 treble_.load(std::memory_order_relaxed)};
}

float weightedBeat(const BandMix& mix, const float* beats) {
  // Bands are compared, not summed: weights {0, 1, 0} with beats {0.9, 0.4, 0.2} give 0.4.
  return std::max({mix.bass * beats[0], mix.mids * beats[1], mix.treble * beats[2]});
}

}  // namespace qo
