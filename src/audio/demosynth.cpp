/*
 * Synthesises the demo's kick, bass, snare, hat, pad and guitar sample by sample from a beat
 * description. timing turns the tempo into sample counts; voices computes every voice for one
 * absolute sample index from those counts and a shared noise state; render runs a block of indices
 * from its own clock and restarts that clock whenever the snapshot's change counter moves.
 */
#include "audio/demosynth.h"

#include <algorithm>
#include <cmath>

namespace qo {

namespace {

constexpr float twoPi = 6.283185f;
constexpr float sr = DemoSynth::sampleRate;
// Song time wraps here: a float holds every sample index below 2^24 exactly (about
// 350 s), and the beat keeps running while the demo is paused, so an unbounded clock
// would smear the pad and guitar tones into noise.
constexpr std::int64_t songTimeWrap = std::int64_t{1} << 24;

}  // namespace

DemoSynth::Timing DemoSynth::timing(const DemoBeat& beat) {
  Timing t;
  // Example: at 120 bpm a beat lasts 60 * sr / 120 = sr / 2 samples; the max keeps it at least 1
  // for extreme tempos.
  t.samplesPerBeat = std::max<std::int64_t>(1, static_cast<std::int64_t>(60.0f * sr / beat.bpm));
  // A hatsPerBeat below 1 counts as 1, and the step itself never drops below 1 sample.
  t.hatStep = std::max<std::int64_t>(1, t.samplesPerBeat / std::max(1, beat.hatsPerBeat));
  t.halfBeat = t.samplesPerBeat / 2;
  return t;
}

DemoSynth::Voices DemoSynth::voices(const DemoBeat& beat, const Timing& t, std::int64_t n, std::uint32_t& noise) {
  Voices v;
  const std::int64_t spb = t.samplesPerBeat;
  const std::int64_t b = n / spb;
  const std::int64_t p = n % spb;
  // k is the beat within a four-beat bar: the kick plays on beats 0 and 2 (on every beat with
  // fourOnTheFloor) and the snare on 1 and 3.
  const std::int64_t k = b % 4;
  const float tb = static_cast<float>(p) / sr;
  const float ts = static_cast<float>(n % songTimeWrap) / sr;

  float tk = 0;
  if (beat.fourOnTheFloor || k == 0 || k == 2) {
    v.kickPlays = true;
    tk = tb;
  } else if (k == 3 && p > t.halfBeat) {
    v.kickPlays = true;
    tk = static_cast<float>(p - t.halfBeat) / sr;
  }
  if (v.kickPlays) {
    // The kick's pitch sweeps down from 110 Hz to 50 Hz and the bass from 60 Hz to 45 Hz, each
    // under its own exponential decay.
    v.kick = std::sin(twoPi * (50.0f + 60.0f * std::exp(-30.0f * tk)) * tk) * std::exp(-7.0f * tk) * beat.kick;
    v.bass = std::sin(twoPi * (45.0f + 15.0f * std::exp(-4.0f * tk)) * tk) * std::exp(-2.2f * tk) * beat.bass;
  }

  if (k == 1 || k == 3) {
    v.snarePlays = true;
    v.snare = std::exp(-18.0f * tb) * nextNoise(noise) * beat.snare;
  }

  // The hat envelope restarts every hatStep samples.
  const float h = static_cast<float>(n % t.hatStep);
  v.hat = std::exp(-60.0f * h / sr) * nextNoise(noise) * beat.hat;

  const float lfo = 0.5f + 0.5f * std::sin(twoPi * 0.125f * ts);
  float chord = 0;
  for (float f : beat.chord()) chord += std::sin(twoPi * f * ts);
  v.pad = lfo * beat.pad * chord;

  if (beat.guitar > 0) {
    // The guitar envelope is offset by half a beat, so its attack lands between the beats.
    const float q = static_cast<float>((n + t.halfBeat) % spb);
    const float s = std::sin(691.1503f * ts);
    const float g = 0.6f + 0.4f * nextNoise(noise);
    const float square = s > 0 ? g : -g;
    v.guitar = std::exp(-5.0f * q / sr) * square * beat.guitar;
  }
  return v;
}

void DemoSynth::render(const DemoSnapshot& snapshot, float* out, int frames) {
  // A changed snapshot restarts the song clock, so the new beat starts from its first bar.
  if (snapshot.changes != lastChange_) {
    lastChange_ = snapshot.changes;
    clock_ = 0;
  }
  const Timing t = timing(snapshot.beat);
  for (int i = 0; i < frames; ++i) out[i] = voices(snapshot.beat, t, clock_ + i, noise_).sum();
  clock_ += frames;
}

}  // namespace qo
