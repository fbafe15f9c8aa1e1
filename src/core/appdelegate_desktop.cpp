#include <QWidget>

#include "core/appdelegate.h"
#include "core/appstate.h"

namespace qo {

// The desktop presentation comes with its own work; until then the scene is never
// shown on the desktop.
void AppDelegate::makeDesktopWindow() {}
void AppDelegate::setScreensAsleep(bool asleep) {
  screensAsleep_ = asleep;
  updateDisplayAsleep();
}
void AppDelegate::updateDisplayAsleep() {
  const bool asleep = screensAsleep_ || (desktopOccluded_ && state_.presentation() == Presentation::desktop);
  if (state_.displayAsleep() != asleep) state_.setDisplayAsleep(asleep);
}
void AppDelegate::updateActivity() {}
void AppDelegate::hideDesktop(bool) {}
void AppDelegate::updateDesktopOcclusion() {}
void AppDelegate::updateIconTint(const QVector<PaletteColor>&) {}
void AppDelegate::updateDesktopMode() {}
void AppDelegate::defaultsChanged() { applyPower(); }

}  // namespace qo
