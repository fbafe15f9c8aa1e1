#pragma once

#include <QObject>

namespace qo {

// Whether the displays sleep: notifications when they go to sleep and wake again.
// Lives on the main thread; the signals are delivered there.
class ScreenSleep : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~ScreenSleep() override = default;

  // The displays' state as last seen; false while unknown or where the system cannot tell.
  virtual bool screensAsleep() const = 0;
  // Starts watching. Once only.
  virtual void start() = 0;

 signals:
  void screensDidSleep();
  void screensDidWake();
};

}  // namespace qo
