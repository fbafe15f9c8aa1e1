#pragma once

#include <QString>

namespace qo {

// Staleness above which the watchdog ends the process.
inline constexpr double kWatchdogLimit = 5.0;

// Starts the watchdog thread: every second it posts a heartbeat to the main thread
// and ends the process when the last heartbeat is older than five seconds.
void startMainThreadWatchdog();

// Runs on the main thread; records the time of the heartbeat.
void watchdogHeartbeat();

// The log line written before the abort.
QString watchdogMessage(double staleness);

}  // namespace qo
