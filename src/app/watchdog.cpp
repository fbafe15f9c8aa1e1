/*
 * Ends the process when the main thread stops running posted events. A detached thread posts a
 * heartbeat every second and compares the last recorded heartbeat with the uptime clock, both
 * under a shared mutex.
 */
#include "app/watchdog.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/log.h"
#include "base/numbers.h"

namespace qo {

namespace {
std::mutex& watchdogLock() {
  static std::mutex m;
  return m;
}
double& lastHeartbeat() {
  static double t = uptime();
  return t;
}
}  // namespace

QString watchdogMessage(double staleness) {
  return QStringLiteral("main thread hung for %1s \u2014 quitting to free the screen")
      .arg(QString::fromStdString(num::formatDouble(staleness)));
}

void watchdogHeartbeat() {
  std::lock_guard lock(watchdogLock());
  lastHeartbeat() = uptime();
}

void startMainThreadWatchdog() {
  {
    std::lock_guard lock(watchdogLock());
    // The time is reset at start, so time before the watchdog ran does not count.
    lastHeartbeat() = uptime();
  }
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      // Posted events also run inside modal dialogs and open menus.
      if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { watchdogHeartbeat(); }, Qt::QueuedConnection);
      double staleness;
      {
        std::lock_guard lock(watchdogLock());
        staleness = uptime() - lastHeartbeat();
      }
      // A healthy loop keeps the gap near one second; if the main thread blocks from t=10, the
      // check near t=16 finds the gap above five seconds and aborts.
      if (staleness > kWatchdogLimit) {
        systemLog(watchdogMessage(staleness));
        std::abort();
      }
    }
  }).detach();
}

}  // namespace qo
