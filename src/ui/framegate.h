#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace qo::ui {

// Where one window decides when it draws: every redraw that its items, animations, timers
// and transitions ask for comes through here. It draws at most `maxRate` frames a second
// (0: as often as asked; the display paces those), and none while held (the window is
// covered whole); the hold's end draws at once. Main thread.
class FrameGate : public QObject {
  Q_OBJECT

 public:
  // Draws a frame now; answers whether one was drawn.
  using Draw = std::function<bool()>;

  explicit FrameGate(Draw draw, QObject* parent = nullptr);

  // Asks for a frame: drawn now, or once the interval since the last one has passed, or
  // when the hold ends. Asks made meanwhile make one frame.
  void request();
  void setHeld(bool held);
  bool isHeld() const { return held_; }
  void setMaxRate(double framesPerSecond);
  double maxRate() const { return maxRate_; }
  // Frames drawn through the gate.
  long drawn() const { return drawn_; }

 private:
  void fire();

  Draw draw_;
  QTimer timer_;
  bool pending_ = false;
  bool held_ = false;
  double maxRate_ = 0;
  double last_ = -1e9;
  long drawn_ = 0;
};

}  // namespace qo::ui
