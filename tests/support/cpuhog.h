#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace qo::test {

// Busy loops, `perCore` on every core, while it lives: the loaded machine some faults
// need before they show.
class CpuHog {
 public:
  explicit CpuHog(unsigned perCore = 1) {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency()) * std::max(1u, perCore);
    for (unsigned i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        volatile unsigned long x = 0;
        while (!stop_.load(std::memory_order_relaxed)) x = x * 1664525 + 1013904223;
      });
  }
  ~CpuHog() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  CpuHog(const CpuHog&) = delete;
  CpuHog& operator=(const CpuHog&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

}  // namespace qo::test
