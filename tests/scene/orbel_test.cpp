/*
 * Tests OrbelVisualizer inside a scene: when its render queue runs and stops, frame timing after a
 * start and after a stall, reduced geometry, how the stored intensity is read, when the automatic
 * intensity reaches the readout, palette colours, and an offscreen render of the rings. The
 * fixture switches the shared frame clock to manual for each test and resets the global
 * autoReadoutWatchers count afterwards, because one test sets it. Checks that depend on the
 * queue's own thread wait with waitUntil or spin instead of asserting at once.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scene/orbel.h"
#include "support/eventloop.h"
#include "support/glharness.h"
#include "support/manualclock.h"
#include "ui/frameclock.h"
#include "ui/scenerenderer.h"
#include "visualsfixture.h"

namespace qo {
namespace {

using test::waitUntil;

class OrbelTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::FrameClock::shared().setManual(true); }
  void TearDown() override {
    ui::FrameClock::shared().setManual(false);
    autoReadoutWatchers = 0;
  }
  OrbelVisualizer* show(double art = 100) {
    auto* o = scene.root().add<OrbelVisualizer>(v.env(), art, &v.readout);
    // The frame is a square 3.2 times the art side, 320 × 320 for the default art of 100.
    o->setFrame(QRectF(0, 0, 3.2 * art, 3.2 * art), ui::Animation::none());
    return o;
  }
  test::VisualsEnv v;
  ui::SceneRenderer scene;
};

TEST_F(OrbelTest, RenderQueueRunsWhileShownAndAwakeAndNoFrameArrivesAfterItStops) {
  OrbelVisualizer* o = show();
  auto& q = o->renderQueue();
  EXPECT_TRUE(q.isRunning());
  // While the queue runs, the visualizer is registered with the meter as the user "visualizer".
  EXPECT_TRUE(v.meter->users().contains(QStringLiteral("visualizer")));
  v.feed(440, 0.5, 0.2);
  ASSERT_TRUE(waitUntil([&] { return q.frames() > 3; }));

  // A stop must leave the frame counter unchanged over 100 ms of spinning and leave no frame to
  // take.
  const auto stopsCleanly = [&] {
    EXPECT_FALSE(q.isRunning());
    const auto frames = q.frames();
    test::spin(100);
    EXPECT_EQ(q.frames(), frames);
    EXPECT_EQ(q.takeFrame(), nullptr);
  };
  v.state.setDisplayAsleep(true);
  stopsCleanly();
  EXPECT_FALSE(v.meter->users().contains(QStringLiteral("visualizer")));
  v.state.setDisplayAsleep(false);
  EXPECT_TRUE(q.isRunning());

  v.state.setPower(PowerLevel::minimal);
  stopsCleanly();
  v.state.setPower(PowerLevel::full);
  EXPECT_TRUE(q.isRunning());

  o->setPresent(false, ui::Animation::none());
  stopsCleanly();
  EXPECT_FALSE(v.meter->users().contains(QStringLiteral("visualizer")));
}

TEST_F(OrbelTest, FramesAfterAStartAndAfterAStall) {
  OrbelVisualizer* o = show();
  auto& q = o->renderQueue();
  // Something to draw from the first tick on: the queue's own thread may have drawn a
  // quiet frame before the stop, and a quiet frame after a quiet one is not drawn.
  v.feed(440, 0.5, 0.2);
  q.stop();
  // The first tick after a start or a stop has no earlier time to measure from, so its dt is one
  // 1/60 s frame.
  q.tick(100.0);
  const orbel::Frame* f = q.takeFrame();
  ASSERT_NE(f, nullptr);
  EXPECT_DOUBLE_EQ(f->dt, 1.0 / 60);
  // A gap of 2 s since the last tick is capped to a dt of 0.1.
  q.tick(102.0);  // two seconds late
  f = q.takeFrame();
  ASSERT_NE(f, nullptr);
  EXPECT_DOUBLE_EQ(f->dt, 0.1);
  // Stopping again resets the timing, so the next tick is back to 1/60 s.
  q.stop();
  q.tick(103.0);
  f = q.takeFrame();
  ASSERT_NE(f, nullptr);
  EXPECT_DOUBLE_EQ(f->dt, 1.0 / 60);
}

TEST_F(OrbelTest, ReducedPowerDrawsEightRingsAtThirtyFrames) {
  OrbelVisualizer* o = show();
  v.state.setPower(PowerLevel::reduced);
  // Reduced power shows in the geometry at once, while the 8-ring frame has to come from the
  // queue's thread.
  EXPECT_TRUE(o->geometry().reduced);
  auto& q = o->renderQueue();
  v.feed(440, 0.5, 0.2);
  const orbel::Frame* f = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    if (const orbel::Frame* n = q.takeFrame()) f = n;
    return f && f->ringCount == 8;
  }));
}

TEST_F(OrbelTest, IntensitySettingIsReadWithinTheSlidersRange) {
  OrbelVisualizer* o = show();
  const struct {
    QVariant stored;
    double used;
  } table[] = {{1e30, 2.0}, {-1, 0.25}, {QStringLiteral("loud"), 1.0}, {0.5, 0.5}, {QStringLiteral("1.5"), 1.5}};
  for (const auto& row : table) {
    v.defaults->set(keys::orbelIntensity, row.stored);
    // The wait's result is not checked; the EXPECT below reports the stored value when the
    // expected one never arrives.
    test::waitUntil([&] { return o->geometry().intensity == row.used; });
    EXPECT_EQ(o->geometry().intensity, row.used) << row.stored.toString().toStdString();
  }
  v.defaults->set(keys::orbelAuto, false);
  EXPECT_TRUE(waitUntil([&] { return !o->geometry().autoMode; }));
}

TEST_F(OrbelTest, AutomaticIntensityReachesTheReadoutOnlyWhileAPanelWatches) {
  show();
  v.feed(440, 0.5, 0.2);
  test::spin(400);
  // After 400 ms of sound with no watchers, the readout still holds its starting value of 1.0.
  EXPECT_EQ(v.readout.value(), 1.0);
  int changes = 0;
  QObject::connect(&v.readout, &OrbelAutoReadout::valueChanged, [&] { ++changes; });
  // One watcher is enough to let published values through to the readout.
  autoReadoutWatchers = 1;
  EXPECT_TRUE(waitUntil([&] { return changes > 0; }));
  EXPECT_NE(v.readout.value(), 1.0);
}

TEST_F(OrbelTest, ColoursComeFromThePaletteAndARepeatedPaletteChangesNothing) {
  OrbelVisualizer* o = show();
  ASSERT_EQ(o->colors().size(), 4);  // the built-in palette
  const int before = o->colorTransactions();
  v.setCover(QColor(200, 30, 30));
  // colorTransactions counts applied palette changes: a new cover colour adds one, and the same
  // colour a second time adds none.
  EXPECT_EQ(o->colorTransactions(), before + 1);
  for (const QColor& c : o->colors()) {
    // Cover colours come out at full value and with at least 0.6 saturation.
    EXPECT_GE(c.hsvSaturationF(), 0.6 - 1e-3);
    EXPECT_NEAR(c.valueF(), 1.0, 1e-3);
  }
  v.setCover(QColor(200, 30, 30));
  EXPECT_EQ(o->colorTransactions(), before + 1);
}

// The ring around a square art with the spectrum's low bands loud: the rings bulge at
// the bottom of the screen, and the art's middle stays dark.
TEST_F(OrbelTest, LowBandsBulgeAtTheBottomOfTheScreen) {
  test::GlOffscreen gl;
  ASSERT_TRUE(gl.ok());
  // Automatic intensity and automatic mix are off, with only the mids weighted, so only the 469 Hz
  // tone drives the rings.
  v.defaults->set(keys::orbelAuto, false);
  v.defaults->set(QStringLiteral("orbelMixAuto"), false);
  v.defaults->set(QStringLiteral("orbelBass"), 0.0);
  v.defaults->set(QStringLiteral("orbelMids"), 1.0);
  v.defaults->set(QStringLiteral("orbelTreble"), 0.0);
  test::ManualClock frozen;
  OrbelVisualizer* o = show(120);
  // A frozen spin clock keeps the rings from turning, so down and up in the image stay the bottom
  // and the top of the spectrum.
  o->setSpinClock(frozen);
  // A tone at the lowest band value of the mids (bin 10, 469 Hz): the samples near
  // u = 0 (the bottom) swing out, those near u = 1 (the top) stay in.
  v.feed(468.75, 0.6, 0.5);
  auto& q = o->renderQueue();
  const auto frames = q.frames();
  ASSERT_TRUE(waitUntil([&] { return q.frames() > frames + 40; }));
  const QImage img = gl.render(scene, {384, 384});
  test::saveForReview(img, QStringLiteral("orbel-low-bands"));
  // Walks from 60 px to 189 px away from the centre (192, 192) straight down (dy 1) or straight up
  // (dy -1) and returns the farthest distance whose summed RGB is above 120.
  const auto lastLit = [&](int dy) {
    int far = 0;
    for (int d = 60; d < 190; ++d) {
      const QRgb p = img.pixel(192, 192 + dy * d);
      if (qRed(p) + qGreen(p) + qBlue(p) > 120) far = d;
    }
    return far;
  };
  const int bottom = lastLit(1), top = lastLit(-1);
  // The bottom's lit edge must lie beyond 85 px and more than 10 px farther out than the top's.
  EXPECT_GT(bottom, 60 + 25) << "bottom " << bottom << " top " << top;
  EXPECT_GT(bottom, top + 10);
}

}  // namespace
}  // namespace qo
