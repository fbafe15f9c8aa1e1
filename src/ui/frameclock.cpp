/*
 * Runs per-frame callbacks. Each owner registers one tick. A precise timer fires every kIntervalMs
 * and calls every tick with the same time, and a tick that answers false is removed. A destroyed
 * owner is removed automatically. Manual mode stops the timer, so time moves only through step.
 * LayerClock derives a pausable time from any Clock.
 */
#include "ui/frameclock.h"

#include <algorithm>

namespace qo::ui {

FrameClock& FrameClock::shared() {
  // The clock is created on the heap with no parent and is never deleted, so it outlives every
  // client.
  static FrameClock* clock = new FrameClock();
  return *clock;
}

FrameClock::FrameClock(QObject* parent) : QObject(parent) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &FrameClock::tickAll);
}

double FrameClock::now() const { return manual_ ? manualNow_ : uptime(); }

void FrameClock::request(QObject* owner, Tick tick) {
  // A second request from the same owner replaces its first one.
  cancel(owner);
  Client c{owner, std::move(tick), {}};
  // The connection is kept so that cancel can disconnect it.
  c.destroyed = connect(owner, &QObject::destroyed, this, [this, owner] { cancel(owner); });
  clients_.push_back(std::move(c));
  // In manual mode the timer is never started.
  if (!manual_ && !timer_.isActive()) timer_.start();
}

void FrameClock::cancel(QObject* owner) {
  auto it = std::find_if(clients_.begin(), clients_.end(), [owner](const Client& c) { return c.owner == owner; });
  if (it == clients_.end()) return;
  disconnect(it->destroyed);
  clients_.erase(it);
  // The timer stops once the last client leaves.
  if (clients_.empty()) timer_.stop();
}

void FrameClock::setManual(bool manual) {
  manual_ = manual;
  // Manual time starts at the present uptime, so switching modes does not make time jump.
  manualNow_ = uptime();
  if (manual) timer_.stop();
  else if (!clients_.empty()) timer_.start();
}

void FrameClock::step(double seconds) {
  manualNow_ += seconds;
  tickAll();
}

void FrameClock::tickAll() {
  // Every tick in one pass sees the same time.
  const double t = now();
  // A tick may add or cancel clients: work on a copy of the owners.
  std::vector<QObject*> owners;
  owners.reserve(clients_.size());
  for (auto& c : clients_) owners.push_back(c.owner);
  for (QObject* o : owners) {
    auto it = std::find_if(clients_.begin(), clients_.end(), [o](const Client& c) { return c.owner == o; });
    if (it == clients_.end()) continue;
    // The tick is copied because a tick that cancels itself would erase the element it is stored
    // in.
    Tick tick = it->tick;
    if (!tick(t)) cancel(o);
  }
}

LayerClock::LayerClock(const Clock& clock) : clock_(&clock), resumedAt_(clock.now()) {}

// While paused, the time is frozen at base. Example: pause after 2 s, so base is 2; resume at
// clock time 10, and at 11 the time is 3.
double LayerClock::time() const { return paused_ ? base_ : base_ + (clock_->now() - resumedAt_); }

void LayerClock::pause() {
  if (paused_) return;
  base_ = time();
  paused_ = true;
}

void LayerClock::resume() {
  if (!paused_) return;
  resumedAt_ = clock_->now();
  paused_ = false;
}

}  // namespace qo::ui
