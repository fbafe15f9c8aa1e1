#include "audio/beatanalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/autoreadout.h"
#include "support/faketap.h"

namespace qo {
namespace {

constexpr double kRate = 48000.0;

struct Recorder final : BeatAnalysisListener {
  int sounds = 0;
  std::vector<BandMix> mixes;
  void firstSound() override { ++sounds; }
  void publishMix(const BandMix& mix) override { mixes.push_back(mix); }
};

// A mono sine continuing from sample `start`.
std::vector<float> sine(double hz, double amplitude, int frames, long start = 0) {
  std::vector<float> v(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i)
    v[static_cast<std::size_t>(i)] =
        static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * double(start + i) / kRate));
  return v;
}

void feed(BeatAnalysis& a, const std::vector<float>& mono) { a.process(mono.data(), mono.size(), 1); }

struct WatchersGuard {
  explicit WatchersGuard(int n) { autoReadoutWatchers.store(n); }
  ~WatchersGuard() { autoReadoutWatchers.store(0); }
};

class BeatAnalysisTest : public ::testing::Test {
 protected:
  test::SharedManualClock clock;
  Recorder rec;
  BeatAnalysis a{clock, &rec};
};

TEST_F(BeatAnalysisTest, UnitSineOnABinCentreGivesThePackedFftScale) {
  // The normalised Hann window: 0.8165 (1 - cos(2 pi n / 1024)).
  EXPECT_FLOAT_EQ(a.window(0), 0.f);
  EXPECT_NEAR(a.window(256), 0.8165f, 1e-6);
  EXPECT_NEAR(a.window(512), 1.633f, 1e-6);
  EXPECT_NEAR(a.window(768), 0.8165f, 1e-6);

  // Bin 32 at 48 kHz is 1500 Hz. The packed real FFT carries twice the plain DFT, so
  // a unit sine gives (2 * 0.8165 * 1024 / 2)^2 at its bin and a quarter of that
  // beside it.
  feed(a, sine(1500.0, 1.0, 1024));
  ASSERT_EQ(a.analyses(), 2);
  const double golden = std::pow(0.8165 * 1024.0, 2.0);  // 699,056.6
  EXPECT_NEAR(a.mag(32), golden, golden * 1e-4);
  EXPECT_NEAR(a.mag(31), golden / 4, golden * 1e-4);
  EXPECT_NEAR(a.mag(33), golden / 4, golden * 1e-4);
  EXPECT_LT(a.mag(40), golden * 1e-8);
  // Bar 19 covers bins [27,32) and bar 20 [32,38): bin 32 lands in bar 20.
  int loudest = 0;
  for (int i = 1; i < BeatAnalysis::kBars; ++i)
    if (a.barDB(i) > a.barDB(loudest)) loudest = i;
  EXPECT_EQ(loudest, 20);
}

TEST_F(BeatAnalysisTest, AnalysesEvery512FramesWhateverTheBufferSizes) {
  feed(a, sine(440, 0.5, 511));
  EXPECT_EQ(a.analyses(), 0);
  feed(a, sine(440, 0.5, 1));
  EXPECT_EQ(a.analyses(), 1);

  // Stereo in odd pieces: 7, 333 and 1 frames at a time, 3072 frames in all.
  std::vector<float> st(2 * 3072);
  for (std::size_t i = 0; i < st.size(); ++i) st[i] = std::sin(float(i) * 0.01f) * 0.3f;
  std::size_t at = 0;
  const std::size_t pieces[] = {7 * 2, 333 * 2, 1 * 2};
  for (int k = 0; at < st.size(); ++k) {
    const std::size_t n = std::min(pieces[k % 3], st.size() - at);
    a.process(st.data() + at, n, 2);
    at += n;
  }
  EXPECT_EQ(a.analyses(), 1 + 3072 / 512);
  EXPECT_EQ(a.ringPos(), (512 + 3072) % 1024);
}

TEST_F(BeatAnalysisTest, BarsFollowTheTrackedPeak) {
  // A loud tone: its bar is at the peak (w = 1) and rises to 0.8 in one frame, then
  // to 0.8 + 0.2 x 0.8.
  feed(a, sine(1500.0, 1.0, 512));
  EXPECT_NEAR(a.bandValue(20), 0.8f, 1e-5);
  feed(a, sine(1500.0, 1.0, 512, 512));
  EXPECT_NEAR(a.bandValue(20), 0.96f, 1e-5);
  // Silence: once the tone has left the frame the bar is far under the peak and falls
  // by 0.85 a frame.
  feed(a, std::vector<float>(1024, 0.f));
  const float before = a.bandValue(20);
  for (int i = 0; i < 3; ++i) feed(a, std::vector<float>(512, 0.f));
  EXPECT_NEAR(a.bandValue(20), before * 0.85f * 0.85f * 0.85f, 1e-3);
  // The peak falls by 0.12 dB a frame from the tone's frame maximum.
  EXPECT_GT(a.peakDB(), 0.f);
}

