#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace qo::test {

// Runs the event loop until `done` answers true or `timeoutMs` pass; answers `done`. The
// ceiling is generous: it only costs time when a test fails, and a busy machine (the
// suite beside other builds, load far above the core count) can take seconds for what
// takes milliseconds alone.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

inline void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace qo::test
