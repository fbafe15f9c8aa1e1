#pragma once

#include <QThread>

#include <atomic>

namespace qo {

// A thread that met a broken display connection inside a library that cannot go on (the
// GL library reads the missing reply on its next step and crashes) stops where it is for
// good; the process is ending. Whoever waits for such a thread stops waiting.
[[noreturn]] void parkThisThreadForGood();
bool threadParked(const QThread* thread);

// A thread whose work ends in a form race detectors see too: the last thing it does is
// publish its end, read by joinUnlessParked after QThread::wait(), which orders what the
// thread did before what follows through locks of Qt's own.
class JoinableThread : public QThread {
 protected:
  virtual void work() = 0;

 private:
  void run() final;
  std::atomic<bool> done_{false};
  friend bool joinUnlessParked(JoinableThread& thread);
};

// Waits for `thread` to end; false when it parked for good instead (then it must be left
// running, never deleted).
bool joinUnlessParked(JoinableThread& thread);

}  // namespace qo
