#include <QWidget>

#include "core/appdelegate.h"
#include "core/appstate.h"

namespace qo {

void AppDelegate::registerLockObservers() {}
void AppDelegate::makeLockPanel() {}
void AppDelegate::showLockOverlay() {}
void AppDelegate::hideLockOverlay() {}
void AppDelegate::pollLockState() {}
void AppDelegate::fitWindowsToScreen() {}

}  // namespace qo
