/*
 * Paces one scene item's redraws at a chosen rate by registering a tick with the shared frame
 * clock.
 */
#include "ui/framepacer.h"

#include "ui/frameclock.h"
#include "ui/sceneitem.h"

namespace qo::ui {

FramePacer::FramePacer(SceneItem* item, QObject* parent) : QObject(parent), item_(item) {}

FramePacer::~FramePacer() { stop(); }

void FramePacer::start(double framesPerSecond) {
  // An unchanged rate while running is a no-op; a rate of 0 or less becomes 60.
  if (running_ && framesPerSecond == fps_) return;
  fps_ = framesPerSecond > 0 ? framesPerSecond : 60;
  running_ = true;
  last_ = -1;
  item_->update();
  FrameClock::shared().request(this, [this](double now) { return tick(now); });
}

void FramePacer::stop() {
  if (!running_) return;
  running_ = false;
  FrameClock::shared().cancel(this);
}

bool FramePacer::tick(double now) {
  if (!running_) return false;
  // Half a clock interval of slack, so 60 a second keeps pace with a 16 ms clock.
  const double interval = 1.0 / fps_ - FrameClock::kIntervalMs / 2000.0;
  // The interval has 8 ms of slack. At 60 fps it is 1/60 − 0.008 ≈ 8.7 ms, so each 16 ms tick
  // redraws. At 30 fps it is about 25.3 ms, so every second tick (32 ms) redraws.
  if (last_ < 0 || now - last_ >= interval) {
    last_ = now;
    item_->update();
  }
  return true;
}

}  // namespace qo::ui
