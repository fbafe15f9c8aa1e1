#pragma once

#include <array>
#include <atomic>

#include "core/settings.h"

namespace qo {

// The single audio analyser of the music app's own sound.
class BeatMeter {
 public:
  static BeatMeter& shared();
  BeatMeter();
  ~BeatMeter();

  // Automatic band weights, written on the meter's queue; atomic loads.
  BandMix autoWeights() const;

  // Starts the one-time audio-capture permission probe.
  void startPermissionProbe();
  // Stops the tap on the meter's queue, waiting at most one second.
  void shutdown();

 private:
  std::array<std::atomic<float>, 3> autoWeights_{};
};

}  // namespace qo
