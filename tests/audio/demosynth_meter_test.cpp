#include <gtest/gtest.h>

#include <algorithm>

#include "audio/autoreadout.h"
#include "audio/beatmeter.h"
#include "audio/demosynth.h"
#include "nowplaying/demo.h"
#include "platform/defaults.h"
#include "support/eventloop.h"
#include "support/faketap.h"
#include "support/manualclock.h"

using namespace qo;

namespace {

class DemoMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make();
    selectDemoSong(0);
  }
  void make() {
    meter.reset();
    BeatMeter::Deps d;
    d.tap = tap;
    d.defaults = defaults;
    d.clock = &clock;
    d.readout = &readout;
    d.demo = true;
    meter = std::make_unique<BeatMeter>(std::move(d));
  }
  void TearDown() override { meter.reset(); }

  std::shared_ptr<test::FakeTap> tap = std::make_shared<test::FakeTap>();
  std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(QString());
  test::SharedManualClock clock;
  OrbelAutoReadout readout;
  std::unique_ptr<BeatMeter> meter;
};

TEST_F(DemoMeterTest, TheTimerFeedsTheAnalysisWithoutATap) {
  meter->acquire(QStringLiteral("bars"));
  ASSERT_TRUE(test::waitUntil([&] { return meter->isRunning(); }));
  EXPECT_EQ(meter->sampleRate(), 48000.f);
  // Blocks of 960 frames every 20 ms: about two analyses per block.
  ASSERT_TRUE(test::waitUntil([&] { return meter->analysis().analyses() >= 8; }));
  EXPECT_TRUE(meter->analysis().sawAudio());
  EXPECT_EQ(tap->finds.load(), 0);
  EXPECT_FALSE(defaults->boolValue(QStringLiteral("audioTapGranted")));

  meter->shutdown();
  EXPECT_FALSE(meter->isRunning());
  long stopped = 0;
  meter->queue().sync([&] { stopped = meter->analysis().analyses(); });
  test::spin(60);
  meter->queue().sync([&] { EXPECT_EQ(meter->analysis().analyses(), stopped); });
}

// The bass envelope jumps where the synthesised kicks fall: beats 1 and 3 and the
// second half of beat 4, or every beat with four on the floor. The song's very first
// kick only sets the slow average.
TEST_F(DemoMeterTest, BassBeatsFollowTheKicks) {
  const struct {
    int song;
    std::vector<double> kicks;  // in beats
  } cases[] = {{0, {2, 3.5, 4, 6, 7.5, 8, 10}}, {4, {1, 2, 3, 4, 5, 6, 7, 8}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.song);
    const DemoBeat& beat = demoSongs()[static_cast<std::size_t>(c.song)].beat;
    const double spb = static_cast<double>(DemoSynth::timing(beat).samplesPerBeat);
    make();  // a fresh analysis for every song
    meter->start();
    ASSERT_TRUE(test::waitUntil([&] { return meter->isRunning(); }));
    std::vector<float> bass;
    float bars = 0;
    meter->queue().sync([&] {
      selectDemoSong(c.song);  // on the queue, so the next block starts the song
      for (int b = 0; b < 270; ++b) {
        meter->synthesizeDemo();
        bass.push_back(meter->beat(0));
        for (int i = 0; i < 32; ++i) bars = std::max(bars, meter->bandValue(i));
      }
    });
    EXPECT_GT(bars, 0.5f);
    std::vector<int> rises;
    // Blocks the timer rendered before may let the first kick count too: skip it.
    for (std::size_t i = 5; i < bass.size(); ++i)
      if (bass[i] > bass[i - 1] + 0.2f && (rises.empty() || rises.back() < static_cast<int>(i) - 3))
        rises.push_back(static_cast<int>(i));  // one onset may take two analyses to peak
    std::vector<int> expected;
    for (double k : c.kicks) expected.push_back(static_cast<int>(k * spb / DemoSynth::blockLength));
    ASSERT_EQ(rises.size(), expected.size());
    for (std::size_t i = 0; i < rises.size(); ++i) EXPECT_NEAR(rises[i], expected[i], 1) << i;
  }
}

TEST_F(DemoMeterTest, ASongChangeRestartsTheBeatAndTheWeights) {
  meter->start();
  ASSERT_TRUE(test::waitUntil([&] { return meter->isRunning(); }));
  meter->queue().sync([&] {
    for (int b = 0; b < 50; ++b) meter->synthesizeDemo();
  });
  EXPECT_GT(meter->analysis().sinceTrack.load(), 0.9);
  selectDemoSong(4);
  meter->resetSinceTrack();
  meter->queue().sync([&] { meter->synthesizeDemo(); });
  EXPECT_LT(meter->analysis().sinceTrack.load(), 0.05);
}

}  // namespace
