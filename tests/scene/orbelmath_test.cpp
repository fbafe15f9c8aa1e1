/*
 * Tests the numeric parts of the orbel visualizer without a scene: the intensity table, curve and
 * clamping, the automatic follower's peak and publishing pace, RenderState::step from band inputs
 * to ring points, the closed spline, and the colours taken from a palette. Each render test builds
 * a fresh RenderState and Frame and calls step with a 1/60 s dt, then reads samples, levels and
 * displacements back through the state's accessors. geometry() and ramp() supply a centre at (480,
 * 480) with manual intensity 1 and a 32-band ramp from 0 to 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/orbel.h"
#include "scene/orbelintensity.h"
#include "scene/orbelrender.h"

namespace qo {
namespace {

using orbel::Frame;
using orbel::Geometry;
using orbel::Inputs;
using orbel::RenderState;

constexpr double kFrame = 1.0 / 60;
// NaN and infinity are the inputs that clamping and step must reject or keep finite.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(OrbelIntensity, InverseSearchMatchesTheTable) {
  const struct {
    double peak, p;
  } table[] = {{0.3, 1.9998}, {0.0, 1.9998}, {-1, 1.9998}, {0.4, 1.8153}, {0.5, 1.5841}, {0.6, 1.4052},
               {0.7, 1.2570}, {0.8, 1.1261}, {0.9, 1.0000}, {1.0, 0.8332},  {7.0, 0.8332}, {kNaN, 1.9998}};
  for (const auto& row : table) EXPECT_NEAR(intensityForPeak(row.peak, 0.9), row.p, 1e-4) << row.peak;
}

TEST(OrbelIntensity, CurveIsTheIdentityAtExponentOneAndLiftsTheCeilingAbove) {
  for (double x : {0.0, 0.1, 0.5, 0.9, 1.0}) EXPECT_NEAR(intensityCurve(x, 1.0), x, 1e-12);
  EXPECT_EQ(intensityCurve(-0.5, 2.0), 0.0);
  // At exponent 2 the ceiling is 0.6·2 + 0.4 = 1.6, so an input of 3 is held at 1.6 and 0.5 gives
  // 0.75 of it, 1.2, while an exponent below 1 lowers the midpoint.
  EXPECT_NEAR(intensityCurve(3.0, 2.0), 1.6, 1e-12);  // ceiling 0.6p + 0.4
  EXPECT_NEAR(intensityCurve(0.5, 2.0), 0.75 * 1.6, 1e-12);
  EXPECT_LT(intensityCurve(0.5, 0.5), 0.5);
}

TEST(OrbelIntensity, StoredIntensityIsKeptWithinTheSlider) {
  EXPECT_EQ(clampedOrbelIntensity(1e30), 2.0);
  EXPECT_EQ(clampedOrbelIntensity(-1), 0.25);
  // NaN and infinity are not held at either end of the range but fall back to 1.0, while 1e30 is
  // held at 2.
  EXPECT_EQ(clampedOrbelIntensity(kNaN), 1.0);
  EXPECT_EQ(clampedOrbelIntensity(kInf), 1.0);
  EXPECT_EQ(clampedOrbelIntensity(0.8), 0.8);
}

TEST(OrbelFollower, FastPhaseOfANewTrackReachesALoudPeak) {
  OrbelAutoFollower f;
  double p = 0;
  // Six seconds at full level in a new track's fast phase bring autoPeak to about 0.99, while the
  // intensity is still easing from 1.584, the table's value for a peak of 0.5, toward 0.833, its
  // value for 1.0.
  for (int i = 0; i < 6 * 60; ++i) p = f.update(1.0, QStringLiteral("t1"), kFrame, 0);
  EXPECT_NEAR(f.autoPeak, 0.99, 0.005);
  EXPECT_LT(p, 1.0);          // on its way from 1.584 to 0.833
  EXPECT_GT(p, 0.833);
  // Then the intensity follows the peak's target with τ = 1.5 s.
  for (int i = 0; i < 20 * 60; ++i) p = f.update(1.0, QStringLiteral("t1"), kFrame, 0);
  EXPECT_NEAR(p, intensityForPeak(f.autoPeak, 0.9), 0.002);
  EXPECT_LT(p, 0.845);
}

TEST(OrbelFollower, SilenceLeavesThePeakAndATrackChangeRestartsTheFastPhase) {
  OrbelAutoFollower f;
  f.update(0.8, QStringLiteral("a"), 1.0, 0);
  const double peak = f.autoPeak;
  // Levels of 0.02 and 0 both leave autoPeak where it was.
  f.update(0.02, QStringLiteral("a"), 1.0, 0);
  f.update(0.0, QStringLiteral("a"), 1.0, 0);
  EXPECT_EQ(f.autoPeak, peak);
  // A new track id restarts sinceTrackChange from this step's dt; switching back to "a" counts as
  // another change and restarts it again.
  f.update(0.5, QStringLiteral("b"), 0.5, 0);
  EXPECT_EQ(f.sinceTrackChange, 0.5);
  f.update(0.5, QStringLiteral("a"), 0.5, 0);
  EXPECT_EQ(f.sinceTrackChange, 0.5);
  // Without a track the follower starts in its slow phase.
  OrbelAutoFollower none;
  none.update(1.0, QString(), 1.0, 0);
  // An empty track uses the slow phase: one 1 s step from 0.5 toward 1 closes 1 − e^(−1/12) of the
  // gap, about 0.08, giving a peak near 0.58.
  EXPECT_NEAR(none.autoPeak, 0.5 + 0.5 * (1 - std::exp(-1.0 / 12)), 1e-12);
}

TEST(OrbelFollower, PublishesOnlyWhileWatchedAtMostFourTimesASecond) {
  OrbelAutoFollower f;
  int published = 0;
  // With no watchers, a second of frames publishes nothing, but sincePublish keeps adding up to 1
  // s.
  for (int i = 0; i < 60; ++i) {
    f.update(0.5, QStringLiteral("a"), kFrame, 0);
    published += f.publishDue();
  }
  EXPECT_EQ(published, 0);
  EXPECT_NEAR(f.sincePublish, 1.0, 1e-9);
  f.update(0.5, QStringLiteral("a"), kFrame, 1);
  // More than 0.25 s has already gathered, so the first watched frame publishes at once.
  EXPECT_TRUE(f.publishDue());  // the first frame with a panel open
  for (int i = 0; i < 60; ++i) {
    f.update(0.5, QStringLiteral("a"), kFrame, 1);
    published += f.publishDue();
  }
  // After that, publishing needs more than 0.25 s, which is 16 frames of 1/60 s, so a 60-frame
  // second publishes on frames 16, 32 and 48.
  EXPECT_EQ(published, 3);  // every 16th frame: > 0.25 s
}

// ---- the render step ----

Geometry geometry(double art = 300, bool reduced = false) {
  Geometry g;
  g.center = QPointF(480, 480);
  g.artSide = art;
  // Manual mode with intensity 1 keeps the radii dependent only on the art side, the bands and the
  // beats.
  g.autoMode = false;
  g.intensity = 1.0;
  g.reduced = reduced;
  return g;
}

Inputs ramp(BandMix mix) {
  Inputs in;
  in.mix = mix;
  // Band i holds i/31, so band 0 is 0 and band 31 is 1.
  for (int i = 0; i < 32; ++i) in.bands[static_cast<std::size_t>(i)] = static_cast<float>(i) / 31.f;
  return in;
}

double radius(const Frame& f, int k, int j) {
  // Distance of ring k's sample j from the frame's centre.
  const QPointF d = f.point(k, j) - f.center;
  return std::hypot(d.x(), d.y());
}

TEST(OrbelRender, SamplesFollowTheBandCurvesMirroredAboutTheTop) {
  RenderState s;
  Frame f;
  Inputs in = ramp({0, 1, 0});
  s.step(kFrame, geometry(), in, f);
  // Mids: band values 9 to 24 from the bottom (u = 0) to the top (u = 1).
  EXPECT_NEAR(s.samples()[0], 9 / 31.0, 1e-6);
  EXPECT_NEAR(s.samples()[47], 24 / 31.0, 1e-6);
  // Samples between the ends are interpolated linearly: sample 24 reads band 9 + 15·24/47 ≈ 16.66.
  EXPECT_NEAR(s.samples()[24], (9 + 15 * 24 / 47.0) / 31.0, 1e-6);
  // The 96 samples are mirrored, sample j equal to sample 95 − j.
  for (int j = 0; j < 96; ++j) EXPECT_EQ(s.samples()[static_cast<std::size_t>(j)], s.samples()[static_cast<std::size_t>(95 - j)]);

  in = ramp({0.5, 0, 0});
  s.step(kFrame, geometry(), in, f);
  // With only bass at weight 0.5, sample 47 reads band 8, the top of the bass curve, halved:
  // 0.5·8/31 ≈ 0.129.
  EXPECT_NEAR(s.samples()[47], 0.5 * 8 / 31.0, 1e-6);  // half the bass curve

  in = ramp({1, 1, 1});
  s.step(kFrame, geometry(), in, f);
  // At sample 0 the three curves start at bands 0, 9 and 25.
  EXPECT_NEAR(s.samples()[0], (0 + 9 + 25) / 31.0 / 3, 1e-6);  // the mean of the three curves
}

TEST(OrbelRender, WithoutWeightsTheRingsSettleAtTheirBaseRadii) {
  RenderState s;
  Frame f;
  Inputs in = ramp({0, 1, 0});
  for (int i = 0; i < 30; ++i) s.step(kFrame, geometry(), in, f);
  in.mix = {0, 0, 0};
  // Beats of exactly 1.4 bring no energy, as f.energy of 0 shows, so for these 300 frames nothing
  // drives the rings.
  in.beats = {1.4f, 1.4f, 1.4f};
  for (int i = 0; i < 300; ++i) s.step(kFrame, geometry(), in, f);
  for (float v : s.samples()) EXPECT_EQ(v, 0.f);
  EXPECT_EQ(f.energy, 0.f);
  EXPECT_EQ(f.ringCount, 16);
  // The last frame drawn is the first quiet one: every displacement below 0.001.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(radius(f, i, 10), 150 + 1.6 * i, 0.55 * 300 * 0.001) << i;
  for (float d : s.disp()) EXPECT_LT(d, 1e-6f);
  // The opacities at rest: 0.7 for the rings and 0.25 for the glow.
  EXPECT_FLOAT_EQ(f.ringsOpacity, 0.7f);
  EXPECT_FLOAT_EQ(f.glowOpacity, 0.25f);
}

TEST(OrbelRender, DisplacementsRiseFastAndFallSlowly) {
  RenderState s;
  Frame f;
  Inputs loud;
  loud.mix = {0, 1, 0};
  loud.bands.fill(0.f);
  for (int i = 9; i <= 24; ++i) loud.bands[static_cast<std::size_t>(i)] = 1.f;
  s.step(kFrame, geometry(), loud, f);
  const auto target = s.levels();
  // The target for sample 10 blends levels 9, 10 and 11 with weights 0.2, 0.6 and 0.2; one frame
  // from rest closes about 60.4 % of the gap to it.
  double t10 = 0.2 * target[9] + 0.6 * target[10] + 0.2 * target[11];
  EXPECT_NEAR(s.disp()[10] / t10, 0.6038, 1e-3);  // 60 % of the gap closes in one frame
  for (int i = 0; i < 120; ++i) s.step(kFrame, geometry(), loud, f);
  const float before = s.disp()[10];
  Inputs quiet;
  quiet.mix = {0, 1, 0};
  s.step(kFrame, geometry(), quiet, f);
  // After 120 loud frames, a single quiet frame takes away only about 21 % of the displacement.
  EXPECT_NEAR((before - s.disp()[10]) / before, 0.2119, 1e-3);  // 21 % on the way down
}

TEST(OrbelRender, AFullBeatSwellsTheAmplitudeAndTheOpacities) {
  RenderState s;
  Frame f;
  Inputs in = ramp({0, 1, 0});
  in.beats = {0, 2.0f, 0};  // above 1.4
  for (int i = 0; i < 120; ++i) s.step(kFrame, geometry(400), in, f);
  EXPECT_EQ(f.energy, 1.f);
  EXPECT_FLOAT_EQ(f.glowOpacity, 0.7f);
  EXPECT_FLOAT_EQ(f.ringsOpacity, 1.0f);
  // Ring i: art/2 + 1.6 i + (0.2 + 0.8 i/15) · 0.7425 · art · disp.
  for (int i : {0, 7, 15})
    for (int j : {0, 30, 47}) {
      // At art 400, ring 15's sample j lies at 200 + 24 + 1.0·0.7425·400·disp = 224 + 297·disp.
      const double expected = 200 + 1.6 * i + (0.2 + 0.8 * i / 15.0) * 0.7425 * 400 * s.disp()[static_cast<std::size_t>(j)];
      EXPECT_NEAR(radius(f, i, j), expected, 2e-3) << i << "," << j;
    }
}

TEST(OrbelRender, ReducedDrawsTheEvenRings) {
  RenderState s;
  Frame f;
  Inputs in = ramp({0, 1, 0});
  s.step(kFrame, geometry(300, true), in, f);
  // Reduced keeps 8 rings with a step of 2, so drawn ring 7 is ring 14 of the full set and rests
  // at 150 + 1.6·14 = 172.4.
  EXPECT_EQ(f.ringCount, 8);
  EXPECT_EQ(f.ringStep, 2);
  in.mix = {0, 0, 0};
  for (int i = 0; i < 400; ++i) s.step(kFrame, geometry(300, true), in, f);
  EXPECT_NEAR(radius(f, 7, 3), 150 + 1.6 * 14, 0.55 * 300 * 0.001);
}

TEST(OrbelRender, LowBandsSitAtTheBottomAndRingsTurnAClickEach) {
  // Sample 0 points straight down, since y grows downward, sample 24 to the right and sample 48 to
  // the top, so the 96 samples go round once.
  EXPECT_NEAR(orbel::unit(0, 0).x(), 0, 1e-12);
  EXPECT_NEAR(orbel::unit(0, 0).y(), 1, 1e-12);  // y down: the bottom
  EXPECT_NEAR(orbel::unit(0, 24).x(), 1, 1e-12);
  EXPECT_NEAR(orbel::unit(0, 24).y(), 0, 1e-12);
  EXPECT_NEAR(orbel::unit(0, 48).y(), -1, 1e-12);  // the top
  const QPointF u = orbel::unit(15, 0);
  // With y turned back up, ring 15's first sample sits 0.27 rad past straight down.
  EXPECT_NEAR(std::atan2(-u.y(), u.x()), 0.27 - M_PI / 2, 1e-12);
}

TEST(OrbelRender, QuietFramesStopRedrawingUntilSomethingMoves) {
  RenderState s;
  Frame f;
  Inputs silent;
  // step returns whether the frame needs drawing: the first silent frame does, an identical second
  // one does not, and a moved centre or any beat does again.
  EXPECT_TRUE(s.step(kFrame, geometry(), silent, f));
  EXPECT_FALSE(s.step(kFrame, geometry(), silent, f));
  Geometry moved = geometry();
  moved.center = QPointF(10, 10);
  EXPECT_TRUE(s.step(kFrame, moved, silent, f));
  silent.beats = {0, 0.5f, 0};
  EXPECT_TRUE(s.step(kFrame, moved, silent, f));
}

TEST(OrbelRender, InputsThatAreNotNumbersLeaveThePreviousFrame) {
  RenderState s;
  Frame f;
  Inputs in = ramp({0, 1, 0});
  for (int i = 0; i < 10; ++i) s.step(kFrame, geometry(), in, f);
  const Frame before = f;
  const auto disp = s.disp();
  // A rejected step returns false and leaves both the frame's points and the displacements exactly
  // as they were.
  const auto check = [&](double dt, Geometry g, Inputs bad) {
    EXPECT_FALSE(s.step(dt, g, bad, f));
    EXPECT_EQ(f.points, before.points);
    EXPECT_EQ(s.disp(), disp);
  };
  Inputs bad = in;
  bad.bands[3] = static_cast<float>(kNaN);
  check(kFrame, geometry(), bad);
  bad = in;
  bad.beats[1] = static_cast<float>(kInf);
  check(kFrame, geometry(), bad);
  bad = in;
  bad.mix.bass = static_cast<float>(kNaN);
  check(kFrame, geometry(), bad);
  // A NaN dt is rejected as well, and so are a NaN centre and an infinite art side.
  check(kNaN, geometry(), in);
  Geometry g = geometry();
  g.center = QPointF(kNaN, 0);
  check(kFrame, g, in);
  g = geometry();
  g.artSide = kInf;
  check(kFrame, g, in);
}

TEST(OrbelRender, HugeLevelsAndOddGeometryStayFinite) {
  RenderState s;
  Frame f;
  Inputs in;
  in.mix = {1e30f, -1, 3};
  in.bands.fill(1e30f);
  in.beats = {1e30f, 0, 0};
  Geometry g = geometry(0);
  g.intensity = 1e30;
  g.autoMode = true;
  // Overflowing levels, a negative mix weight, a zero art side, huge intensity and 1e-9 s steps
  // must still give finite points, displacements and glow.
  for (int i = 0; i < 5; ++i) s.step(1e-9, g, in, f);
  for (float v : f.points) EXPECT_TRUE(std::isfinite(v));
  for (float v : s.disp()) EXPECT_TRUE(std::isfinite(v));
  EXPECT_TRUE(std::isfinite(f.glowOpacity));
}

TEST(OrbelSpline, ControlPointsComeFromTheNeighbours) {
  const QPointF p[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const orbel::Segment s = orbel::splineSegment(p, 4, 0);
  // Control points are offsets along the neighbours scaled by 0.35/6 ≈ 0.0583: for this square, c1
  // = (0, 0) + ((10, 0) − (0, 10))·c ≈ (0.583, −0.583).
  const double c = 0.35 / 6;
  EXPECT_EQ(s.p0, p[0]);
  EXPECT_EQ(s.p1, p[1]);
  EXPECT_NEAR(s.c1.x(), (10 - 0) * c, 1e-12);   // p0 + (p1 − p3)·c
  EXPECT_NEAR(s.c1.y(), (0 - 10) * c, 1e-12);
  EXPECT_NEAR(s.c2.x(), 10 - (10 - 0) * c, 1e-12);  // p1 − (p2 − p0)·c
  EXPECT_NEAR(s.c2.y(), 0 - (10 - 0) * c, 1e-12);
  // The last segment closes the ring.
  EXPECT_EQ(orbel::splineSegment(p, 4, 3).p1, p[0]);
  // splinePoint at t 0 and t 1 returns the ends of segment 2.
  EXPECT_EQ(orbel::splinePoint(p, 4, 2, 0), p[2]);
  EXPECT_EQ(orbel::splinePoint(p, 4, 2, 1), p[3]);
}

TEST(OrbelColors, PaletteBecomesRingGradientAndGlow) {
  const QColor dull = orbel::ringColor({0.5, 0.2, 0.3});
  // A dull colour is raised to saturation 0.6 and full value.
  EXPECT_NEAR(dull.hsvSaturationF(), 0.6, 0.01);
  EXPECT_NEAR(dull.valueF(), 1.0, 0.01);
  const QColor c0(255, 0, 0), c1(0, 255, 0), c2(0, 0, 255), c3(255, 255, 0);
  // The gradient closes on its first colour, so one colour gives two stops and an empty palette
  // gives none.
  EXPECT_EQ(orbel::gradientColors({c0}), (QVector<QColor>{c0, c0}));
  EXPECT_EQ(orbel::gradientColors({c0, c1, c2, c3}), (QVector<QColor>{c0, c1, c2, c3, c0}));
  EXPECT_TRUE(orbel::gradientColors({}).isEmpty());
  // The shadow is the only colour of a one-colour palette and the second colour of a four-colour
  // one.
  EXPECT_EQ(orbel::glowShadow({c0}), c0);
  EXPECT_EQ(orbel::glowShadow({c0, c1, c2, c3}), c1);
  EXPECT_NEAR(orbel::glowFill({c0, c1}).alphaF(), 0.6, 0.01);
  // spinAngle reaches π/2 at 22.5 and is back at 0 at 90.
  EXPECT_NEAR(orbel::spinAngle(22.5), M_PI / 2, 1e-12);
  EXPECT_NEAR(orbel::spinAngle(90), 0, 1e-12);
}

}  // namespace
}  // namespace qo
