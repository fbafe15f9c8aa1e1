/*
 * Checks the demo synthesiser's deterministic parts: the per-song timing table, the seeded noise
 * generator, where each voice strikes within a bar, and that rendering repeats exactly for equal
 * snapshot sequences. Most tests call DemoSynth::voices directly with an explicit sample index and
 * a noise state passed by reference, so each controls the randomness it sees. Rendering is
 * exercised through DemoSnapshot values, and a new value of a snapshot's second field restarts the
 * song clock.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "audio/demosynth.h"
#include "nowplaying/demo.h"

using namespace qo;

namespace {

const DemoBeat& song(int i) { return demoSongs()[static_cast<std::size_t>(i)].beat; }

DemoSnapshot snapshot(int i, std::int64_t changes) { return DemoSnapshot{song(i), changes}; }

TEST(DemoSynth, TimingOfEverySong) {
  // Expected samples per beat, hat step and half beat for songs 0 to 5. The half beat is samples
  // per beat halved with the remainder dropped (24406 → 12203, 23225 → 11612). The hat step equals
  // the half beat except in song 1, where it is a quarter beat (32000 → 8000).
  const std::int64_t spb[] = {24406, 32000, 19200, 37894, 30000, 23225};
  const std::int64_t hat[] = {12203, 8000, 9600, 18947, 15000, 11612};
  const std::int64_t half[] = {12203, 16000, 9600, 18947, 15000, 11612};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const DemoSynth::Timing t = DemoSynth::timing(song(i));
    EXPECT_EQ(t.samplesPerBeat, spb[i]);
    EXPECT_EQ(t.hatStep, hat[i]);
    EXPECT_EQ(t.halfBeat, half[i]);
  }
}

TEST(DemoSynth, SameSnapshotsGiveTheSameAudio) {
  DemoSynth a, b;
  std::array<float, DemoSynth::blockLength> x{}, y{};
  // Repeated snapshots and changes of both song and counter; two synths fed the same sequence must
  // give bit-identical blocks and end in the same noise state.
  const DemoSnapshot plan[] = {snapshot(0, 1), snapshot(0, 1), snapshot(2, 2), snapshot(2, 2), snapshot(2, 2),
                               snapshot(5, 3), snapshot(1, 4)};
  bool sound = false;
  for (const DemoSnapshot& s : plan) {
    a.render(s, x.data(), DemoSynth::blockLength);
    b.render(s, y.data(), DemoSynth::blockLength);
    EXPECT_EQ(x, y);
    for (float v : x) {
      ASSERT_TRUE(std::isfinite(v));
      // Guards against an all-silent pass: at least one sample must exceed 0.01 in magnitude.
      sound = sound || std::abs(v) > 0.01f;
    }
  }
  EXPECT_TRUE(sound);
  EXPECT_EQ(a.noiseState(), b.noiseState());
}

TEST(DemoSynth, ClockRestartsOnEverySelectionButNoiseCarriesOver) {
  DemoSynth s;
  std::array<float, DemoSynth::blockLength> block{};
  // A fresh synth's noise state starts at 12345.
  EXPECT_EQ(s.noiseState(), 12345u);
  s.render(snapshot(0, 7), block.data(), DemoSynth::blockLength);
  s.render(snapshot(0, 7), block.data(), DemoSynth::blockLength);
  // The clock counts samples rendered since the song started: two blocks here.
  EXPECT_EQ(s.clock(), 2 * DemoSynth::blockLength);
  const std::uint32_t noise = s.noiseState();

  // The same song selected again still restarts it.
  s.render(snapshot(0, 8), block.data(), DemoSynth::blockLength);
  // After the restart only the block just rendered is counted, while the noise state kept
  // advancing instead of being reseeded.
  EXPECT_EQ(s.clock(), DemoSynth::blockLength);
  EXPECT_NE(s.noiseState(), noise);

  // The restarted block is the song's first block, up to the noise voices.
  DemoSynth fresh;
  std::array<float, DemoSynth::blockLength> first{};
  fresh.render(snapshot(0, 1), first.data(), DemoSynth::blockLength);
  // n1 continues the carried-over noise and n2 starts from noiseSeed; the last check below needs
  // noiseSeed to be the state a fresh synth renders with.
  std::uint32_t n1 = noise, n2 = DemoSynth::noiseSeed;
  const auto t = DemoSynth::timing(song(0));
  for (int i = 0; i < 100; ++i) {
    const auto v1 = DemoSynth::voices(song(0), t, i, n1), v2 = DemoSynth::voices(song(0), t, i, n2);
    // Kick and pad depend only on the sample index, so they match whatever the noise state.
    EXPECT_EQ(v1.kick, v2.kick);
    EXPECT_EQ(v1.pad, v2.pad);
    // The fresh block's samples are exactly the sum of its voices, with no gain or limiting
    // between them.
    EXPECT_EQ(v2.sum(), first[static_cast<std::size_t>(i)]);
  }
}

TEST(DemoSynth, NoiseIsTheSeededGenerator) {
  std::uint32_t state = 12345;
  const float v = DemoSynth::nextNoise(state);
  // The update is a 32-bit linear congruential step, wrapping modulo 2^32 through unsigned
  // overflow.
  EXPECT_EQ(state, 12345u * 1664525u + 1013904223u);
  // The output keeps the top 24 bits (state >> 8), scales them to [0, 1) by dividing by 2^24, then
  // maps them to [-1, 1).
  EXPECT_FLOAT_EQ(v, static_cast<float>(state >> 8) / 16777216.0f * 2.0f - 1.0f);
  for (int i = 0; i < 10000; ++i) {
    const float x = DemoSynth::nextNoise(state);
    ASSERT_GE(x, -1.0f);
    ASSERT_LT(x, 1.0f);
  }
}

// Where in a bar the kick and the snare strike: beats 0..3, first and second half.
TEST(DemoSynth, KickAndSnareOnsetsFollowThePattern) {
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const DemoBeat& beat = song(i);
    const auto t = DemoSynth::timing(beat);
    std::uint32_t noise = 1;
    for (int k = 0; k < 4; ++k) {
      const std::int64_t start = k * t.samplesPerBeat;
      // Read 10 samples after the beat's start and after its half beat, safely inside each
      // possible onset.
      const auto early = DemoSynth::voices(beat, t, start + 10, noise);
      const auto late = DemoSynth::voices(beat, t, start + t.halfBeat + 10, noise);
      // Kicks fall on beats 0 and 2 plus the second half of beat 3, or on every beat with four on
      // the floor; snares only on beats 1 and 3.
      const bool kickOnBeat = beat.fourOnTheFloor || k == 0 || k == 2;
      EXPECT_EQ(early.kickPlays, kickOnBeat) << "beat " << k;
      EXPECT_EQ(late.kickPlays, kickOnBeat || k == 3) << "beat " << k;
      EXPECT_EQ(early.snarePlays, k == 1 || k == 3) << "beat " << k;
      if (k == 3 && !beat.fourOnTheFloor) {
        // The late kick of beat 4 starts at its half beat.
        const auto atHalf = DemoSynth::voices(beat, t, start + t.halfBeat, noise);
        // Exactly at the half beat the late kick has not started yet.
        EXPECT_FALSE(atHalf.kickPlays);
        const auto lateStart = DemoSynth::voices(beat, t, start + t.halfBeat + 48, noise);
        const auto barStart = DemoSynth::voices(beat, t, 48, noise);
        // 48 samples into the late kick equals 48 samples into the bar's opening kick, so both run
        // the same envelope from their own start.
        EXPECT_EQ(lateStart.kick, barStart.kick);
      }
    }
    // A new song opens with a kick: rising after the first sample.
    const auto first = DemoSynth::voices(beat, t, 0, noise);
    EXPECT_TRUE(first.kickPlays);
    // At sample 0 the kick is already playing but its value is still zero; 48 samples later it is
    // positive.
    EXPECT_EQ(first.kick, 0.f);
    EXPECT_GT(DemoSynth::voices(beat, t, 48, noise).kick, 0.f);
  }
}

TEST(DemoSynth, HiHatStrikesEveryStep) {
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const DemoBeat& beat = song(i);
    const auto t = DemoSynth::timing(beat);
    // Beat 0 has no snare, so the hat draws first.
    for (std::int64_t n : {std::int64_t{0}, t.hatStep}) {
      // copy gets the same seed, so the expected value is the first draw the hat takes.
      std::uint32_t noise = 99, copy = 99;
      const float expected = DemoSynth::nextNoise(copy) * beat.hat;
      EXPECT_EQ(DemoSynth::voices(beat, t, n, noise).hat, expected) << n;
    }
    std::uint32_t noise = 99;
    // One sample before the next step the hat has decayed below a thousandth of its level.
    EXPECT_LT(std::abs(DemoSynth::voices(beat, t, t.hatStep - 1, noise).hat), beat.hat * 1e-3f);
  }
  // Song 1's hat runs at a quarter of its 32000-sample beat.
  EXPECT_EQ(DemoSynth::timing(song(1)).hatStep, 8000);
}

TEST(DemoSynth, VoicesOfEachSong) {
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const DemoBeat& beat = song(i);
    const auto t = DemoSynth::timing(beat);
    std::uint32_t noise = DemoSynth::noiseSeed;
    float bass = 0, guitar = 0, pad = 0, peak = 0;
    // Every seventh sample across one bar of four beats.
    for (std::int64_t n = 0; n < 4 * t.samplesPerBeat; n += 7) {
      const auto v = DemoSynth::voices(beat, t, n, noise);
      bass = std::max(bass, std::abs(v.bass));
      guitar = std::max(guitar, std::abs(v.guitar));
      pad = std::max(pad, std::abs(v.pad));
      peak = std::max(peak, std::abs(v.sum()));
    }
    // Bass plays only in songs 1 and 4, guitar only in song 2, and every song except 2 has a pad.
    EXPECT_EQ(bass > 0, i == 1 || i == 4);
    EXPECT_EQ(guitar > 0, i == 2);
    EXPECT_EQ(pad > 0, i != 2);
    if (i == 1) {
      EXPECT_GT(peak, 1.0f);  // nothing clips the sum
    }
  }
}

TEST(DemoSynth, FirstSongRepeatsEveryOtherBeat) {
  const DemoBeat& beat = song(0);
  const auto t = DemoSynth::timing(beat);
  // 24406 samples at 48 kHz is about 0.508 s per beat.
  EXPECT_NEAR(t.samplesPerBeat / 48000.0, 0.508, 0.001);
  for (std::int64_t n : {1, 100, 5000, 20000}) {
    // Two states with the same seed, so noise cannot make the two calls differ.
    std::uint32_t a = 5, b = 5;
    // Offsets within the first beat give the same kick two beats later.
    EXPECT_EQ(DemoSynth::voices(beat, t, n, a).kick, DemoSynth::voices(beat, t, n + 2 * t.samplesPerBeat, b).kick);
  }
}

TEST(DemoSynth, LongRunsKeepATonalPad) {
  // The beat runs on while the demo is paused; after an hour the pad must still be
  // a smooth tone, not quantised steps.
  const DemoBeat& beat = song(0);
  const auto t = DemoSynth::timing(beat);
  // An hour at 48 kHz is 172,800,000 samples, beyond 2^24 (16,777,216), the range in which a float
  // holds every integer exactly, so a phase computed in float from the sample index would move in
  // coarse steps.
  const std::int64_t hour = std::int64_t{48000} * 3600;
  std::uint32_t noise = 1;
  float maxStep = 0;
  float prev = DemoSynth::voices(beat, t, hour, noise).pad;
  // The largest change between consecutive pad samples over the next 1999 samples.
  for (std::int64_t n = hour + 1; n < hour + 2000; ++n) {
    const float v = DemoSynth::voices(beat, t, n, noise).pad;
    maxStep = std::max(maxStep, std::abs(v - prev));
    prev = v;
  }
  // Three notes below 300 Hz at 48 kHz move at most about 0.04 · 0.07 · 3 per sample.
  EXPECT_LT(maxStep, 0.02f);
}

}  // namespace
