#include "audio/beatmeter.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/autoreadout.h"
#include "platform/defaults.h"
#include "support/eventloop.h"
#include "support/faketap.h"

namespace qo {
namespace {

using test::FakeTap;
using test::spin;
using test::waitUntil;

BeatMeter::Timing fastTiming() {
  BeatMeter::Timing t;
  t.stopDelay = 0.05;
  t.noProcessRetry = 0.03;
  t.stallRetry = 0.03;
  t.setupWait = 0.15;
  t.probeCheck = 0.1;
  t.healInterval = 0.01;
  t.shutdownWait = 0.2;
  return t;
}

std::vector<float> tone(int frames, float amplitude = 0.3f) {
  std::vector<float> v(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) v[2 * i] = v[2 * i + 1] = amplitude * std::sin(float(i) * 0.05f);
  return v;
}

class BeatMeterTest : public ::testing::Test {
 protected:
  void make(bool demo = false, BeatMeter::Timing timing = fastTiming()) {
    BeatMeter::Deps d;
    d.tap = tap;
    d.defaults = defaults;
    d.clock = &clock;
    d.readout = &readout;
    d.demo = demo;
    d.timing = timing;
    meter = std::make_unique<BeatMeter>(std::move(d));
  }
  void TearDown() override {
    if (tap) tap->hold(false);
    meter.reset();
  }

