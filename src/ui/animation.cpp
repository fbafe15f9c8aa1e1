/*
 * Keeps the animation of the current transaction in one process-wide slot and moves values of N
 * components towards their targets. withAnimation swaps that slot in for the length of a callback.
 * currentAnimation reads the slot only on the application's thread, or when no application exists.
 * setTarget first brings the value up to date, then records the start point. advance does one of
 * two things: a curve interpolates from that start by the eased progress, and a spring integrates
 * from the present value and velocity in 1 ms steps until it settles.
 */
#include "ui/animation.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qo::ui {

namespace {
Animation& transactionSlot() {
  static Animation a;
  return a;
}

// One coordinate of a cubic Bézier whose end points are 0 and 1 and whose control points are p1
// and p2: t = 0 gives 0 and t = 1 gives 1.
double bezierComponent(double t, double p1, double p2) {
  const double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}
}  // namespace

Animation Animation::spring(double response, double dampingFraction) {
  Animation a;
  a.kind = Kind::Spring;
  // response is floored at 1e-3 because stiffness and damping divide by it. A negative damping
  // fraction becomes 0.
  a.response = std::max(response, 1e-3);
  a.dampingFraction = std::max(dampingFraction, 0.0);
  return a;
}

Animation Animation::timingCurve(double c1x, double c1y, double c2x, double c2y, double duration) {
  Animation a;
  a.kind = Kind::Curve;
  // The x control points are clamped to [0, 1], which keeps x(t) non-decreasing so ease can invert
  // it. The y values stay free, so a curve may overshoot.
  a.c1x = std::clamp(c1x, 0.0, 1.0);
  a.c1y = c1y;
  a.c2x = std::clamp(c2x, 0.0, 1.0);
  a.c2y = c2y;
  a.duration = std::max(duration, 0.0);
  return a;
}

double Animation::stiffness() const {
  // Example with the default response of 0.55: w = 2π/0.55 ≈ 11.42, so stiffness ≈ 130.5. The
  // default damping fraction of 0.825 gives 4π·0.825/0.55 ≈ 18.85. A fraction of 1 gives exactly
  // 2w, which is critical damping for unit mass.
  const double w = 2 * std::numbers::pi / response;
  return w * w;
}

double Animation::dampingCoefficient() const { return 4 * std::numbers::pi * dampingFraction / response; }

double Animation::ease(double p) const {
  p = std::clamp(p, 0.0, 1.0);
  if (p <= 0 || p >= 1) return p;
  // Solve x(t) = p for t, then answer y(t).
  double t = p;
  // Newton's method, for at most 8 steps. It stops early once x(t) is within 1e-7 of p or the
  // slope is too flat to divide by, and each step is clamped to [0, 1].
  for (int i = 0; i < 8; ++i) {
    const double x = bezierComponent(t, c1x, c2x) - p;
    const double u = 1 - t;
    const double dx = 3 * u * u * c1x + 6 * u * t * (c2x - c1x) + 3 * t * t * (1 - c2x);
    if (std::fabs(x) < 1e-7) break;
    if (std::fabs(dx) < 1e-6) break;
    t = std::clamp(t - x / dx, 0.0, 1.0);
  }
  double lo = 0, hi = 1;
  // If Newton did not land within 1e-6, 40 halvings of the bracket start from p and narrow t to
  // about 2^-40.
  if (std::fabs(bezierComponent(t, c1x, c2x) - p) > 1e-6) {
    t = p;
    for (int i = 0; i < 40; ++i) {
      const double x = bezierComponent(t, c1x, c2x);
      if (x < p) lo = t; else hi = t;
      t = (lo + hi) / 2;
    }
  }
  return bezierComponent(t, c1y, c2y);
}

const Animation& currentAnimation() {
  static const Animation none;
  auto* app = QCoreApplication::instance();
  // Any other thread sees none, so changes made there jump instead of animating.
  if (!app || QThread::currentThread() == app->thread()) return transactionSlot();
  return none;
}

