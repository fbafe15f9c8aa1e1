/*
 * Holds a claim on the beat meter under an id while the owner is shown. setShown acquires or
 * releases, and a display-sleep change re-evaluates the claim while shown.
 */
#include "scene/usesaudiotap.h"

#include "audio/beatmeter.h"
#include "platform/defaults.h"
#include "state/appstate.h"
#include "state/settings.h"

namespace qo {

UsesAudioTap::UsesAudioTap(const SceneEnv& env, const QString& id, QObject* parent)
    : QObject(parent), env_(env), id_(id) {
  if (env_.state)
    connect(env_.state, &AppState::displayAsleepChanged, this, [this] {
      if (shown_) acquire();
    });
}

UsesAudioTap::~UsesAudioTap() {
  if (shown_) relinquish();
}

void UsesAudioTap::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  if (shown)
    acquire();
  else
    relinquish();
}

void UsesAudioTap::acquire() {
  if (!env_.meter) return;
  // While the displays sleep the claim is released even when shown; the sleep signal acquires
  // again on waking.
  if (env_.state && env_.state->displayAsleep()) {
    env_.meter->release(id_);
    return;
  }
  const bool granted = env_.defaults && env_.defaults->boolValue(keys::audioTapGranted);
  // On the lock screen the tap is claimed only once the setting records it as granted.
  if (!granted && env_.state && env_.state->onLockScreen()) return;
  env_.meter->acquire(id_);
}

void UsesAudioTap::relinquish() {
  if (env_.meter) env_.meter->release(id_);
}

}  // namespace qo
