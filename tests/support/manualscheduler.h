#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/scheduler.h"

namespace qo::test {

// A scheduler whose time moves only through advance(): due work runs in time order
// (then in the order it was scheduled), repeating work as often as it falls due.
class ManualScheduler final : public Scheduler {
 public:
  TimerHandle after(double seconds, std::function<void()> work) override { return add(seconds, 0, std::move(work)); }
  TimerHandle every(double seconds, std::function<void()> work) override {
    return add(seconds, seconds > 0 ? seconds : 1e-9, std::move(work));
  }

  double now() const { return now_; }

  // Moves time forward, running every piece of work that falls due on the way.
  void advance(double seconds) {
    const double end = now_ + seconds;
    for (;;) {
      std::shared_ptr<Entry> next;
      for (const auto& e : entries_)
        if (e->active && e->due <= end + 1e-9 &&
            (!next || e->due < next->due || (e->due == next->due && e->seq < next->seq)))
          next = e;
      if (!next) break;
      now_ = std::max(now_, next->due);
      if (next->interval > 0) {
        next->due += next->interval;
      } else {
        next->active = false;
      }
      next->work();
      std::erase_if(entries_, [](const auto& e) { return !e->active; });
    }
    now_ = end;
  }

  // Work still waiting.
  std::size_t pending() const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](auto& e) { return e->active; }));
  }

 private:
  struct Entry final : ScheduledTimer {
    double due = 0, interval = 0;
    std::uint64_t seq = 0;
    bool active = true;
    std::function<void()> work;
    void cancel() override { active = false; }
    bool isActive() const override { return active; }
  };

  TimerHandle add(double seconds, double interval, std::function<void()> work) {
    auto e = std::make_shared<Entry>();
    e->due = now_ + std::max(0.0, seconds);
    e->interval = interval;
    e->seq = seq_++;
    e->work = std::move(work);
    entries_.push_back(e);
    return e;
  }

  double now_ = 0;
  std::uint64_t seq_ = 0;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace qo::test
