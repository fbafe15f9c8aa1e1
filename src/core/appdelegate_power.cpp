/*
 * Copies the power monitor's current level into the shared application state.
 */
#include "core/appdelegate.h"
#include "core/appstate.h"
#include "core/powermonitor.h"

namespace qo {

void AppDelegate::applyPower() { state_.setPower(PowerMonitor::shared().level()); }

}  // namespace qo
