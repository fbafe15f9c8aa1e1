/*
 * Process-wide holder of the automatic readouts. Each setter emits willChange before storing and a
 * change signal after, and emits nothing for an unchanged value.
 */
#include "audio/autoreadout.h"

#include <QCoreApplication>

namespace qo {

OrbelAutoReadout& OrbelAutoReadout::shared() {
  static OrbelAutoReadout* r = [] {
    auto* o = new OrbelAutoReadout();
    // The instance lives on the application's thread even when first requested from another
    // thread.
    if (auto* app = QCoreApplication::instance()) o->moveToThread(app->thread());
    return o;
  }();
  return *r;
}

OrbelAutoReadout::OrbelAutoReadout(QObject* parent) : QObject(parent) {}

void OrbelAutoReadout::setValue(double value) {
  if (value == value_) return;
  emit willChange();
  value_ = value;
  emit valueChanged(value_);
}

void OrbelAutoReadout::setMix(const BandMix& mix) {
  if (mix == mix_) return;
  emit willChange();
  mix_ = mix;
  emit mixChanged(mix_);
}

}  // namespace qo