TEST_F(BeatAnalysisTest, BassHitJumpsThenDecaysBy091) {
  long t = 0;
  for (int i = 0; i < 200; ++i, t += 512) feed(a, sine(100.0, 0.1, 512, t));
  EXPECT_GT(a.slowAmp(0), 0.f);
  feed(a, sine(100.0, 0.8, 512, t));  // the hit
  t += 512;
  EXPECT_FLOAT_EQ(a.beat(0), 1.4f);
  std::vector<float> trail;
  for (int i = 0; i < 16; ++i, t += 512) {
    feed(a, sine(100.0, 0.1, 512, t));
    trail.push_back(a.beat(0));
  }
  // Once the hit has left the frame the envelope falls by 0.91 per frame.
  for (std::size_t i = 3; i < trail.size(); ++i) EXPECT_NEAR(trail[i] / trail[i - 1], 0.91f, 1e-4) << i;
  EXPECT_LT(trail.back(), 0.5f);
}

TEST_F(BeatAnalysisTest, SilenceDecaysBeatsAndKeepsAveragesAndWeights) {
  long t = 0;
  for (int i = 0; i < 60; ++i, t += 512) feed(a, sine(100.0, (i % 20 == 0) ? 0.8 : 0.1, 512, t));
  feed(a, std::vector<float>(512, 0.f));  // marks the next frames silent
  const float slow = a.slowAmp(0);
  const BandMix weights = a.autoWeights();
  const float b0 = a.beat(0);
  const double since = a.sinceTrack.load();
  feed(a, std::vector<float>(512, 0.f));
  EXPECT_NEAR(a.beat(0), 0.9f * b0, 1e-6);
  EXPECT_EQ(a.slowAmp(0), slow);
  EXPECT_EQ(a.autoWeights(), weights);
  EXPECT_NEAR(a.sinceTrack.load(), since + 512.0 / kRate, 1e-9);
  EXPECT_TRUE(a.silent());
}

TEST_F(BeatAnalysisTest, WeightsFavourTheBandThatBeats) {
  // Before any sound the weights are 0, 1, 0.
  feed(a, std::vector<float>(4096, 0.f));
  EXPECT_EQ(a.autoWeights(), (BandMix{0.f, 1.f, 0.f}));

  // A kick every half second over a steady mid tone.
  long t = 0;
  for (int i = 0; i < 600; ++i, t += 512) {
    auto buf = sine(1000.0, 0.05, 512, t);
    for (int k = 0; k < 512; ++k) {
      const double tk = double((t + k) % 24000) / kRate;  // time since the last kick
      buf[static_cast<std::size_t>(k)] +=
          static_cast<float>(0.9 * std::sin(2 * M_PI * 60 * tk) * std::exp(-8 * tk) * std::min(1.0, tk / 0.005));
    }
    feed(a, buf);
  }
  const BandMix w = a.autoWeights();
  EXPECT_FLOAT_EQ(w.bass, 1.f);
  EXPECT_GE(w.mids, 0.1f);
  EXPECT_LT(w.mids, 1.f);
  EXPECT_GE(w.treble, 0.1f);
  EXPECT_LT(w.treble, 1.f);
}

TEST_F(BeatAnalysisTest, PublishesOnlyWhileAPanelWatchesAndAtOnceWhenOneOpens) {
  long t = 0;
  for (int i = 0; i < 100; ++i, t += 512) feed(a, sine(100.0, 0.3, 512, t));
  EXPECT_TRUE(rec.mixes.empty());
  WatchersGuard watching(1);
  feed(a, sine(100.0, 0.3, 512, t));
  t += 512;
  ASSERT_EQ(rec.mixes.size(), 1u);
  EXPECT_EQ(rec.mixes[0], a.autoWeights());
  // Then every 0.25 s of analysed audio: 24 frames of 10.67 ms.
  for (int i = 0; i < 48; ++i, t += 512) feed(a, sine(100.0, 0.3, 512, t));
  EXPECT_EQ(rec.mixes.size(), 3u);
}

TEST_F(BeatAnalysisTest, FirstSoundOnceAndOnlyAboveTheSoundLevel) {
  const double t0 = clock.now();
  feed(a, sine(440, 0.0005, 1024));  // rms 0.00035: no sound
  EXPECT_EQ(rec.sounds, 0);
  EXPECT_FALSE(a.sawAudio());
  clock.advance(5);
  feed(a, sine(440, 0.01, 1024));
  EXPECT_EQ(rec.sounds, 1);
  EXPECT_EQ(a.lastSound.load(), t0 + 5);
  feed(a, sine(440, 0.5, 1024));
  EXPECT_EQ(rec.sounds, 1);

  // Channels that cancel out mix down to silence.
  std::vector<float> st = {0.5f, -0.5f, 0.3f, -0.3f};
  a.process(st.data(), st.size(), 2);
  EXPECT_TRUE(a.silent());
}

