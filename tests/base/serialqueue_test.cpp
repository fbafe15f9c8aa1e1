#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "base/serialqueue.h"

using qo::SerialQueue;

TEST(SerialQueue, RunsInOrderOneAtATimeWithDelays) {
  SerialQueue q("test");
  std::vector<int> order;  // touched on the queue only
  std::atomic<int> running{0}, maxRunning{0};
  auto work = [&](int i) {
    return [&, i] {
      maxRunning = std::max(maxRunning.load(), ++running);
      order.push_back(i);
      --running;
    };
  };
  using Clock = std::chrono::steady_clock;
  std::promise<Clock::time_point> delayedRan;
  const Clock::time_point start = Clock::now();
  q.asyncAfter(0.05, [&] {
    work(4)();
    delayedRan.set_value(Clock::now());
  });
  for (int i = 0; i < 3; ++i) q.async(work(i));

  // What is due now runs first, in order; the delayed item comes after it, whenever.
  std::vector<int> seen;
  q.sync([&] { seen = order; });
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 3), (std::vector<int>{0, 1, 2}));

  std::future<Clock::time_point> ran = delayedRan.get_future();
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_GE(ran.get() - start, std::chrono::milliseconds(50));  // never early
  q.sync([&] { seen = order; });
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 4}));
  EXPECT_EQ(maxRunning.load(), 1);
}

TEST(SerialQueue, SyncForGivesUpOnAStuckQueue) {
  SerialQueue q("stuck");
  std::atomic<bool> release{false};
  q.async([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_FALSE(q.syncFor(0.05, [] {}));
  release = true;
  EXPECT_TRUE(q.syncFor(1.0, [] {}));
}

TEST(SerialQueue, SyncFromTheQueueItselfDoesNotDeadlock) {
  SerialQueue q("reentrant");
  int n = 0;
  q.sync([&] { q.sync([&] { n = 1; }); });
  EXPECT_EQ(n, 1);
}

// A queue ended from its own thread, by a block that deletes it or by the last hold on
// its owner going with a finished block: the blocks already due still run, the delayed
// one is dropped, and the thread ends without touching the destroyed queue (a use after
// free that AddressSanitizer reports) or waiting on its own lock (a deadlock).
TEST(SerialQueue, DestroyedFromItsOwnThreadFinishesWhatIsDueAndEnds) {
  struct Signal {
    std::promise<void>& gone;
    ~Signal() { gone.set_value(); }
  };
  struct Owner {
    explicit Owner(std::promise<void>& gone) : signal{gone} {}
    Signal signal;  // set once the queue below is destroyed
    SerialQueue queue{"owned"};
  };
  enum class End { deleteInBlock, lastHoldGoesWithBlock };
  for (End end : {End::lastHoldGoesWithBlock, End::deleteInBlock}) {
    SCOPED_TRACE(end == End::deleteInBlock ? "deleted in a block" : "last hold goes with a block");
    std::promise<void> gone, release, later;
    std::shared_future<void> released = release.get_future().share();
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> delayedHold = token;
    auto owner = std::make_shared<Owner>(gone);
    SerialQueue& queue = owner->queue;
    if (end == End::deleteInBlock) {
      auto* raw = new std::shared_ptr<Owner>(std::move(owner));
      queue.async([raw, released] {
        released.wait();
        delete raw;
      });
    } else {
      queue.async([hold = std::move(owner), released] { released.wait(); });
    }
    queue.async([&later] { later.set_value(); });
    queue.asyncAfter(3600, [token = std::move(token)] {});
    release.set_value();

    const auto ceiling = std::chrono::seconds(30);
    ASSERT_EQ(gone.get_future().wait_for(ceiling), std::future_status::ready);
    EXPECT_EQ(later.get_future().wait_for(ceiling), std::future_status::ready);
    // The thread drops the delayed block as it ends.
    const auto deadline = std::chrono::steady_clock::now() + ceiling;
    while (!delayedHold.expired() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(delayedHold.expired());
  }
}
