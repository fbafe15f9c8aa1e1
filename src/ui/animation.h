#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <array>
#include <functional>

namespace qo::ui {

// How a change moves from the old value to the new one.
struct Animation {
  enum class Kind { None, Spring, Curve };

  Kind kind = Kind::None;
  // Spring: unit mass, stiffness (2π/response)², damping 4π·fraction/response.
  double response = 0.55;
  double dampingFraction = 0.825;
  // Curve: a duration and a cubic Bézier from (0,0) to (1,1).
  double duration = 0.35;
  double c1x = 0, c1y = 0, c2x = 1, c2y = 1;

  static Animation none() { return {}; }
  static Animation spring(double response, double dampingFraction);
  static Animation timingCurve(double c1x, double c1y, double c2x, double c2y, double duration);
  static Animation easeIn(double duration = 0.35) { return timingCurve(0.42, 0, 1, 1, duration); }
  static Animation easeOut(double duration = 0.35) { return timingCurve(0, 0, 0.58, 1, duration); }
  static Animation easeInOut(double duration = 0.35) { return timingCurve(0.42, 0, 0.58, 1, duration); }
  static Animation linear(double duration = 0.35) { return timingCurve(0, 0, 1, 1, duration); }

  bool isNone() const { return kind == Kind::None; }
  double stiffness() const;
  double dampingCoefficient() const;
  // The eased progress of a curve at linear progress p in [0, 1].
  double ease(double p) const;

  bool operator==(const Animation&) const = default;
};

// The animation of the current transaction on the main thread; none outside one.
const Animation& currentAnimation();

// Makes `animation` the current transaction while `fn` runs: every state change made
// inside carries it, and views bound to that state animate with it.
void withAnimation(const Animation& animation, const std::function<void()>& fn);

// A value of N components that follows its target with an animation. Retargeting
// starts from the present value and velocity, so a spring stays smooth.
template <int N>
class AnimatedComponents {
 public:
  using Vec = std::array<double, N>;

  AnimatedComponents() { value_.fill(0); velocity_.fill(0); target_ = value_; from_ = value_; }
  explicit AnimatedComponents(const Vec& v) : value_(v), target_(v), from_(v) { velocity_.fill(0); }

  // Jumps (animation none) or starts animating towards `target` at time `now`.
  void setTarget(const Vec& target, const Animation& animation, double now);
  // Advances to time `now`; answers whether it still moves.
  bool advance(double now);

  const Vec& value() const { return value_; }
  const Vec& target() const { return target_; }
  const Vec& velocity() const { return velocity_; }
  bool isAnimating() const { return animating_; }

 private:
  Vec value_{}, velocity_{}, target_{}, from_{};
  Animation animation_;
  double startTime_ = 0, lastTime_ = 0;
  bool animating_ = false;
};

template <class T>
struct AnimatedTraits;

template <>
struct AnimatedTraits<double> {
  static constexpr int N = 1;
  static std::array<double, 1> to(double v) { return {v}; }
  static double from(const std::array<double, 1>& a) { return a[0]; }
};
template <>
struct AnimatedTraits<QPointF> {
  static constexpr int N = 2;
  static std::array<double, 2> to(const QPointF& p) { return {p.x(), p.y()}; }
  static QPointF from(const std::array<double, 2>& a) { return {a[0], a[1]}; }
};
template <>
struct AnimatedTraits<QRectF> {
  static constexpr int N = 4;
  static std::array<double, 4> to(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }
  static QRectF from(const std::array<double, 4>& a) { return {a[0], a[1], a[2], a[3]}; }
};
template <>
struct AnimatedTraits<QColor> {
  static constexpr int N = 4;
  static std::array<double, 4> to(const QColor& c) {
    const QColor r = c.toRgb();
    return {r.redF(), r.greenF(), r.blueF(), r.alphaF()};
  }
  static QColor from(const std::array<double, 4>& a);
};

// The value a view draws: follows its target with the animation it was given.
template <class T>
class Animated {
  using Tr = AnimatedTraits<T>;

 public:
  Animated() = default;
  explicit Animated(const T& v) : c_(Tr::to(v)) {}

  T value() const { return Tr::from(c_.value()); }
  T target() const { return Tr::from(c_.target()); }
  bool isAnimating() const { return c_.isAnimating(); }

  void set(const T& target, const Animation& animation, double now) { c_.setTarget(Tr::to(target), animation, now); }
  // Takes the animation of the current transaction.
  void set(const T& target, double now) { set(target, currentAnimation(), now); }
  bool advance(double now) { return c_.advance(now); }

 private:
  AnimatedComponents<Tr::N> c_;
};

}  // namespace qo::ui
