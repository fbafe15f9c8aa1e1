/*
 * Process-wide power monitor in which start does nothing and the level always reports full power.
 */
#include "core/powermonitor.h"

namespace qo {

PowerMonitor::PowerMonitor(QObject* parent) : QObject(parent) {}

PowerMonitor& PowerMonitor::shared() {
  static PowerMonitor* m = new PowerMonitor();
  return *m;
}

void PowerMonitor::start() {}

PowerLevel PowerMonitor::level() const { return PowerLevel::full; }

}  // namespace qo
