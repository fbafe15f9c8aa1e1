/*
 * Reads the steady clock as seconds, both for uptime and for the single shared SteadyClock.
 */
#include "base/clock.h"

#include <chrono>

namespace qo {

double uptime() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SteadyClock::now() const { return uptime(); }

SteadyClock& SteadyClock::instance() {
  static SteadyClock c;
  return c;
}

}  // namespace qo
