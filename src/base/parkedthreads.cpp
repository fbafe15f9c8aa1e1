#include "base/parkedthreads.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <unistd.h>

namespace qo {
namespace {

// A few slots are plenty: each render thread parks at most once, as the process ends.
std::array<std::atomic<const QThread*>, 16> parked{};

}  // namespace

void parkThisThreadForGood() {
  const QThread* self = QThread::currentThread();
  for (auto& slot : parked) {
    const QThread* none = nullptr;
    if (slot.compare_exchange_strong(none, self)) break;
  }
  for (;;) ::pause();
}

bool threadParked(const QThread* thread) {
  return thread && std::any_of(parked.begin(), parked.end(), [thread](const auto& s) { return s.load() == thread; });
}

bool joinUnlessParked(QThread& thread) {
  while (!thread.wait(QDeadlineTimer(20)))
    if (threadParked(&thread)) return false;
  return true;
}

}  // namespace qo