  std::shared_ptr<FakeTap> tap = std::make_shared<FakeTap>();
  std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(QString());
  test::SharedManualClock clock;
  OrbelAutoReadout readout;
  std::unique_ptr<BeatMeter> meter;
};

TEST_F(BeatMeterTest, FirstUserStartsAndTheLastOneStopsAfterTheDelay) {
  make();
  meter->release(QStringLiteral("bars"));  // not a user: nothing scheduled
  meter->acquire(QStringLiteral("bars"));
  ASSERT_TRUE(waitUntil([&] { return meter->isRunning(); }));
  meter->acquire(QStringLiteral("pulse"));
  meter->acquire(QStringLiteral("bars"));
  spin(30);
  EXPECT_EQ(tap->opens.load(), 1);
  EXPECT_EQ(tap->lastOpenTarget(), QStringLiteral("com.spotify.client"));

  meter->release(QStringLiteral("bars"));
  spin(120);
  EXPECT_TRUE(meter->isRunning());
  meter->release(QStringLiteral("pulse"));
  ASSERT_TRUE(waitUntil([&] { return !meter->isRunning(); }));
  EXPECT_FALSE(meter->isWanted());
  EXPECT_EQ(tap->liveCaptures(), 0);
  EXPECT_EQ(tap->closes.load(), 1);
}

TEST_F(BeatMeterTest, AUserWhoCameAndWentDoesNotPostponeTheStopCheck) {
  // The first release's check stops the meter, not the check of the later release. The
  // two checks lie 0.9 s apart, so the late timers of a busy machine cannot pass one for
  // the other; a round whose second release came too late to tell them apart runs again.
  auto timing = fastTiming();
  timing.stopDelay = 1.9;
  make(false, timing);
  for (int round = 0;; ++round) {
    ASSERT_LT(round, 5) << "the second release never came before the first check";
    meter->acquire(QStringLiteral("bars"));
    ASSERT_TRUE(waitUntil([&] { return meter->isRunning(); }));
    QElapsedTimer t;
    t.start();
    meter->release(QStringLiteral("bars"));
    meter->acquire(QStringLiteral("visualizer"));
    waitUntil([&] { return t.elapsed() >= 900; });
    meter->release(QStringLiteral("visualizer"));
    const qint64 secondRelease = t.elapsed();
    ASSERT_TRUE(waitUntil([&] { return !meter->isRunning(); }));
    const qint64 stopped = t.elapsed();
    if (secondRelease >= 1800) continue;
    EXPECT_GE(stopped, 1850);
    EXPECT_LT(stopped, secondRelease + 1900) << "stopped by the later release's check";
    break;
  }
}

TEST_F(BeatMeterTest, NoStreamsRetriesWhileWanted) {
  tap->setStreams({});
  make();
  meter->acquire(QStringLiteral("bars"));
  ASSERT_TRUE(waitUntil([&] { return tap->finds.load() >= 3; }));
  EXPECT_EQ(tap->opens.load(), 0);
  tap->setStreams({3});
  ASSERT_TRUE(waitUntil([&] { return meter->isRunning(); }));
  const int finds = tap->finds.load();
  spin(100);
  EXPECT_EQ(tap->finds.load(), finds);  // running: no more searching
}

TEST_F(BeatMeterTest, FailedSetUpLeavesTheMeterOffWithNothingScheduled) {
  for (auto failure : {AudioTapResult::Failure::tap, AudioTapResult::Failure::device}) {
    tap->setFailure(failure);
    make();
    meter->acquire(QStringLiteral("bars"));
    ASSERT_TRUE(waitUntil([&] { return tap->opens.load() >= 1; }));
    spin(150);
    EXPECT_FALSE(meter->isRunning());
    EXPECT_EQ(tap->opens.load(), 1);
    EXPECT_EQ(tap->finds.load(), 1);
    meter.reset();
    tap->opens = 0;
    tap->finds = 0;
  }
}

TEST_F(BeatMeterTest, StalledSetUpIsAbandonedAndRetriedWithoutLeaks) {
  tap->hold(true);
  make();
  meter->acquire(QStringLiteral("bars"));
  ASSERT_TRUE(waitUntil([&] { return tap->opens.load() >= 2; }));  // the retry after a stall
  tap->hold(false);
  ASSERT_TRUE(waitUntil([&] { return meter->isRunning(); }));
  // Abandoned attempts close what they opened on threads of their own, whenever those run:
  // in the end exactly one capture runs.
  EXPECT_TRUE(waitUntil([&] { return tap->liveCaptures() == 1 && tap->closes.load() == tap->opens.load() - 1; }))
      << tap->liveCaptures() << " captures, " << tap->opens.load() << " opens, " << tap->closes.load() << " closes";
}

TEST_F(BeatMeterTest, SetUpFinishingAsTheWaitEndsIsAdoptedOrClosed) {
  // Opens that take about as long as the wait: some finish just before it ends, some
  // just after. Whatever the order, never more than the one adopted capture lives.
  auto timing = fastTiming();
  timing.setupWait = 0.02;
  timing.stallRetry = 0.005;
  for (int round = 0; round < 20; ++round) {
    tap->setOpenDelay(0.017 + 0.0005 * round);
    make(false, timing);
    meter->acquire(QStringLiteral("bars"));
    ASSERT_TRUE(waitUntil([&] { return meter->isRunning() || tap->opens.load() > 6; }));
    meter->shutdown();
    ASSERT_TRUE(waitUntil([&] { return !meter->isRunning(); }));
    meter.reset();
    // An abandoned set-up closes its own capture when its open finishes, whenever that is.
    EXPECT_TRUE(waitUntil([&] { return tap->liveCaptures() == 0 && tap->closes.load() == tap->opens.load(); }))
        << round;
  }
}

TEST_F(BeatMeterTest, ProbeOpensOnlyWhenOffAndStopsWhenNobodyWantsIt) {
  make();
  meter->probe();
  ASSERT_TRUE(waitUntil([&] { return tap->opens.load() == 1; }));
  // The set-up succeeded while nobody wanted the tap: closed at once.
  ASSERT_TRUE(waitUntil([&] { return tap->closes.load() == 1; }));
  EXPECT_FALSE(meter->isRunning());

  meter->acquire(QStringLiteral("bars"));
  ASSERT_TRUE(waitUntil([&] { return meter->isRunning(); }));
  meter->probe();
  spin(200);
  EXPECT_EQ(tap->opens.load(), 2);
  EXPECT_TRUE(meter->isRunning());
}

TEST_F(BeatMeterTest, SetTargetRestartsOnlyWhenRunningAndChanged) {
  make();
  meter->setTarget(QStringLiteral("com.apple.Music"));
  spin(50);
  EXPECT_EQ(tap->finds.load(), 0);
  meter->acquire(QStringLiteral("bars"));
  ASSERT_TRUE(waitUntil([&] { return meter->isRunning(); }));
  EXPECT_EQ(tap->lastOpenTarget(), QStringLiteral("com.apple.Music"));
  meter->setTarget(QStringLiteral("com.apple.Music"));
  spin(50);
  EXPECT_EQ(tap->opens.load(), 1);
  meter->setTarget(QStringLiteral("com.spotify.client"));
  ASSERT_TRUE(waitUntil([&] { return tap->opens.load() == 2; }));
  EXPECT_TRUE(meter->isRunning());
  EXPECT_EQ(tap->closes.load(), 1);
  EXPECT_EQ(tap->lastOpenTarget(), QStringLiteral("com.spotify.client"));
}

TEST_F(BeatMeterTest, SilenceDuringPlaybackRebuildsWithGrowingWaits) {
  // The checks run on the meter's queue in real time while the test moves the meter's
  // clock. A check that saw the fresh silence of a rebuild before the clock moved would
  // reset the wait, as it does for real sound: so each clock move that follows a rebuild
  // goes onto the queue from inside the rebuild's open, ahead of any later check.
  make();
  meter->acquire(QStringLiteral("bars"));
  ASSERT_TRUE(waitUntil([&] { return meter->isRunning(); }));

  // Paused: silence never rebuilds.
  clock.advance(100);
  spin(300);
  EXPECT_EQ(tap->opens.load(), 1);

  const std::vector<double> waits{6.0, 12.0, 24.0, 48.0, 60.0, 60.0};
  meter->setMusicPlaying(true);  // restarts the silence measurement
  meter->queue().sync([&] { clock.advance(waits.front() - 0.5); });
  int opens = 1;
  for (std::size_t i = 0; i < waits.size(); ++i) {
    spin(150);
    EXPECT_EQ(tap->opens.load(), opens) << waits[i];
    // The rebuild's own silence then stays short of the next wait, and past "recent".
    const double next = i + 1 < waits.size() ? waits[i + 1] - 0.5 : 2.5;
    tap->setOnOpen([this, next] { meter->queue().async([this, next] { clock.advance(next); }); });
    clock.advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return tap->opens.load() == opens + 1; })) << waits[i];
    ++opens;
    tap->setOnOpen(nullptr);
    ASSERT_TRUE(waitUntil([&] { return meter->isRunning(); }));
  }
  EXPECT_EQ(tap->liveCaptures(), 1);
  EXPECT_EQ(meter->healWait(), 60.0);

  // Sound less than 2 s old brings the wait back to 6 s.
  const auto buf = tone(512);
  tap->feed(buf.data(), buf.size(), 2);
  EXPECT_TRUE(waitUntil([&] { return meter->healWait() == 6.0; }));
}

