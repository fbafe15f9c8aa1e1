#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/serialqueue.h"

using qo::SerialQueue;

TEST(SerialQueue, RunsInOrderOneAtATimeWithDelays) {
  SerialQueue q("test");
  std::vector<int> order;
  std::atomic<int> running{0}, maxRunning{0};
  auto work = [&](int i) {
    return [&, i] {
      maxRunning = std::max(maxRunning.load(), ++running);
      order.push_back(i);
      --running;
    };
  };
  q.asyncAfter(0.05, work(4));
  for (int i = 0; i < 3; ++i) q.async(work(i));
  q.sync([] {});
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  q.sync([] {});
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 4}));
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
