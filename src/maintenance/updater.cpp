#include "maintenance/updater.h"

#include <QTimer>

#include "core/appinfo.h"
#include "core/appstate.h"

namespace qo {

Updater::Updater(QObject* parent) : QObject(parent) {}

Updater& Updater::shared() {
  static Updater* u = new Updater();
  return *u;
}

void Updater::scheduleLaunchCheck() {
  if (demoMode()) return;
  QPointer<Updater> self(this);
  QTimer::singleShot(10000, this, [self] {
    if (!self || AppState::shared().onLockScreen()) return;
    self->check(false);
  });
}

void Updater::check(bool) {}

}  // namespace qo
