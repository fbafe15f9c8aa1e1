#pragma once

#include <functional>
#include <memory>

namespace qo {

// A timer made by a Scheduler. The scheduler keeps it until it has fired (one-shot)
// or is cancelled, so dropping the handle does not stop it.
class ScheduledTimer {
 public:
  virtual ~ScheduledTimer() = default;
  // Stops the timer; its work never runs again. Safe to call more than once.
  virtual void cancel() = 0;
  // Still due to fire (a one-shot that has fired or any cancelled timer is not).
  virtual bool isActive() const = 0;
};

using TimerHandle = std::shared_ptr<ScheduledTimer>;

// Runs work later on the main thread. Time-driven logic takes one so tests move time
// by hand instead of sleeping.
class Scheduler {
 public:
  virtual ~Scheduler() = default;

  // Runs `work` once, `seconds` from now.
  virtual TimerHandle after(double seconds, std::function<void()> work) = 0;
  // Runs `work` every `seconds` (first run one interval from now) until cancelled.
  virtual TimerHandle every(double seconds, std::function<void()> work) = 0;

  // The main thread's event loop (precise QTimers).
  static Scheduler& main();
};

// Cancels a timer held in `handle`, if any, and clears the handle.
inline void cancelTimer(TimerHandle& handle) {
  if (handle) handle->cancel();
  handle.reset();
}

}  // namespace qo
