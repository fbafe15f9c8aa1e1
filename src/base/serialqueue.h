#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
  ~SerialQueue();  // runs what is already due, drops delayed work, joins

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
  void run();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> items_;
  std::uint64_t seq_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qo
