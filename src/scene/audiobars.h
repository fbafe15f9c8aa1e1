#pragma once

#include <QRectF>
#include <QTimer>

#include <array>
#include <memory>

#include "scene/sceneenv.h"
#include "state/settings.h"
#include "ui/sceneitem.h"

namespace qo {

class LiveBandMix;
class UsesAudioTap;

namespace bars {

constexpr int kCount = 32;

// Slots and bar width of a row of `width` points: 32 slots, bars 0.62 of a slot wide
// and never narrower than 2.
struct Layout {
  double slot = 0;
  double barWidth = 4;
};
Layout layout(double width);

// Height of a bar for a spectrum level in a view `viewHeight` high: never below the bar
// width, so a silent bar is a dot.
double height(float level, double viewHeight, double barWidth);

// Bar i standing on the bottom edge of a view `viewHeight` high (y down), centred in
// its slot.
QRectF rect(const Layout& l, int i, double barHeight, double viewHeight);

// The row's opacity: 0.55 in silence, up to 1.0 when a weighted beat reaches 1.4.
double opacity(const BandMix& mix, const float* beats);

}  // namespace bars

// The spectrum bars: 32 white bars with round ends, growing up from the bottom edge
// with the beat meter's spectrum levels, the whole row pulsing with the beats. Ticks
// 20 times a second (10 below full power) while on screen, awake and playing; each tick
// moves the bars linearly to their new heights over the tick's length.
class AudioBars : public ui::SceneItem {
 public:
  explicit AudioBars(const SceneEnv& env);
  ~AudioBars() override;

  bool advance(double now) override;
  void paint(ui::GlPainter& painter) override;

  // One animation step (the timer's).
  void tick();
  bool isTicking() const { return timer_.isActive(); }
  int tickInterval() const { return timer_.interval(); }
  bool paused() const { return paused_; }
  bool reduced() const { return reduced_; }

  // The values drawn now.
  double barHeight(int i) const { return current_[static_cast<std::size_t>(i)]; }
  double rowOpacity() const { return current_[kOpacity]; }

 protected:
  void shownChanged(bool shown) override;

 private:
  static constexpr std::size_t kOpacity = bars::kCount;
  using Values = std::array<double, bars::kCount + 1>;

  void readState();
  void updateTimer();
  bool settled() const;

  SceneEnv env_;
  std::unique_ptr<UsesAudioTap> tap_;
  std::unique_ptr<LiveBandMix> mix_;
  std::unique_ptr<QObject> guard_;
  std::shared_ptr<ui::RenderPass> pass_;
  QTimer timer_;
  bool paused_ = false;
  bool reduced_ = false;
  bool playing_ = true;
  double stoppedAt_ = -1;  // frame-clock time the music stopped while the bars still moved

  Values from_{}, to_{}, current_{};
  double animStart_ = 0, animDuration_ = 0.05;
  bool animating_ = false;
};

}  // namespace qo
