#pragma once

#include <array>
#include <atomic>

#include <QString>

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

  // The music app to listen to, by bundle identifier; restarts the time since the
  // track change.
  void setTarget(const QString& bundleId);
  // The followed app's play state.
  void setMusicPlaying(bool playing);
  // Demo mode: the synthesised beat in place of the tap.
  void startDemo();

  // Starts the one-time audio-capture permission probe.
  void startPermissionProbe();
  // Stops the tap on the meter's queue, waiting at most one second.
  void shutdown();

 private:
  std::array<std::atomic<float>, 3> autoWeights_{};
};

}  // namespace qo
