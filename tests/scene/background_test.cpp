/*
 * Tests the ambient background in two parts. First come the pure ambient:: functions: blob and
 * glow colours from a palette, the pulse response to a beat, the drift, breathing and turning
 * motions, and the table of style opacities. Then BackgroundLayer and its AmbientView run inside a
 * SceneRenderer. They are driven by the shared FrameClock in manual mode, the state and defaults
 * of VisualsEnv, and a meter whose users show who listens. Some cases render offscreen through
 * OpenGL and are judged by mean colour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/background.h"
#include "support/eventloop.h"
#include "support/glharness.h"
#include "support/manualclock.h"
#include "ui/frameclock.h"
#include "ui/scenerenderer.h"
#include "visualsfixture.h"

namespace qo {
namespace {

using ambient::Pulse;

TEST(AmbientMath, BlobColoursFromTheDefaultPalette) {
  const auto& p = defaultPalette();
  const double factors[6] = {0.62, 0.5, 0.45, 0.5, 0.35, 0.4};
  const int index[6] = {0, 1, 2, 3, 1, 0};
  // Blob i takes palette colour index[i], keeps its hue, raises its saturation by 1.15 capped at
  // 1, and scales its brightness by factors[i] applied to 0.45 b + 0.55.
  for (int i = 0; i < 6; ++i) {
    const PaletteColor c = *ambient::blobColor(p, i);
    const PaletteColor& src = p[index[i]];
    EXPECT_DOUBLE_EQ(c.h, src.h) << i;
    EXPECT_DOUBLE_EQ(c.s, std::min(1.0, 1.15 * src.s)) << i;
    EXPECT_DOUBLE_EQ(c.b, factors[i] * (0.45 * src.b + 0.55)) << i;
  }
  // (0.99, 0.85, 0.75): blob 0 is 0.62 × 0.8875 bright and 0.9775 saturated.
  EXPECT_NEAR(ambient::blobColor(p, 0)->b, 0.55025, 1e-12);
  EXPECT_NEAR(ambient::blobColor(p, 0)->s, 0.9775, 1e-12);
  // The glow uses the lifted brightness with no factor, matching the first colour's 0.8875.
  const PaletteColor g = *ambient::glowColor(p);
  EXPECT_NEAR(g.b, 0.8875, 1e-12);
}

TEST(AmbientMath, ShortPalettesWrapAndAnEmptyOneGivesNothing) {
  const QVector<PaletteColor> two = {{0.1, 0.5, 0.5}, {0.6, 0.5, 0.5}};
  const double hues[6] = {0.1, 0.6, 0.1, 0.6, 0.6, 0.1};
  // Blob indices 0, 1, 2, 3, 1, 0 taken modulo two give colours 0, 1, 0, 1, 1, 0, hence these
  // hues.
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(ambient::blobColor(two, i)->h, hues[i]) << i;
  // A saturation of 2 is capped at 1. A NaN colour still gives a finite brightness, and an empty
  // palette gives no colour.
  const QVector<PaletteColor> one = {{0.3, 2.0, -1}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(ambient::blobColor(one, i)->h, 0.3);
    EXPECT_DOUBLE_EQ(ambient::blobColor(one, i)->s, 1.0);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isfinite(ambient::blobColor({{nan, nan, nan}}, 2)->b));
  EXPECT_FALSE(ambient::blobColor({}, 0));
  EXPECT_FALSE(ambient::glowColor({}));
}

// A 256-pixel square, opaque at the centre and near transparent in the corner. At 58 pixels, about
// 0.45 of the 128 radius, alpha is about 0.55. The colour channels stay those of the given colour.
TEST(AmbientMath, BlobImageIsARadialGradient) {
  const QImage img = ambient::blobImage(QColor(255, 0, 0));
  ASSERT_EQ(img.size(), QSize(256, 256));
  EXPECT_GT(qAlpha(img.pixel(128, 128)), 250);
  EXPECT_NEAR(qAlpha(img.pixel(128 + 58, 128)), 0.55 * 255, 12);  // 0.45 of the radius
  EXPECT_LT(qAlpha(img.pixel(2, 2)), 2);                          // past the radius
  EXPECT_EQ(qGreen(img.pixel(128, 128)), 0);
}

TEST(AmbientMath, PulseValues) {
  const struct {
    double beat, strength;
    Pulse expect;
  } table[] = {
      {1.4, 1.7, {0.8, 1.18, 0.04}},
      {0.5, 0.5, {0.1375, 1.025, 0.155}},
      {0.0, 1.0, {0, 1, 0.18}},
      {std::numeric_limits<double>::quiet_NaN(), 1.0, {0, 1, 0.18}},
      {std::numeric_limits<double>::infinity(), 1.0, {0, 1, 0.18}},
      {-3, 1.0, {0, 1, 0.18}},
  };
  for (const auto& row : table) {
    const Pulse p = ambient::pulse(row.beat, row.strength);
    EXPECT_NEAR(p.glowOpacity, row.expect.glowOpacity, 1e-12) << row.beat;
    EXPECT_NEAR(p.blobScale, row.expect.blobScale, 1e-12) << row.beat;
    EXPECT_NEAR(p.dimOpacity, row.expect.dimOpacity, 1e-12) << row.beat;
  }
  EXPECT_EQ(ambient::strengthFactor(PulseStrength::subtle), 0.5);
  EXPECT_EQ(ambient::strengthFactor(PulseStrength::strong), 1.7);
}

TEST(AmbientMath, DriftPassesItsWaypointsAtTheKnots) {
  const QSizeF size(1440, 900);
  for (int i = 0; i < 6; ++i) {
    // Blob i loops every 26 + 5i seconds and starts 3i seconds in. Adding ten whole loops shows
    // the motion repeats. For i = 1 and k = 2: 31 / 2 − 3 + 310 = 322.5 s.
    const double duration = 26 + 5 * i;
    for (int k = 0; k < 4; ++k) {
      // Started 3i s in: knot k is reached at k/4 of the loop, less the offset.
      const double t = k * duration / 4 - 3 * i + 10 * duration;
      const QPointF p = ambient::drift(i, t, size), w = ambient::waypoint(i, k, size);
      EXPECT_NEAR(p.x(), w.x(), 1e-6) << i << "," << k;
      EXPECT_NEAR(p.y(), w.y(), 1e-6) << i << "," << k;
    }
  }
  // Waypoints are fractions of the size measured from the top.
  EXPECT_EQ(ambient::waypoint(2, 2, size), QPointF(0.6 * 1440, 0.95 * 900));
  // A closed loop: no jump where it starts again.
  const QPointF a = ambient::drift(0, 26 - 1e-6, size), b = ambient::drift(0, 26 + 1e-6, size);
  EXPECT_LT(std::hypot(a.x() - b.x(), a.y() - b.y()), 1e-3);
}

TEST(AmbientMath, BreathingAndTurningGoOneWayInTheirDuration) {
  // Blob 0 breathes from 0.85 to 1.15 at 13 s and back at 26 s, while blob 5 peaks at 28 s. Blob 0
  // turns from −14° to +14° over 24 s, and blob 1 reaches −180° at 12 s and −200° at 48 s.
  EXPECT_NEAR(ambient::breathe(0, 0), 0.85, 1e-12);
  EXPECT_NEAR(ambient::breathe(0, 13), 1.15, 1e-12);
  EXPECT_NEAR(ambient::breathe(0, 6.5), 1.0, 1e-9);
  EXPECT_NEAR(ambient::breathe(0, 26), 0.85, 1e-12);
  EXPECT_NEAR(ambient::breathe(5, 28), 1.15, 1e-12);
  EXPECT_NEAR(ambient::turn(0, 0), -14 * M_PI / 180, 1e-12);
  EXPECT_NEAR(ambient::turn(0, 24), 14 * M_PI / 180, 1e-12);
  EXPECT_NEAR(ambient::turn(1, 48), -200 * M_PI / 180, 1e-12);
  EXPECT_NEAR(ambient::turn(1, 12), -180 * M_PI / 180, 1e-9);
}

TEST(AmbientMath, StylesAndTheirFallback) {
  // The pulse style uses the flowing opacities. Below full power it is shown as flowing, while
  // artwork is kept even at minimal power.
  EXPECT_EQ(ambient::styleOpacities(BackgroundStyle::flowing), (ambient::StyleOpacities{1, 0, 0, 0, 0.18}));
  EXPECT_EQ(ambient::styleOpacities(BackgroundStyle::artwork), (ambient::StyleOpacities{0, 1, 0.5, 0, 0.32}));
  EXPECT_EQ(ambient::styleOpacities(BackgroundStyle::pulse), (ambient::StyleOpacities{1, 0, 0, 0, 0.18}));
  EXPECT_EQ(ambient::shownStyle(BackgroundStyle::pulse, PowerLevel::reduced), BackgroundStyle::flowing);
  EXPECT_EQ(ambient::shownStyle(BackgroundStyle::pulse, PowerLevel::full), BackgroundStyle::pulse);
  EXPECT_EQ(ambient::shownStyle(BackgroundStyle::artwork, PowerLevel::minimal), BackgroundStyle::artwork);
}

// ---- the items ----

class BackgroundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Manual mode makes the frame clock move only when step is called. Access to the audio tap is
    // granted by default, and the tests that need otherwise withdraw it.
    ui::FrameClock::shared().setManual(true);
    v.defaults->set(keys::audioTapGranted, true);
  }
  // The clock is shared across tests, so manual mode is switched off again.
  void TearDown() override { ui::FrameClock::shared().setManual(false); }
  BackgroundLayer* layer(Presentation role = Presentation::lock) {
    auto* l = scene.root().add<BackgroundLayer>(v.env(), role);
    l->setFrame(QRectF(0, 0, 320, 200), ui::Animation::none());
    return l;
  }
  void showScene(Presentation role = Presentation::lock) {
    v.state.setPresentation(role);
    v.state.setActive(true);
    v.state.setExpanded(true);
  }
  void step(double seconds) {
    // Steps at 60 frames a second, so 1.5 s is about 90 frames.
    for (double t = 0; t < seconds; t += 1.0 / 60) ui::FrameClock::shared().step(1.0 / 60);
  }
  test::VisualsEnv v;
  ui::SceneRenderer scene;
};

TEST_F(BackgroundTest, ShowsOnlyForItsRoleInTheFullScreenScene) {
  BackgroundLayer* l = layer(Presentation::lock);
  // The layer is present only while the scene is expanded and the presentation matches the layer's
  // role.
  EXPECT_FALSE(l->view()->isPresent());
  showScene(Presentation::lock);
  EXPECT_TRUE(l->view()->isShown());
  EXPECT_TRUE(l->view()->ambient()->framesRunning());
  v.state.setExpanded(false);
  EXPECT_FALSE(l->view()->isPresent());
  EXPECT_FALSE(l->view()->ambient()->framesRunning());
  v.state.setExpanded(true);
  v.state.setPresentation(Presentation::desktop);
  EXPECT_FALSE(l->view()->isPresent());
}

// At full power the pulse registers as a meter user and ticks every 33 ms. Reduced power falls
// back to flowing and releases the meter. Sleep stops the timer and pauses the view.
TEST_F(BackgroundTest, PulseRegistersAtFullPowerAndFallsBackBelowIt) {
  v.defaults->set(keys::backgroundStyle, QStringLiteral("pulse"));
  BackgroundLayer* l = layer();
  showScene();
  AmbientView* a = l->view()->ambient();
  EXPECT_EQ(a->style(), BackgroundStyle::pulse);
  EXPECT_TRUE(v.meter->users().contains(QStringLiteral("pulse")));
  EXPECT_TRUE(a->pulseTimerRunning());
  EXPECT_EQ(a->pulseInterval(), 33);
  v.state.setPower(PowerLevel::reduced);
  EXPECT_EQ(a->style(), BackgroundStyle::flowing);
  EXPECT_FALSE(v.meter->users().contains(QStringLiteral("pulse")));
  EXPECT_FALSE(a->pulseTimerRunning());
  v.state.setPower(PowerLevel::full);
  EXPECT_TRUE(a->pulseTimerRunning());
  v.state.setDisplayAsleep(true);
  EXPECT_FALSE(a->pulseTimerRunning());
  EXPECT_TRUE(a->paused());
  EXPECT_FALSE(v.meter->users().contains(QStringLiteral("pulse")));
  v.state.setDisplayAsleep(false);
  // Leaving the screen releases the user.
  v.state.setExpanded(false);
  EXPECT_FALSE(v.meter->users().contains(QStringLiteral("pulse")));
}

TEST_F(BackgroundTest, SwitchingPulseToFlowingResetsThePulsedValues) {
  v.defaults->set(keys::backgroundStyle, QStringLiteral("pulse"));
  BackgroundLayer* l = layer();
  showScene();
  AmbientView* a = l->view()->ambient();
  v.defaults->set(QStringLiteral("bgMixAuto"), false);
  v.beat(1000);  // mids
  a->pulseTick();
  EXPECT_GT(a->glowOpacity(), 0.3);
  EXPECT_GT(a->blobsScale(), 1.05);
  EXPECT_LT(a->dimOpacity(), 0.14);
  v.defaults->set(keys::backgroundStyle, QStringLiteral("flowing"));
  EXPECT_FALSE(a->pulseTimerRunning());
  // After 0.8 s of frames, the pulsed values have settled at the rest values of the pulse table.
  step(0.8);
  EXPECT_DOUBLE_EQ(a->glowOpacity(), 0);
  EXPECT_DOUBLE_EQ(a->blobsScale(), 1);
  EXPECT_DOUBLE_EQ(a->dimOpacity(), 0.18);
}

// Without audio access, the pulse on the desktop keeps listening and stays expanded. On the lock
// scene it collapses the scene and hides the settings.
TEST_F(BackgroundTest, BeforeTheFirstSoundThePulseCollapsesOnlyTheLockScene) {
  v.defaults->set(keys::audioTapGranted, false);
  v.defaults->set(keys::backgroundStyle, QStringLiteral("pulse"));
  {
    BackgroundLayer* l = layer(Presentation::desktop);
    showScene(Presentation::desktop);
    EXPECT_TRUE(v.meter->users().contains(QStringLiteral("pulse")));
    test::spin(600);
    EXPECT_TRUE(v.state.expanded());  // the wallpaper keeps its full screen
    // takeChild hands the layer back in an owning pointer, and it is destroyed before the lock
    // case starts.
    delete scene.root().takeChild(l).release();
  }
  v.state.setActive(false);
  BackgroundLayer* l = layer(Presentation::lock);
  (void)l;
  v.state.setShowSettings(true);
  showScene(Presentation::lock);
  EXPECT_TRUE(test::waitUntil([&] { return !v.state.expanded(); }));
  EXPECT_FALSE(v.state.showSettings());
}

TEST_F(BackgroundTest, OnTheLockScreenBeforeTheFirstSoundThePulseRegistersNothing) {
  v.defaults->set(keys::audioTapGranted, false);
  v.defaults->set(keys::backgroundStyle, QStringLiteral("pulse"));
  v.state.setOnLockScreen(true);
  layer();
  showScene();
  EXPECT_FALSE(v.meter->users().contains(QStringLiteral("pulse")));
  test::spin(500);
  EXPECT_TRUE(v.state.expanded());
}

TEST_F(BackgroundTest, SleepFreezesTheLayerClockAndWakingGoesOnFromThere) {
  // The clock starts at 50. While the display sleeps, layer time is frozen, and on waking it
  // continues from the frozen value without a jump. Minimal power stops the frames and freezes the
  // time again.
  test::ManualClock clock(50);
  BackgroundLayer* l = layer();
  showScene();
  AmbientView* a = l->view()->ambient();
  a->setClock(clock);
  clock.advance(7);
  const double before = a->layerTime();
  v.state.setDisplayAsleep(true);
  EXPECT_FALSE(a->framesRunning());
  clock.advance(100);
  EXPECT_EQ(a->layerTime(), before);
  v.state.setDisplayAsleep(false);
  EXPECT_EQ(a->layerTime(), before);
  clock.advance(1);
  EXPECT_EQ(a->layerTime(), before + 1);
  v.state.setPower(PowerLevel::minimal);
  clock.advance(5);
  EXPECT_EQ(a->layerTime(), before + 1);
  EXPECT_FALSE(a->framesRunning());
}

TEST_F(BackgroundTest, ANewCoverWithTheSamePaletteOnlyChangesTheArtwork) {
  BackgroundLayer* l = layer();
  showScene();
  AmbientView* a = l->view()->ambient();
  v.setCover(QColor(30, 90, 200));
  const int palettes = a->paletteChanges(), covers = a->artworkChanges();
  // The same colour again counts as a new artwork but not as a new palette.
  v.setCover(QColor(30, 90, 200));
  EXPECT_EQ(a->paletteChanges(), palettes);
  EXPECT_EQ(a->artworkChanges(), covers + 1);
}

QColor mean(const QImage& img) {
  double r = 0, g = 0, b = 0;
  // Samples every fourth pixel in both directions; a 320 × 200 image gives 80 × 50 = 4000 samples.
  for (int y = 0; y < img.height(); y += 4)
    for (int x = 0; x < img.width(); x += 4) {
      const QRgb p = img.pixel(x, y);
      r += qRed(p);
      g += qGreen(p);
      b += qBlue(p);
    }
  const double n = (img.height() / 4.0) * (img.width() / 4.0);
  return QColor(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n));
}

TEST_F(BackgroundTest, ColoursFollowThePalette) {
  test::GlOffscreen gl;
  ASSERT_TRUE(gl.ok());
  layer();
  showScene();
  v.setCover(QColor(220, 40, 30));
  // Enough frames for the colours to move to the new palette before rendering.
  step(1.5);
  QImage img = gl.render(scene, {320, 200});
  test::saveForReview(img, QStringLiteral("background-red"));
  QColor m = mean(img);
  EXPECT_GT(m.red(), 2 * m.blue()) << m.name().toStdString();
  EXPECT_GT(m.red(), 25);
  v.setCover(QColor(30, 60, 220));
  step(1.5);
  img = gl.render(scene, {320, 200});
  test::saveForReview(img, QStringLiteral("background-blue"));
  m = mean(img);
  EXPECT_GT(m.blue(), 2 * m.red()) << m.name().toStdString();
}

TEST_F(BackgroundTest, ArtworkStyleShowsTheBlurredCover) {
  test::GlOffscreen gl;
  ASSERT_TRUE(gl.ok());
  v.defaults->set(keys::backgroundStyle, QStringLiteral("artwork"));
  layer();
  showScene();
  v.setCover(QColor(40, 200, 60));
  step(1.5);
  const QImage img = gl.render(scene, {320, 200});
  test::saveForReview(img, QStringLiteral("background-artwork"));
  const QColor m = mean(img);
  // The cover stays strongly green, and red stays low.
  EXPECT_GT(m.green(), 100);  // the cover under a 0.32 veil
  EXPECT_LT(m.red(), 60);
}

TEST_F(BackgroundTest, ThePulseEnlargesTheBlobsOnABeat) {
  test::GlOffscreen gl;
  ASSERT_TRUE(gl.ok());
  // With the clock frozen, the pulse alone differs between the two renders. The strong setting
  // scales the beat by 1.7.
  test::ManualClock frozen(0);
  v.defaults->set(keys::backgroundStyle, QStringLiteral("pulse"));
  v.defaults->set(QStringLiteral("bgMixAuto"), false);
  v.defaults->set(keys::pulseStrength, QStringLiteral("strong"));
  BackgroundLayer* l = layer();
  showScene();
  AmbientView* a = l->view()->ambient();
  a->setClock(frozen);
  a->pulseTick();
  const QImage calm = gl.render(scene, {320, 200});
  v.beat(1000);
  a->pulseTick();
  ASSERT_GT(a->blobsScale(), 1.1);
  const QImage beat = gl.render(scene, {320, 200});
  test::saveForReview(calm, QStringLiteral("background-pulse-calm"));
  test::saveForReview(beat, QStringLiteral("background-pulse-beat"));
  // Brighter overall (glow, lighter veil), and the blobs reach further into the corners.
  const auto sum = [](QColor c) { return c.red() + c.green() + c.blue(); };
  EXPECT_GT(sum(mean(beat)), sum(mean(calm)) + 20);
  const QImage corner = beat.copy(0, 0, 40, 30), calmCorner = calm.copy(0, 0, 40, 30);
  EXPECT_GT(sum(mean(corner)), sum(mean(calmCorner)));
}

TEST_F(BackgroundTest, ZeroSizeAndEmptyPalettesDrawWithoutHarm) {
  test::GlOffscreen gl;
  ASSERT_TRUE(gl.ok());
  BackgroundLayer* l = layer();
  showScene();
  // A zero-sized frame must render without fault. An empty palette is then ignored, and a
  // one-colour palette on a 64-pixel frame still renders an image.
  l->setFrame(QRectF(0, 0, 0, 0), ui::Animation::none());
  gl.render(scene, {64, 64});
  AmbientView* a = l->view()->ambient();
  const int before = a->paletteChanges();
  a->setPalette({}, true);
  EXPECT_EQ(a->paletteChanges(), before);  // the images stay as they were
  a->setPalette({{0.5, 0.5, 0.5}}, true);
  l->setFrame(QRectF(0, 0, 64, 64), ui::Animation::none());
  const QImage img = gl.render(scene, {64, 64});
  EXPECT_FALSE(img.isNull());
}

}  // namespace
}  // namespace qo
