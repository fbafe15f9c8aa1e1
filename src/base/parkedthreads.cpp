/*
 * A parking thread records itself in a fixed array of atomic slots and then pauses forever.
 * joinUnlessParked calls QThread::wait in 20 ms steps and gives up once the thread appears in a
 * slot.
 */
#include "base/parkedthreads.h"

#include <QDeadlineTimer>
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
    // When every slot is taken, the thread parks without a record.
    if (slot.compare_exchange_strong(none, self)) break;
  }
  for (;;) ::pause();
}

bool threadParked(const QThread* thread) {
  return thread && std::any_of(parked.begin(), parked.end(), [thread](const auto& s) { return s.load() == thread; });
}

void JoinableThread::run() {
  struct Done {
    std::atomic<bool>& flag;
    // The destructor sets the flag even if work() leaves by an exception.
    ~Done() { flag.store(true, std::memory_order_release); }
  } done{done_};
  work();
}

bool joinUnlessParked(JoinableThread& thread) {
  while (!thread.wait(QDeadlineTimer(20)))
    if (threadParked(&thread)) return false;
  (void)thread.done_.load(std::memory_order_acquire);
  return true;
}

}  // namespace qo
