#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace qo {

class WindowServer;

// Lifts a window into the window server's space above the lock screen. The space is
// created on the first successful call and reused by every later one. Main thread.
class LockScreenLayer {
 public:
  using LogSink = std::function<void(const QString&)>;

  // A missing window server counts as one without a lock-screen space. `log`
  // defaults to the system log.
  explicit LockScreenLayer(std::shared_ptr<WindowServer> server, LogSink log = {});

  // True when the window now belongs to the lock-screen space.
  bool moveToLockScreenSpace(QWidget& window);

  std::uint64_t space() const { return space_; }

 private:
  std::shared_ptr<WindowServer> server_;
  LogSink log_;
  std::uint64_t space_ = 0;
  bool logged_ = false;
};

}  // namespace qo
