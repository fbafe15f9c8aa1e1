/*
 * Drives a beat-linked scale for one scene item. A SceneWatch calls check, which rereads the
 * settings and decides from the style, power, display sleep, amount and the item's visibility
 * whether the precise timer runs; when it stops, the scale returns to 1. Each tick reads the
 * meter's three band beats, weights them by the mix (automatic from the meter or manual from the
 * settings) and stores the resulting scale, redrawing the item only when it changes. setAmount
 * goes through reevaluate, so the timer is started or stopped after the current event.
 */
#include "scene/beatbump.h"

#include <algorithm>
#include <cmath>

#include "audio/beatmeter.h"
#include "platform/defaults.h"
#include "ui/sceneitem.h"

namespace qo {

// Any value the switch does not return for falls through to the medium factor 1.0.
double pulseStrengthFactor(PulseStrength strength) {
  switch (strength) {
    case PulseStrength::subtle: return 0.5;
    case PulseStrength::strong: return 1.7;
    case PulseStrength::medium: break;
  }
  return 1.0;
}

bool BeatBump::isPaused(bool displayAsleep, PowerLevel power, double amount) {
  return displayAsleep || power != PowerLevel::full || amount == 0;
}

double BeatBump::scale(double amount, BackgroundStyle bg, PowerLevel power, const BandMix& mix,
                       const std::array<float, 3>& b, PulseStrength strength) {
  if (!std::isfinite(amount)) return 1;
  double bump = 0;
  if (bg == BackgroundStyle::pulse && power == PowerLevel::full) {
    // Only the strongest weighted band counts: bass 0.8 × beat 0.5 = 0.4 beats mids 0.2 × 1 = 0.2,
    // so bump 0.4; strong makes it 0.68, and amount 0.5 gives a scale of 1.34.
    bump = std::max({static_cast<double>(mix.bass) * b[0], static_cast<double>(mix.mids) * b[1],
                     static_cast<double>(mix.treble) * b[2]}) *
           pulseStrengthFactor(strength);
    // A non-finite weight or beat leaves the scale at 1 instead of reaching the drawing.
    if (!std::isfinite(bump)) bump = 0;
  }
  return 1 + amount * bump;
}

BeatBump::BeatBump(const SceneEnv& env, ui::SceneItem& item)
    : env_(env), item_(item), watch_(env, [this] { check(); }) {
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, &watch_, [this] { tick(); });
  readSettings();
}

BeatBump::~BeatBump() = default;

void BeatBump::setAmount(double amount) {
  if (!std::isfinite(amount)) amount = 0;
  if (amount == amount_) return;
  amount_ = amount;
  reevaluate();
}

void BeatBump::readSettings() {
  if (!env_.defaults) return;
  const Defaults& d = *env_.defaults;
  bg_ = readEnumSetting(d, keys::backgroundStyle, BackgroundStyle::flowing);
  strength_ = readEnumSetting(d, keys::pulseStrength, PulseStrength::medium);
  // The weights are kept here, so a tick reads no settings.
  mixAuto_ = d.boolValue(keys::bgMixAuto);
  manualMix_ = currentBandMix(QStringLiteral("bg"), d, BandMix{});
}

BandMix BeatBump::mix() const {
  if (mixAuto_) return env_.meter ? env_.meter->autoWeights() : BandMix{};
  return manualMix_;
}

void BeatBump::check() {
  readSettings();
  const PowerLevel power = env_.state ? env_.state->power() : PowerLevel::full;
  const bool asleep = env_.state && env_.state->displayAsleep();
  const bool runs = bg_ == BackgroundStyle::pulse && !isPaused(asleep, power, amount_) && willShow(item_);
  if (runs) {
    // runs needs full power, so the interval is 1/30 s, rounded to 33 ms; a timer that is already
    // running is not restarted.
    if (!timer_.isActive()) timer_.start(static_cast<int>(std::lround(interval(power) * 1000)));
    return;
  }
  timer_.stop();
  // A stop puts the item back at its unscaled size with one redraw, so a pause never leaves it
  // mid-bump.
  if (scale_ != 1) {
    scale_ = 1;
    item_.update();
  }
}

void BeatBump::tick() {
  // A hidden item sends the tick back through check, which stops the timer.
  if (!willShow(item_)) {
    check();
    return;
  }
  const PowerLevel power = env_.state ? env_.state->power() : PowerLevel::full;
  std::array<float, 3> beats{0, 0, 0};
  if (env_.meter)
    for (int j = 0; j < 3; ++j) beats[static_cast<size_t>(j)] = env_.meter->beat(j);
  const double s = scale(amount_, bg_, power, mix(), beats, strength_);
  if (s == scale_) return;
  scale_ = s;
  item_.update();
}

}  // namespace qo
