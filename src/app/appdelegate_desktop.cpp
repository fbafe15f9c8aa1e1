/*
 * Forwards the delegate's desktop-side calls one to one to its desktop controller, so code that
 * holds only the AppDelegate can drive the wallpaper, activity, pointer and icon tint. setClock is
 * the one method that also keeps state of its own.
 */
#include "app/appdelegate.h"
#include "app/desktopcontroller.h"
#include "base/clock.h"
#include "scene/desktopwindow.h"

namespace qo {

// The clock is stored first because restartPointerClock reads it back through the delegate, so the
// last-move time is then taken from the new clock. In the other order it would come from the old
// one.
void AppDelegate::setClock(const Clock& clock) {
  clock_ = &clock;
  desktop_->restartPointerClock();
}
void AppDelegate::makeDesktopWindow() { desktop_->makeDesktopWindow(); }
void AppDelegate::updateDesktopMode() { desktop_->updateDesktopMode(); }
void AppDelegate::showDesktop() { desktop_->showDesktop(); }
void AppDelegate::hideDesktop(bool animated) { desktop_->hideDesktop(animated); }
void AppDelegate::finishHideDesktop() { desktop_->finishHideDesktop(); }
void AppDelegate::cancelDesktopHide() { desktop_->cancelHide(); }
void AppDelegate::setScreensAsleep(bool asleep) { desktop_->setScreensAsleep(asleep); }
void AppDelegate::updateDisplayAsleep() { desktop_->updateDisplayAsleep(); }
void AppDelegate::updateDesktopOcclusion(bool occluded) { desktop_->updateDesktopOcclusion(occluded); }
void AppDelegate::updateActivity() { desktop_->updateActivity(); }
void AppDelegate::trackMouse() { desktop_->trackMouse(); }
void AppDelegate::updateIconTint(const std::optional<QVector<PaletteColor>>& palette) {
  desktop_->updateIconTint(palette);
}
void AppDelegate::defaultsChanged() { desktop_->defaultsChanged(); }
// Null until makeDesktopWindow has built the window.
DesktopWindow* AppDelegate::desktopWindow() const { return desktop_->desktopWindow(); }

}  // namespace qo