void expectFiniteOutputs(const BeatAnalysis& a, const char* what) {
  for (int i = 0; i < BeatAnalysis::kBars; ++i) {
    ASSERT_TRUE(std::isfinite(a.bandValue(i))) << what;
    ASSERT_GE(a.bandValue(i), 0.f) << what;
    ASSERT_LE(a.bandValue(i), 1.f) << what;
  }
  for (int j = 0; j < BeatAnalysis::kBands; ++j) {
    ASSERT_TRUE(std::isfinite(a.beat(j))) << what;
    ASSERT_LE(a.beat(j), 1.4f) << what;
    ASSERT_TRUE(std::isfinite(a.slowAmp(j))) << what;
  }
  const BandMix w = a.autoWeights();
  ASSERT_TRUE(std::isfinite(w.bass) && std::isfinite(w.mids) && std::isfinite(w.treble)) << what;
  ASSERT_TRUE(std::isfinite(a.sinceTrack.load())) << what;
}

TEST_F(BeatAnalysisTest, BadInputLeavesOutputsFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float rate;
    int channels;
    std::vector<float> pattern;  // repeated to fill the buffer
  };
  const std::vector<Case> cases = {
      {"nan", 48000, 2, {nan, 0.5f}},
      {"inf", 48000, 1, {inf, -inf, 0.2f}},
      {"inf cancels", 48000, 2, {inf, -inf}},
      {"huge", 48000, 1, {3e38f, -3e38f}},
      {"eight channels", 48000, 8, {0.1f, 0.2f, -0.3f, 0.4f, 0.5f, -0.6f, 0.7f, 0.8f}},
      {"zero channels", 48000, 0, {0.4f, -0.1f}},
      {"negative channels", 48000, -3, {0.4f, -0.1f}},
      {"zero rate", 0, 2, {0.3f, -0.2f}},
      {"negative rate", -44100, 2, {0.3f, -0.2f}},
      {"nan rate", nan, 1, {0.3f, -0.2f}},
      {"infinite rate", inf, 1, {0.3f, -0.2f}},
      {"one hertz", 1, 1, {0.3f, -0.2f, 0.1f}},
      {"100 Hz", 100, 2, {0.3f, -0.2f, 0.1f}},
      {"8 kHz", 8000, 1, {0.3f, -0.2f, 0.1f}},
      {"a billion hertz", 1e9f, 1, {0.3f, -0.2f, 0.1f}},
  };
  for (const Case& c : cases) {
    a.sampleRate.store(c.rate);
    std::vector<float> buf;
    for (int i = 0; i < 777; ++i)  // an odd size, several analyses over the run
      buf.insert(buf.end(), c.pattern.begin(), c.pattern.end());
    for (int k = 0; k < 6; ++k) a.process(buf.data(), buf.size(), c.channels);
    expectFiniteOutputs(a, c.name);
  }
  // A frame of collapsed bars reads the power floor plus the tilt.
  a.sampleRate.store(6144000.f);  // top bin 2
  feed(a, sine(440, 0.3, 512));
  EXPECT_NEAR(a.barDB(1), -120.f + 0.7f, 1e-3);
  expectFiniteOutputs(a, "top bin 2");
}

TEST_F(BeatAnalysisTest, IgnoresBuffersWithoutFramesOrData) {
  feed(a, sine(440, 0.5, 512));
  const long n = a.analyses();
  const int pos = a.ringPos();
  const bool silent = a.silent();
  std::vector<float> two = {0.5f, 0.5f};
  a.process(nullptr, 512, 1);
  a.process(two.data(), 0, 1);
  a.process(two.data(), 2, 3);  // fewer samples than channels
  EXPECT_EQ(a.analyses(), n);
  EXPECT_EQ(a.ringPos(), pos);
  EXPECT_EQ(a.silent(), silent);
}

TEST_F(BeatAnalysisTest, ResetZeroesOnlyTheLiveOutputs) {
  long t = 0;
  for (int i = 0; i < 80; ++i, t += 512) feed(a, sine(100.0, (i % 20 == 0) ? 0.8 : 0.1, 512, t));
  const BandMix w = a.autoWeights();
  const float peak = a.peakDB();
  a.resetOutputs();
  for (int i = 0; i < BeatAnalysis::kBars; ++i) EXPECT_EQ(a.bandValue(i), 0.f);
  for (int j = 0; j < BeatAnalysis::kBands; ++j) {
    EXPECT_EQ(a.beat(j), 0.f);
    EXPECT_EQ(a.slowAmp(j), 0.f);
  }
  EXPECT_EQ(a.autoWeights(), w);
  EXPECT_EQ(a.peakDB(), peak);
}

}  // namespace
}  // namespace qo
