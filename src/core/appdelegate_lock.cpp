#include <QWidget>

#include "core/appdelegate.h"
#include "core/appstate.h"
#include "core/powermonitor.h"

namespace qo {

void AppDelegate::registerLockObservers() {}
void AppDelegate::makeLockPanel() {}
void AppDelegate::showLockOverlay() {}
void AppDelegate::hideLockOverlay() {}
void AppDelegate::pollLockState() {}
void AppDelegate::fitWindowsToScreen() {}

void AppDelegate::applyPower() { state_.setPower(PowerMonitor::shared().level()); }

}  // namespace qo
