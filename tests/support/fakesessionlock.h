#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/sessionlock.h"

namespace qo::test {

// A session lock whose flag the test sets. Queries may be held until released, to
// keep one "under way".
class FakeSessionLock final : public SessionLock {
 public:
  std::atomic<bool> isLocked{false};
  std::atomic<int> queries{0};

  bool screenIsLocked() override {
    ++queries;
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return !hold_; });
    return isLocked.load();
  }

  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      hold_ = false;
    }
    cv_.notify_all();
  }

  void sendLocked() { emit locked(); }
  void sendUnlocked() { emit unlocked(); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool hold_ = false;
};

}  // namespace qo::test
