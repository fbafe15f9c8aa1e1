#pragma once

#include <cstdint>

#include "nowplaying/demo.h"

namespace qo {

// The demo beat as audio: kick, snare, hi-hat, chord pad, bass and off-beat guitar,
// rendered block by block from the current demo song. Deterministic: the same
// snapshots give the same samples. Rendering allocates nothing.
class DemoSynth {
 public:
  static constexpr float sampleRate = 48000.f;
  static constexpr int blockLength = 960;  // 20 ms
  static constexpr std::uint32_t noiseSeed = 12345;

  // Timing of one song derived from its tempo, in samples.
  struct Timing {
    std::int64_t samplesPerBeat = 1;
    std::int64_t hatStep = 1;
    std::int64_t halfBeat = 0;
  };
  static Timing timing(const DemoBeat& beat);

  // The parts of one sample, for inspection; their sum is the sample.
  struct Voices {
    float kick = 0, snare = 0, hat = 0, pad = 0, bass = 0, guitar = 0;
    bool kickPlays = false, snarePlays = false;
    float sum() const { return kick + snare + hat + pad + bass + guitar; }
  };
  // One sample at clock n of a song; draws from `noise` as the sample needs.
  static Voices voices(const DemoBeat& beat, const Timing& t, std::int64_t n, std::uint32_t& noise);

  // One noise value in [-1, 1), advancing the state once.
  static float nextNoise(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
  }

  DemoSynth() = default;

  // Renders `frames` mono samples into `out` from the song of `snapshot`. A counter
  // that differs from the previous block's restarts the song at its first beat.
  void render(const DemoSnapshot& snapshot, float* out, int frames);

  // Index of the first sample of the next block since the song started.
  std::int64_t clock() const { return clock_; }
  std::uint32_t noiseState() const { return noise_; }

 private:
  std::int64_t clock_ = 0;
  std::uint32_t noise_ = noiseSeed;
  std::int64_t lastChange_ = -1;
};

}  // namespace qo
