#pragma once

#include <QObject>

#include <memory>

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

// The screen-locked flag as the lock's signals last set it, for readers on the main
// thread that must not wait for a query. It starts with one query run off the main
// thread; a signal that arrives first wins.
class SessionLockFlag : public QObject {
  Q_OBJECT

 public:
  explicit SessionLockFlag(std::shared_ptr<SessionLock> lock, QObject* parent = nullptr);
  bool locked() const { return locked_; }

 private:
  std::shared_ptr<SessionLock> lock_;
  bool locked_ = false;
  bool heard_ = false;  // a signal came
};

}  // namespace qo
