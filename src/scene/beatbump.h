#pragma once

#include <QTimer>

#include <array>

#include "scene/scenewatch.h"
#include "state/appstate.h"
#include "state/settings.h"

namespace qo {

namespace ui {
class SceneItem;
}

// The factor of a pulse strength: subtle 0.5, medium 1.0, strong 1.7.
double pulseStrengthFactor(PulseStrength strength);

// The beat-driven scale pulse of the full-screen artwork. It ticks at most 30 times a
// second, and only with the pulse background, at full power, with the displays awake, a
// non-zero amount and its item on screen; otherwise its timer is stopped.
class BeatBump {
 public:
  // The item whose drawing it scales (and redraws on every tick).
  BeatBump(const SceneEnv& env, ui::SceneItem& item);
  ~BeatBump();
  BeatBump(const BeatBump&) = delete;
  BeatBump& operator=(const BeatBump&) = delete;

  void setAmount(double amount);
  double amount() const { return amount_; }
  // The scale to draw with now (1 while paused).
  double scale() const { return scale_; }
  bool isRunning() const { return timer_.isActive(); }

  static bool isPaused(bool displayAsleep, PowerLevel power, double amount);
  // 1 + amount × bump, where bump is the strongest weighted beat times the strength factor,
  // and 0 unless the style is pulse at full power.
  static double scale(double amount, BackgroundStyle bg, PowerLevel power, const BandMix& mix,
                      const std::array<float, 3>& beats, PulseStrength strength);
  // Shortest time between two ticks at a power level.
  static double interval(PowerLevel power) { return power == PowerLevel::full ? 1.0 / 30 : 1.0 / 15; }

  // Reads the settings again and starts or stops the timer (after the current event).
  void reevaluate() { watch_.schedule(); }
  // Ticks once now (tests).
  void tick();

 private:
  void readSettings();
  void check();
  BandMix mix() const;

  SceneEnv env_;
  ui::SceneItem& item_;
  double amount_ = 0;
  double scale_ = 1;
  BackgroundStyle bg_ = BackgroundStyle::flowing;
  PulseStrength strength_ = PulseStrength::medium;
  bool mixAuto_ = false;
  BandMix manualMix_;
  QTimer timer_;
  SceneWatch watch_;
};

}  // namespace qo
