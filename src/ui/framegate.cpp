#include "ui/framegate.h"

#include <cmath>

#include "base/clock.h"

namespace qo::ui {

FrameGate::FrameGate(Draw draw, QObject* parent) : QObject(parent), draw_(std::move(draw)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &FrameGate::fire);
}

void FrameGate::request() {
  pending_ = true;
  if (held_ || timer_.isActive()) return;
  const double wait = maxRate_ > 0 ? last_ + 1.0 / maxRate_ - uptime() : 0;
  if (wait <= 0) {
    fire();
    return;
  }
  // Rounded up: a frame never comes before its interval is over.
  timer_.start(static_cast<int>(std::ceil(wait * 1000.0)));
}

void FrameGate::fire() {
  if (held_ || !pending_) return;
  if (maxRate_ > 0 && uptime() < last_ + 1.0 / maxRate_) {
    timer_.start(static_cast<int>(std::ceil((last_ + 1.0 / maxRate_ - uptime()) * 1000.0)));
    return;
  }
  pending_ = false;
  // Timed from the start of a frame, so the drawing's own time is within the interval.
  const double start = uptime();
  if (draw_()) {
    last_ = start;
    ++drawn_;
  }
}

void FrameGate::setHeld(bool held) {
  if (held == held_) return;
  held_ = held;
  if (held) {
    timer_.stop();
    return;
  }
  // What was asked meanwhile, or at least the scene as it is now.
  request();
}

void FrameGate::setMaxRate(double framesPerSecond) {
  maxRate_ = std::isfinite(framesPerSecond) && framesPerSecond > 0 ? framesPerSecond : 0;
  if (timer_.isActive()) {
    timer_.stop();
    if (pending_) request();
  }
}

}  // namespace qo::ui
