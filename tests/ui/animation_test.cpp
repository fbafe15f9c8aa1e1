/*
 * Exercises the animation building blocks. Springs and Bezier curves drive Animated values.
 * withAnimation attaches an animation to state changes made inside it. FrameClock calls a callback
 * each frame until the callback asks to stop. LayerClock keeps a time that can be paused. Time
 * always comes in through an argument or a manual clock, so nothing depends on wall time.
 */
#include <QObject>

#include <gtest/gtest.h>

#include <cmath>

#include "state/appstate.h"
#include "state/settings.h"
#include "support/manualclock.h"
#include "ui/animation.h"
#include "ui/frameclock.h"

using namespace qo;
using namespace qo::ui;

TEST(Animation, SpringCoefficients) {
  const auto a = Animation::spring(0.5, 0.8);
  // Stiffness is (2π/first)² and damping is 4π·second/first. For 0.5 and 0.8 that is about 157.9
  // and 20.1.
  EXPECT_NEAR(a.stiffness(), std::pow(2 * M_PI / 0.5, 2), 1e-9);
  EXPECT_NEAR(a.dampingCoefficient(), 4 * M_PI * 0.8 / 0.5, 1e-9);
}

TEST(Animation, SpringSettlesOnTargetAndUnderdampedOvershoots) {
  Animated<double> v(0.0);
  v.set(1.0, Animation::spring(0.55, 0.70), 0.0);
  double peak = 0;
  double t = 0;
  // Steps at 60 per second until advance reports the animation done. The 5-second ceiling ends the
  // loop for a spring that never settles, and the t check then fails.
  while (v.advance(t) && t < 5) {
    peak = std::max(peak, v.value());
    t += 1.0 / 60;
  }
  // Exact equality: once settled, the value lands exactly on the target.
  EXPECT_EQ(v.value(), 1.0);
  EXPECT_FALSE(v.isAnimating());
  EXPECT_GT(peak, 1.0);  // bouncy
  EXPECT_LT(t, 3.0);
}

TEST(Animation, RetargetKeepsValueAndVelocity) {
  Animated<double> v(0.0);
  v.set(1.0, Animation::spring(0.55, 0.9), 0.0);
  v.advance(0.1);
  const double mid = v.value();
  // Retargets to -1 at the current time. The value must not jump.
  v.set(-1.0, Animation::spring(0.55, 0.9), 0.1);
  EXPECT_EQ(v.value(), mid);
  v.advance(0.1 + 1.0 / 120);
  // Still moving up for a moment: the velocity carried over.
  EXPECT_GT(v.value(), mid);
}

TEST(Animation, CurvesFollowTheirBezier) {
  EXPECT_NEAR(Animation::linear(1).ease(0.3), 0.3, 1e-6);
  EXPECT_LT(Animation::easeIn(1).ease(0.25), 0.25);
  EXPECT_GT(Animation::easeOut(1).ease(0.25), 0.25);
  EXPECT_NEAR(Animation::easeInOut(1).ease(0.5), 0.5, 1e-6);
  Animated<QColor> c{QColor(Qt::black)};
  c.set(QColor(Qt::white), Animation::linear(1.0), 0.0);
  c.advance(0.5);
  EXPECT_NEAR(c.value().redF(), 0.5, 0.01);
  c.advance(1.0);
  EXPECT_EQ(c.value().toRgb(), QColor(Qt::white).toRgb());
}

TEST(Animation, StateChangedInsideATransactionCarriesItsAnimation) {
  AppState state;
  Animated<double> opacity(0.0);
  double now = 0;
  // set without an Animation takes the current one, which is in force only while withAnimation
  // runs its body.
  QObject::connect(&state, &AppState::activeChanged, [&](bool on) { opacity.set(on ? 1.0 : 0.0, now); });
  withAnimation(motionSpring(Motion::smooth), [&] { state.setActive(true); });
  EXPECT_TRUE(opacity.isAnimating());
  EXPECT_EQ(opacity.value(), 0.0);
  // Outside a transaction a change jumps.
  state.setActive(false);
  EXPECT_FALSE(opacity.isAnimating());
  EXPECT_EQ(opacity.value(), 0.0);
  EXPECT_TRUE(currentAnimation().isNone());
}

TEST(FrameClock, TicksUntilDoneAndThenIdles) {
  FrameClock clock;
  clock.setManual(true);
  QObject owner;
  int ticks = 0;
  // The third tick returns false, which ends the request, so the last two steps call nothing.
  clock.request(&owner, [&](double) { return ++ticks < 3; });
  for (int i = 0; i < 5; ++i) clock.step(1.0 / 60);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(clock.isRunning());
  {
    QObject gone;
    // A request whose owner is destroyed right away leaves the clock idle.
    clock.request(&gone, [](double) { return true; });
  }
  EXPECT_FALSE(clock.isRunning());
}

TEST(LayerClock, PauseFreezesAndResumeContinues) {
  test::ManualClock mc(100);
  LayerClock lc(mc);
  mc.advance(2);
  // LayerClock time counts from when it was created, not from the manual clock's starting value of
  // 100.
  EXPECT_DOUBLE_EQ(lc.time(), 2);
  lc.pause();
  mc.advance(5);
  EXPECT_DOUBLE_EQ(lc.time(), 2);
  lc.resume();
  mc.advance(1);
  EXPECT_DOUBLE_EQ(lc.time(), 3);
}
