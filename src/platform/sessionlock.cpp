#include "platform/sessionlock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace qo {

SessionLockFlag::SessionLockFlag(std::shared_ptr<SessionLock> lock, QObject* parent)
    : QObject(parent), lock_(std::move(lock)) {
  if (!lock_) return;
  connect(lock_.get(), &SessionLock::locked, this, [this] {
    heard_ = true;
    locked_ = true;
  });
  connect(lock_.get(), &SessionLock::unlocked, this, [this] {
    heard_ = true;
    locked_ = false;
  });
  QPointer<SessionLockFlag> self(this);
  QThreadPool::globalInstance()->start([self, lock = lock_] {
    const bool locked = lock->screenIsLocked();
    // The answer goes through the application object, which outlives this flag; the
    // flag itself is looked at only on the main thread.
    QObject* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [self, locked] {
          if (self && !self->heard_) self->locked_ = locked;
        },
        Qt::QueuedConnection);
  });
}

}  // namespace qo
