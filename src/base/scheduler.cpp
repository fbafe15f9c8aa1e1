#include "base/scheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace qo {

namespace {

int toMilliseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  if (seconds > 2.0e6) return 2'000'000'000;
  return static_cast<int>(std::lround(seconds * 1000.0));
}

// The QTimer is parented to the application, so the work runs whatever happens to
// the handle: a one-shot deletes itself after firing, a repeating timer runs until
// cancelled.
class QtTimer final : public ScheduledTimer {
 public:
  QtTimer(double seconds, bool repeating, std::function<void()> work) {
    timer_ = new QTimer(QCoreApplication::instance());
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setSingleShot(!repeating);
    timer_->setInterval(toMilliseconds(seconds));
    QTimer* t = timer_;
    QObject::connect(t, &QTimer::timeout, t, [t, repeating, work = std::move(work)] {
      if (!repeating) t->deleteLater();
      work();
    });
    t->start();
  }
  void cancel() override {
    if (timer_) {
      timer_->stop();
      timer_->deleteLater();
    }
    timer_.clear();
  }
  bool isActive() const override { return timer_ && timer_->isActive(); }

 private:
  QPointer<QTimer> timer_;
};

class MainScheduler final : public Scheduler {
 public:
  TimerHandle after(double seconds, std::function<void()> work) override {
    return std::make_shared<QtTimer>(seconds, false, std::move(work));
  }
  TimerHandle every(double seconds, std::function<void()> work) override {
    return std::make_shared<QtTimer>(seconds, true, std::move(work));
  }
};

}  // namespace

Scheduler& Scheduler::main() {
  static MainScheduler s;
  return s;
}

}  // namespace qo