TEST_F(BeatMeterTest, ShutdownWaitsAtMostItsBound) {
  // The queue waits for the set-up far longer than shutdown may (0.2 s): a shutdown that
  // waited for the queue would take the whole minute, as the open is held until after.
  auto timing = fastTiming();
  timing.setupWait = 60.0;
  tap->hold(true);
  make(false, timing);
  meter->acquire(QStringLiteral("bars"));
  ASSERT_TRUE(waitUntil([&] { return tap->opens.load() == 1; }));
  QElapsedTimer t;
  t.start();
  meter->shutdown();  // the queue is inside the set-up wait
  EXPECT_LT(t.elapsed(), 30000);
  EXPECT_GE(t.elapsed(), 190);
  tap->hold(false);
  ASSERT_TRUE(waitUntil([&] { return tap->closes.load() == 1; }));  // the stop ran later
  EXPECT_FALSE(meter->isRunning());
  EXPECT_EQ(tap->liveCaptures(), 0);
}

TEST_F(BeatMeterTest, FirstSoundIsRecordedOutsideDemoModeOnly) {
  make();
  meter->acquire(QStringLiteral("bars"));
  ASSERT_TRUE(waitUntil([&] { return meter->isRunning(); }));
  const auto buf = tone(1024);
  ASSERT_EQ(tap->feed(buf.data(), buf.size(), 2), 1);
  ASSERT_TRUE(waitUntil([&] { return defaults->boolValue(QStringLiteral("audioTapGranted")); }));
  EXPECT_EQ(meter->analysis().analyses(), 2);

  meter.reset();
  auto demoDefaults = std::make_shared<Defaults>(QString());
  defaults = demoDefaults;
  make(true);
  meter->queue().sync([&] { meter->process(buf.data(), buf.size(), 2, 48000.f); });
  spin(50);
  EXPECT_TRUE(meter->analysis().sawAudio());
  EXPECT_FALSE(demoDefaults->boolValue(QStringLiteral("audioTapGranted")));
  EXPECT_EQ(tap->finds.load(), 1);  // demo mode never searched for a tap
}

