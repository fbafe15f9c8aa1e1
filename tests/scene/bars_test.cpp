/*
 * Tests the audio bars in two layers: the pure bars functions (slot and bar width, bar rectangles,
 * heights and beat opacity), then a live AudioBars item. The item's ticking follows display sleep,
 * power level, presence and playback, and it registers as the meter's "bars" user. The fixture
 * puts the shared frame clock in manual mode, so each step() advances animations by an exact time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/audiobars.h"
#include "support/eventloop.h"
#include "support/glharness.h"
#include "ui/frameclock.h"
#include "ui/scenerenderer.h"
#include "visualsfixture.h"

namespace qo {
namespace {

TEST(BarsGeometry, SlotsWidthsAndTheBottomEdge) {
  // The width is split into 32 slots, as the later loops over 32 bars assume: 36 / 32 = 1.125.
  const bars::Layout narrow = bars::layout(36);
  EXPECT_DOUBLE_EQ(narrow.slot, 1.125);
  EXPECT_DOUBLE_EQ(narrow.barWidth, 2.0);  // the minimum, wider than its slot
  const bars::Layout wide = bars::layout(324);
  EXPECT_DOUBLE_EQ(wide.slot, 10.125);
  // 324 / 32 = 10.125, and the expected width 6.2775 is 0.62 of that slot.
  EXPECT_NEAR(wide.barWidth, 6.2775, 1e-12);
  const QRectF r = bars::rect(wide, 3, 12, 30);
  // Bar 3 is centred in its slot: half the slack, (10.125 − 6.2775) / 2, plus three whole slots.
  EXPECT_NEAR(r.x(), (10.125 - 6.2775) / 2 + 3 * 10.125, 1e-12);
  EXPECT_DOUBLE_EQ(r.bottom(), 30);  // standing on the bottom edge, growing up
  EXPECT_DOUBLE_EQ(r.height(), 12);
  const bars::Layout none = bars::layout(0);
  EXPECT_DOUBLE_EQ(none.barWidth, 2.0);
}

TEST(BarsGeometry, HeightsNeverFallBelowADot) {
  // The arguments are level, available height and minimum: 0.5 of 30 gives 15, while a zero, NaN,
  // infinite or negative level falls back to the minimum 4.
  EXPECT_DOUBLE_EQ(bars::height(0.f, 30, 4), 4);
  EXPECT_DOUBLE_EQ(bars::height(0.5f, 30, 4), 15);
  EXPECT_DOUBLE_EQ(bars::height(std::numeric_limits<float>::quiet_NaN(), 30, 4), 4);
  EXPECT_DOUBLE_EQ(bars::height(std::numeric_limits<float>::infinity(), 30, 4), 4);
  EXPECT_DOUBLE_EQ(bars::height(-1.f, 30, 4), 4);
}

TEST(BarsGeometry, OpacityPulsesWithTheWeightedBeat) {
  const float silent[3] = {0, 0, 0};
  const float midsBeat[3] = {0, 1.4f, 0};
  const float huge[3] = {9, 9, 9};
  const float nan[3] = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
  EXPECT_DOUBLE_EQ(bars::opacity({0, 1, 0}, silent), 0.55);
  EXPECT_NEAR(bars::opacity({0, 1, 0}, midsBeat), 1.0, 1e-6);
  EXPECT_DOUBLE_EQ(bars::opacity({1, 0, 0}, midsBeat), 0.55);  // weighted out
  // Weighted beat 0.5 × 1.4 = 0.7, divided by 1.4 and scaled into the 0.45 above the 0.55 floor.
  EXPECT_NEAR(bars::opacity({0, 0.5f, 0}, midsBeat), 0.7 / 1.4 * 0.45 + 0.55, 1e-6);
  EXPECT_DOUBLE_EQ(bars::opacity({1, 1, 1}, huge), 1.0);
  EXPECT_DOUBLE_EQ(bars::opacity({1, 1, 1}, nan), 0.55);
}

class BarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Heights then move only through step(); TearDown turns manual mode off because the clock is
    // shared by every test.
    ui::FrameClock::shared().setManual(true);
    v.player.setIsPlaying(true);
  }
  void TearDown() override { ui::FrameClock::shared().setManual(false); }
  AudioBars* show() {
    auto* b = scene.root().add<AudioBars>(v.env());
    b->setFrame(QRectF(20, 20, 324, 30), ui::Animation::none());
    return b;
  }
  test::VisualsEnv v;
  ui::SceneRenderer scene;
};

TEST_F(BarsTest, TicksWhileShownAwakeAndPlayingAtThePowerLevelsRate) {
  AudioBars* b = show();
  EXPECT_TRUE(b->isTicking());
  // Reduced power doubles the interval from 50 to 100, and sleep or absence drops the ticking and
  // the meter's "bars" user together.
  EXPECT_EQ(b->tickInterval(), 50);
  EXPECT_TRUE(v.meter->users().contains(QStringLiteral("bars")));
  v.state.setPower(PowerLevel::reduced);
  EXPECT_EQ(b->tickInterval(), 100);
  v.state.setDisplayAsleep(true);
  EXPECT_FALSE(b->isTicking());
  EXPECT_FALSE(v.meter->users().contains(QStringLiteral("bars")));
  v.state.setDisplayAsleep(false);
  EXPECT_TRUE(b->isTicking());
  EXPECT_TRUE(v.meter->users().contains(QStringLiteral("bars")));
  b->setPresent(false, ui::Animation::none());
  EXPECT_FALSE(b->isTicking());
  EXPECT_FALSE(v.meter->users().contains(QStringLiteral("bars")));
}

TEST_F(BarsTest, BeforeTheFirstSoundTheLockScreenDoesNotStartTheTap) {
  v.state.setOnLockScreen(true);
  AudioBars* b = show();
  EXPECT_FALSE(v.meter->users().contains(QStringLiteral("bars")));
  b->setPresent(false, ui::Animation::none());
  v.state.setOnLockScreen(false);  // the desktop does
  b->setPresent(true, ui::Animation::none());
  EXPECT_TRUE(v.meter->users().contains(QStringLiteral("bars")));
}

TEST_F(BarsTest, TheBarsComeDownAfterTheMusicStopsThenTheTickStops) {
  AudioBars* b = show();
  v.feed(440, 0.8, 0.3);
  b->tick();
  ui::FrameClock::shared().step(0.05);
  double tallest = 0;
  for (int i = 0; i < 32; ++i) tallest = std::max(tallest, b->barHeight(i));
  EXPECT_GT(tallest, 10);
  // Stopping playback does not stop the tick until the silent feed has brought the bars down.
  v.player.setIsPlaying(false);
  EXPECT_TRUE(b->isTicking());  // still up
  v.feed(440, 0.0, 1.0);  // silence decays the levels
  // The 60-tick cap makes a tick that never stops fail below instead of looping forever.
  for (int i = 0; i < 60 && b->isTicking(); ++i) {
    b->tick();
    ui::FrameClock::shared().step(0.05);
  }
  EXPECT_FALSE(b->isTicking());
  for (int i = 0; i < 32; ++i) EXPECT_LE(b->barHeight(i), bars::layout(324).barWidth + 1e-6);
  v.player.setIsPlaying(true);
  EXPECT_TRUE(b->isTicking());
}

TEST_F(BarsTest, EachTickMovesLinearlyOverTheTicksLength) {
  AudioBars* b = show();
  v.feed(440, 0.8, 0.3);
  // Half of a 0.05 tick must land exactly halfway between the start and end heights.
  b->tick();
  const double start = b->barHeight(5);
  ui::FrameClock::shared().step(0.025);
  const double mid = b->barHeight(5);
  ui::FrameClock::shared().step(0.025);
  const double end = b->barHeight(5);
  EXPECT_NEAR(mid, (start + end) / 2, 1e-6);
}

TEST_F(BarsTest, BarsGrowUpFromTheBottomEdge) {
  test::GlOffscreen gl;
  ASSERT_TRUE(gl.ok());
  AudioBars* b = show();
  b->setFrame(QRectF(10, 10, 320, 60), ui::Animation::none());
  v.feed(440, 0.8, 0.5);
  b->tick();
  ui::FrameClock::shared().step(0.1);
  const QImage img = gl.render(scene, {340, 80});
  test::saveForReview(img, QStringLiteral("bars"));
  const bars::Layout l = bars::layout(320);
  int tall = 0;
  for (int i = 0; i < 32; ++i) {
    // The frame spans y 10 to 70, so row 68 lies just inside its bottom edge.
    const int x = static_cast<int>(10 + l.slot * i + l.slot / 2);
    // Every bar touches the bottom edge; a tall bar is lit from there up to its top.
    EXPECT_GT(qRed(img.pixel(x, 68)), 100) << i;
    const double h = b->barHeight(i);
    if (h > 30) {
      ++tall;
      EXPECT_GT(qRed(img.pixel(x, static_cast<int>(70 - h + 4))), 100) << i;
      EXPECT_LT(qRed(img.pixel(x, static_cast<int>(70 - h - 3))), 10) << i;
    } else if (h < 8) {
      EXPECT_LT(qRed(img.pixel(x, 40)), 10) << i;
    }
  }
  // At least one bar must be tall, or the top-edge checks never ran.
  EXPECT_GT(tall, 0);
}

}  // namespace
}  // namespace qo
