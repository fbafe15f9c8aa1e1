#pragma once

#include <QTimer>

#include <atomic>
#include <memory>

#include "base/serialqueue.h"
#include "platform/screensleep.h"

namespace qo {

// The X server's display power state (DPMS): asleep while it reports standby, suspend
// or off. Asked every 2 s over a connection of its own on a worker thread, so a slow
// server never stalls the main thread. Where no X server answers or it has no DPMS
// (a Wayland session without it, a bare server), the displays never count as asleep.
class LinuxScreenSleep final : public ScreenSleep {
  Q_OBJECT

 public:
  explicit LinuxScreenSleep(QObject* parent = nullptr);
  ~LinuxScreenSleep() override;

  bool screensAsleep() const override { return asleep_; }
  void start() override;

  static constexpr int kPollMs = 2000;

 private:
  struct Connection;
  void poll();
  void apply(bool known, bool asleep);

  bool asleep_ = false;
  bool inFlight_ = false;
  QTimer timer_;
  std::shared_ptr<Connection> connection_;
  std::unique_ptr<SerialQueue> queue_;  // last: joined first
};

}  // namespace qo