TEST_F(BeatMeterTest, WeightsReachTheReadoutWhileAPanelIsOpen) {
  make();
  meter->acquire(QStringLiteral("bars"));
  ASSERT_TRUE(waitUntil([&] { return meter->isRunning(); }));
  int changes = 0;
  QObject::connect(&readout, &OrbelAutoReadout::mixChanged, [&] { ++changes; });
  // Beating bass: the weights move away from 0, 1, 0.
  std::vector<float> buf(2 * 512);
  auto play = [&](int blocks) {
    for (int b = 0; b < blocks; ++b) {
      const float amp = (b % 24 == 0) ? 0.9f : 0.05f;
      for (int i = 0; i < 512; ++i) buf[2 * i] = buf[2 * i + 1] = amp * std::sin(float(b * 512 + i) * 0.0105f);
      tap->feed(buf.data(), buf.size(), 2);
    }
  };
  play(200);
  spin(50);
  EXPECT_EQ(changes, 0);
  autoReadoutWatchers.store(1);
  play(30);
  autoReadoutWatchers.store(0);
  ASSERT_TRUE(waitUntil([&] { return changes > 0; }));
  EXPECT_EQ(readout.mix(), meter->autoWeights());
  EXPECT_EQ(readout.mix().bass, 1.f);
}

TEST_F(BeatMeterTest, StoppingZeroesLevelsAndBeatsButKeepsWeights) {
  make();
  meter->acquire(QStringLiteral("bars"));
  ASSERT_TRUE(waitUntil([&] { return meter->isRunning(); }));
  std::vector<float> buf(2 * 512);
  for (int b = 0; b < 100; ++b) {
    const float amp = (b % 24 == 0) ? 0.9f : 0.05f;
    for (int i = 0; i < 512; ++i) buf[2 * i] = buf[2 * i + 1] = amp * std::sin(float(b * 512 + i) * 0.0105f);
    tap->feed(buf.data(), buf.size(), 2);
  }
  const BandMix w = meter->autoWeights();
  ASSERT_NE(w, (BandMix{0.f, 1.f, 0.f}));
  meter->shutdown();
  EXPECT_FALSE(meter->isRunning());
  for (float v : meter->bandValues()) EXPECT_EQ(v, 0.f);
  for (float b : meter->beats()) EXPECT_EQ(b, 0.f);
  EXPECT_EQ(meter->autoWeights(), w);
  // Closed: the tap's thread cannot deliver any more.
  EXPECT_EQ(tap->feed(buf.data(), buf.size(), 2), 0);
}

TEST_F(BeatMeterTest, WithoutATapTheMeterStaysSilent) {
  tap.reset();
  make();
  meter->acquire(QStringLiteral("bars"));
  meter->probe();
  spin(100);
  EXPECT_FALSE(meter->isRunning());
  EXPECT_EQ(meter->autoWeights(), (BandMix{0.f, 1.f, 0.f}));
}

}  // namespace
}  // namespace qo

namespace qo {
namespace {

TEST_F(BeatMeterTest, DemoModeRunsItsSourceAndNeverTheTap) {
  make(true);
  meter->acquire(QStringLiteral("bars"));
  ASSERT_TRUE(waitUntil([&] { return meter->isRunning(); }));
  EXPECT_EQ(meter->sampleRate(), 48000.f);
  meter->probe();
  meter->release(QStringLiteral("bars"));
  ASSERT_TRUE(waitUntil([&] { return !meter->isRunning(); }));
  EXPECT_EQ(tap->finds.load(), 0);
  EXPECT_EQ(tap->opens.load(), 0);
}

}  // namespace
}  // namespace qo
