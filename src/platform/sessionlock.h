#pragma once

#include <QObject>

namespace qo {

// The session's lock: notifications when the screen locks and unlocks, and the
// screen-locked flag of the login session. Lives on the main thread; the signals
// are delivered there.
class SessionLock : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~SessionLock() override = default;

  // Whether the session's screen is locked now. Waits for the answer (bounded), so
  // call it off the main thread; safe from any thread. Anything unknown (no bus, an
  // error, no answer in time) counts as unlocked.
  virtual bool screenIsLocked() = 0;

 signals:
  void locked();
  void unlocked();
};

}  // namespace qo
