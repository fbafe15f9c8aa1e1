#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace qo {

// A serial queue: one worker thread runs its blocks one at a time, in the order they
// are due (FIFO among blocks due at the same time).
class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  // Runs what is already due, drops delayed work, joins. Destroyed by one of its own
  // blocks it cannot join itself: its thread then finishes what is due and ends alone,
  // touching only the state it shares with the queue, never the queue object.
  ~SerialQueue();

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(std::function<void()> work);
  void asyncAfter(double seconds, std::function<void()> work);

  // Runs `work` on the queue and waits for it. Called from the queue itself it runs
  // at once.
  void sync(const std::function<void()>& work);

  // Waits until `work` has run or `seconds` have passed; true when it ran in time.
  bool syncFor(double seconds, std::function<void()> work);

  bool isCurrent() const;
  const std::string& label() const { return label_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Item {
    Clock::time_point due;
    std::uint64_t seq;
    std::function<void()> work;
    bool operator>(const Item& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> items;
    std::uint64_t seq = 0;
    bool stopping = false;
  };
  static void run(State& state);

  std::string label_;
  std::shared_ptr<State> state_;  // held by the thread too, which may outlive the queue
  std::thread thread_;
};

}  // namespace qo
