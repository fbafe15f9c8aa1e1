#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

#include "base/clock.h"

namespace qo::ui {

// Ticks the running animations of the process at the display rate and stays idle
// when nothing moves. A client asks for frames; its callback answers whether it
// wants another one. Tests switch it to manual and step it by hand.
class FrameClock : public QObject {
  Q_OBJECT

 public:
  using Tick = std::function<bool(double now)>;

  static FrameClock& shared();
  explicit FrameClock(QObject* parent = nullptr);

  // Time of the frame clock in seconds (steady clock, or the manual time).
  double now() const;

  // Asks for frames for `owner`; the previous request of the same owner is replaced.
  // The tick runs on the main thread until it answers false or the owner is destroyed.
  void request(QObject* owner, Tick tick);
  void cancel(QObject* owner);
  bool isRunning() const { return !clients_.empty(); }

  void setManual(bool manual);
  void step(double seconds);

  static constexpr int kIntervalMs = 16;

 private:
  void tickAll();
  struct Client {
    QObject* owner;
    Tick tick;
    QMetaObject::Connection destroyed;
  };
  std::vector<Client> clients_;
  QTimer timer_;
  bool manual_ = false;
  double manualNow_ = 0;
};

// The local time of a view's endless animations: pausing freezes it and resuming
// goes on from where it stopped.
class LayerClock {
 public:
  explicit LayerClock(const Clock& clock = SteadyClock::instance());
  double time() const;
  void pause();
  void resume();
  bool paused() const { return paused_; }

 private:
  const Clock* clock_;
  double base_ = 0;       // layer time when last resumed
  double resumedAt_ = 0;  // clock time when last resumed
  bool paused_ = false;
};

}  // namespace qo::ui
