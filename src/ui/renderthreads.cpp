#include "ui/renderthreads.h"

#include <map>
#include <mutex>

namespace qo::ui::RenderThreads {
namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}
std::map<int, std::function<void()>>& threads() {
  static std::map<int, std::function<void()>> all;
  return all;
}
int nextKey = 1;

}  // namespace

int add(std::function<void()> stop) {
  std::lock_guard guard(lock());
  const int key = nextKey++;
  threads().emplace(key, std::move(stop));
  return key;
}

void remove(int key) {
  std::lock_guard guard(lock());
  threads().erase(key);
}

void stopAll() {
  // Taken out under the lock and run outside it: a stop joins a thread that may be
  // waiting for nothing of ours, but never holds this lock.
  std::map<int, std::function<void()>> all;
  {
    std::lock_guard guard(lock());
    all.swap(threads());
  }
  for (auto& [key, stop] : all)
    if (stop) stop();
}

int count() {
  std::lock_guard guard(lock());
  return static_cast<int>(threads().size());
}

}  // namespace qo::ui::RenderThreads
