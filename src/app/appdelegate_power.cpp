#include <QTimer>

#include "app/appdelegate.h"
#include "app/desktopcontroller.h"
#include "state/appstate.h"
#include "state/powermonitor.h"
#include "ui/animation.h"

namespace qo {

void AppDelegate::applyPower() {
  const PowerLevel level = (powerMonitor_ ? *powerMonitor_ : PowerMonitor::shared()).level();
  if (level == state_.power()) return;
  ui::withAnimation(ui::Animation::easeInOut(0.6), [&] { state_.setPower(level); });
  // The tracker runs at the rate of the level it was started with; the activity
  // update starts a new one at the new rate when the lock presentation shows.
  desktop_->dropTracker();
  updateActivity();
}

}  // namespace qo
