#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

#include "nowplaying/player.h"
#include "scene/sceneenv.h"
#include "scene/scenewatch.h"
#include "ui/animation.h"
#include "ui/digitatlas.h"
#include "ui/sceneitem.h"

namespace qo {

// The playback-position row of the transport panel: the elapsed time, a thin bar that
// fills with the position, and the remaining time. It follows the player on a 1 s tick
// (stopped while the displays sleep, the desktop is covered or the row is not shown),
// grows the bar while the pointer is over it or drags it, and seeks when a drag ends.
class ScrubberView : public ui::SceneItem {
 public:
  explicit ScrubberView(const SceneEnv& env);
  ~ScrubberView() override;

  static constexpr double kHeight = 14;
  static constexpr double kElapsedWidth = 30, kRemainingWidth = 34, kSpacing = 8;
  static constexpr double kBarHeight = 5, kActiveBarHeight = 8;
  static constexpr double kFontSize = 10, kTextOpacity = 0.6;
  static constexpr double kTrackOpacity = 0.22, kFillOpacity = 0.9;
  // The fixed text of a time too large to show in minutes.
  static constexpr const char* kHugeTime = "--:--";
  static ui::Animation barAnimation() { return ui::Animation::spring(0.3, 0.7); }

  // "m:ss" of whole seconds (negative and not-a-number read as 0, minutes unbounded).
  static QString timeText(double seconds);
  // The duration the row measures against: the track's when at least 1 s, else 1 s.
  static double durationOf(const std::optional<Track>& track);
  // The dragged time for a pointer at `x` on a bar `width` wide.
  static double dragValueAt(double x, double width, double duration);
  // The bar's filled fraction for a position.
  static double fraction(double position, double duration);

  struct Layout {
    QRectF elapsed, bar, remaining;
  };
  static Layout layout(double width);
  // Sets the row's frame and lays the bar out in it.
  void place(const QRectF& frame, const ui::Animation& animation = ui::currentAnimation());

  // Takes the position from the player; `animated` lets a surrounding animation act
  // while the music plays.
  void refresh(bool animated);
  void tickReceived();

  std::optional<double> dragValue() const { return dragValue_; }
  double pos() const { return pos_; }
  double shown() const { return shown_.value(); }
  bool hovering() const { return hovering_; }
  bool isActive() const { return dragValue_.has_value() || hovering_; }
  bool isTicking() const { return tick_.isActive(); }
  QString elapsedText() const { return elapsed_; }
  QString remainingText() const { return remaining_; }
  double barHeight() const { return barHeight_.value(); }

  // The bar's pointer handling (bar-local x).
  void dragChanged(double x);
  void dragEnded();
  void setHovering(bool hovering);

  bool advance(double now) override;
  void paint(ui::GlPainter& painter) override;

 private:
  class Bar;
  void updateTexts();
  void check();
  double duration() const;

  SceneEnv env_;
  Bar* bar_;
  std::optional<double> dragValue_;
  bool hovering_ = false;
  double pos_ = 0;
  ui::Animated<double> shown_{0.0};
  ui::Animated<double> barHeight_{kBarHeight};
  std::optional<QString> trackId_;
  QString elapsed_, remaining_;
  ui::DigitAtlas digits_;
  QTimer tick_;
  QObject observer_;
  SceneWatch watch_;
};

}  // namespace qo
