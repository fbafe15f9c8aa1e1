#include "ui/minuteticker.h"

#include <QDateTime>
#include <QSocketNotifier>

#include <cerrno>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace qo::ui {

MinuteTicker::MinuteTicker(QObject* parent) : QObject(parent) {
  fd_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd_ >= 0) {
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    notifier_->setEnabled(false);
    connect(notifier_, &QSocketNotifier::activated, this, &MinuteTicker::fired);
  } else {
    // Without the wall-clock timer a plain one re-aims at every boundary.
    fallback_.setSingleShot(true);
    fallback_.setTimerType(Qt::PreciseTimer);
    connect(&fallback_, &QTimer::timeout, this, &MinuteTicker::fired);
  }
}

MinuteTicker::~MinuteTicker() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t MinuteTicker::msToNextMinute(std::int64_t ms) {
  const std::int64_t into = ((ms % 60000) + 60000) % 60000;
  return 60000 - into;
}

void MinuteTicker::start() {
  if (active_) return;
  active_ = true;
  arm();
}

void MinuteTicker::stop() {
  active_ = false;
  if (notifier_) notifier_->setEnabled(false);
  fallback_.stop();
  if (fd_ >= 0) {
    itimerspec off{};
    timerfd_settime(fd_, 0, &off, nullptr);
  }
}

void MinuteTicker::arm() {
  if (!active_) return;
  if (fd_ < 0) {
    fallback_.start(static_cast<int>(msToNextMinute(QDateTime::currentMSecsSinceEpoch())));
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  itimerspec at{};
  at.it_value.tv_sec = (now.tv_sec / 60 + 1) * 60;
  // The kernel cancels the wait when the wall clock is set, so a jump fires at once.
  if (timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr) != 0) {
    timerfd_settime(fd_, TFD_TIMER_ABSTIME, &at, nullptr);
  }
  notifier_->setEnabled(true);
}

void MinuteTicker::fired() {
  if (fd_ >= 0) {
    std::uint64_t expirations = 0;
    // ECANCELED: the clock was set. Either way the time shown may have changed.
    while (::read(fd_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
    }
  }
  arm();
  emit minute();
}

}  // namespace qo::ui