void withAnimation(const Animation& animation, const std::function<void()>& fn) {
  Animation& slot = transactionSlot();
  // The previous animation is saved and restored afterwards, so a nested call hands the outer
  // animation back when it ends.
  const Animation saved = slot;
  slot = animation;
  fn();
  slot = saved;
}

template <int N>
void AnimatedComponents<N>::setTarget(const Vec& target, const Animation& animation, double now) {
  // The value and velocity are first brought up to `now`, so the new run starts from where the
  // value really is.
  if (animating_) advance(now);
  target_ = target;
  if (animation.isNone()) {
    value_ = target;
    velocity_.fill(0);
    animating_ = false;
    return;
  }
  animation_ = animation;
  from_ = value_;
  startTime_ = now;
  lastTime_ = now;
  // A curve starts from rest; a spring keeps its velocity, which makes retargeting smooth.
  if (animation.kind == Animation::Kind::Curve) velocity_.fill(0);
  // When the value already sits at the target with no velocity, there is nothing to animate.
  animating_ = value_ != target_ || std::any_of(velocity_.begin(), velocity_.end(), [](double v) { return v != 0; });
}

template <int N>
bool AnimatedComponents<N>::advance(double now) {
  if (!animating_) return false;
  if (animation_.kind == Animation::Kind::Curve) {
    // A zero duration gives p = 1, so the curve finishes on its first advance.
    const double p = animation_.duration > 0 ? (now - startTime_) / animation_.duration : 1.0;
    if (p >= 1) {
      value_ = target_;
      animating_ = false;
      return false;
    }
    const double e = animation_.ease(p);
    for (int i = 0; i < N; ++i) value_[i] = from_[i] + (target_[i] - from_[i]) * e;
    lastTime_ = now;
    return true;
  }
  // Spring: fixed small steps keep it stable at any frame rate.
  double dt = std::clamp(now - lastTime_, 0.0, 0.25);
  lastTime_ = now;
  const double k = animation_.stiffness();
  const double c = animation_.dampingCoefficient();
  // A 1/60 s frame runs 16 steps of 1 ms and one of about 0.67 ms. Velocity is updated before
  // position, and the position uses the new velocity.
  constexpr double step = 1.0 / 1000;
  while (dt > 0) {
    const double h = std::min(step, dt);
    for (int i = 0; i < N; ++i) {
      const double a = -k * (value_[i] - target_[i]) - c * velocity_[i];
      velocity_[i] += a * h;
      value_[i] += velocity_[i] * h;
    }
    dt -= h;
  }
  bool settled = true;
  for (int i = 0; i < N; ++i) {
    // Tolerances scale with the distance travelled, with a minimum scale of 1. For example, a move
    // of 200 settles within 0.02 of the target and below a speed of 0.2.
    const double scale = std::max(1.0, std::fabs(target_[i] - from_[i]));
    if (std::fabs(value_[i] - target_[i]) > 1e-4 * scale || std::fabs(velocity_[i]) > 1e-3 * scale) settled = false;
  }
  if (settled) {
    value_ = target_;
    velocity_.fill(0);
    animating_ = false;
  }
  return animating_;
}

// The template is instantiated only for the component counts the AnimatedTraits use: 1, 2 and 4.
template class AnimatedComponents<1>;
template class AnimatedComponents<2>;
template class AnimatedComponents<4>;

QColor AnimatedTraits<QColor>::from(const std::array<double, 4>& a) {
  // Channels are clamped because a spring can overshoot past 0 or 1.
  return QColor::fromRgbF(static_cast<float>(std::clamp(a[0], 0.0, 1.0)), static_cast<float>(std::clamp(a[1], 0.0, 1.0)),
                          static_cast<float>(std::clamp(a[2], 0.0, 1.0)), static_cast<float>(std::clamp(a[3], 0.0, 1.0)));
}

}  // namespace qo::ui
