#pragma once

namespace qo {

// A source of monotonic time in seconds. Time-driven logic takes one so tests can
// move time by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() const = 0;
};

// The steady clock (seconds since an arbitrary start, never jumps).
class SteadyClock final : public Clock {
 public:
  double now() const override;
  static SteadyClock& instance();
};

// Seconds of the steady clock, the stand-in for system uptime.
double uptime();

}  // namespace qo
