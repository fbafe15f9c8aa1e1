/*
 * Checks the main-thread scheduler's one-shot and repeating timers against real time, and the
 * manual scheduler's ordering as simulated time is advanced.
 */
#include <gtest/gtest.h>

#include "base/scheduler.h"
#include "support/eventloop.h"
#include "support/manualscheduler.h"

namespace qo::test {
namespace {

TEST(MainScheduler, OneShotRunsOnceAndCancelStopsWork) {
  int once = 0, cancelled = 0;
  Scheduler::main().after(0.01, [&] { ++once; });  // handle dropped: still runs
  TimerHandle c = Scheduler::main().after(0.01, [&] { ++cancelled; });
  // Cancelled before it fires, the timer is inactive at once and its work never runs.
  c->cancel();
  EXPECT_FALSE(c->isActive());
  ASSERT_TRUE(waitUntil([&] { return once == 1; }));
  spin(30);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(cancelled, 0);
}

TEST(MainScheduler, RepeatingRunsUntilCancelled) {
  int ticks = 0;
  TimerHandle t = Scheduler::main().every(0.005, [&] { ++ticks; });
  ASSERT_TRUE(waitUntil([&] { return ticks >= 3; }));
  cancelTimer(t);
  const int seen = ticks;
  spin(30);
  EXPECT_EQ(ticks, seen);
  // cancelTimer also clears the handle it was given.
  EXPECT_EQ(t, nullptr);
}

TEST(ManualSchedulerTest, RunsDueWorkInTimeOrder) {
  ManualScheduler s;
  QString order;
  TimerHandle poll = s.every(2.0, [&] { order += 'p'; });
  s.after(0.3, [&] { order += 'a'; });
  s.after(1.0, [&] {
    order += 'b';
    s.after(0.5, [&] { order += 'c'; });  // scheduled from inside work
  });
  s.advance(4.1);
  // Due times are a 0.3, b 1.0, c 1.5 (1.0 + 0.5), p 2.0 and 4.0, so work added during advance
  // runs within the same call, in time order.
  EXPECT_EQ(order, "abcpp");
  poll->cancel();
  s.advance(10);
  EXPECT_EQ(order, "abcpp");
  // One-shots that ran and the cancelled repeater leave nothing pending.
  EXPECT_EQ(s.pending(), 0u);
}

}  // namespace
}  // namespace qo::test
