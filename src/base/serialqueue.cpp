/*
 * Runs closures on one std::thread that shares a State with the queue through a shared_ptr. The
 * State holds the mutex, the condition variable, a heap ordered by due time and then sequence
 * number, and the stopping flag. async and asyncAfter push under the lock and wake the worker, and
 * sync and syncFor push a block that signals a waiter. The destructor sets stopping and joins, or
 * detaches when a block of the queue itself destroys it.
 */
#include "base/serialqueue.h"

namespace qo {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()), thread_([state = state_] { run(*state); }) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->cv.notify_all();
  if (thread_.joinable()) {
    if (isCurrent())
      thread_.detach();
    else
      thread_.join();
  }
}

void SerialQueue::async(std::function<void()> work) { asyncAfter(0, std::move(work)); }

void SerialQueue::asyncAfter(double seconds, std::function<void()> work) {
  // NaN and negative delays fail the test and become 0; the 1e7 s cap bounds the duration handed
  // to the cast.
  if (!(seconds > 0)) seconds = 0;
  if (seconds > 1e7) seconds = 1e7;
  const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    // seq breaks ties between equal due times, which gives FIFO order.
    state_->items.push(Item{due, state_->seq++, std::move(work)});
  }
  state_->cv.notify_all();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::sync(const std::function<void()>& work) {
  if (isCurrent()) {
    work();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  async([&] {
    work();
    std::lock_guard lock(m);
    done = true;
    cv.notify_all();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

bool SerialQueue::syncFor(double seconds, std::function<void()> work) {
  if (isCurrent()) {
    work();
    return true;
  }
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto state = std::make_shared<State>();
  async([state, work = std::move(work)] {
    work();
    std::lock_guard lock(state->m);
    state->done = true;
    state->cv.notify_all();
  });
  std::unique_lock lock(state->m);
  // On timeout the block stays queued and still runs later; the shared State keeps its flag alive
  // after this frame returns.
  return state->cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return state->done; });
}

void SerialQueue::run(State& state) {
  std::unique_lock lock(state.mutex);
  for (;;) {
    if (state.items.empty()) {
      if (state.stopping) return;
      state.cv.wait(lock);
      continue;
    }
    const auto due = state.items.top().due;
    if (due > Clock::now()) {
      // Once stopping, a block not yet due is dropped rather than waited for; blocks already due
      // ran before it.
      if (state.stopping) return;
      state.cv.wait_until(lock, due);
      continue;
    }
    {
      auto work = std::move(const_cast<Item&>(state.items.top()).work);
      state.items.pop();
      lock.unlock();
      // The block and what it holds end before the lock is taken again: the last hold
      // on the queue's owner may go with it and destroy the queue from here.
      if (work) work();
    }
    lock.lock();
  }
}

}  // namespace qo
