#pragma once

#include <QObject>

namespace qo::ui {

class SceneItem;

// Redraws one item's scene at a fixed rate on the process's frame clock while started:
// every frame of the clock at 60 frames a second, every other one at 30. For items
// whose endless animations move every frame.
class FramePacer : public QObject {
  Q_OBJECT

 public:
  explicit FramePacer(SceneItem* item, QObject* parent = nullptr);
  ~FramePacer() override;

  void start(double framesPerSecond);
  void stop();
  bool isRunning() const { return running_; }
  double rate() const { return fps_; }

 private:
  bool tick(double now);

  SceneItem* item_;
  double fps_ = 60;
  double last_ = -1;
  bool running_ = false;
};

}  // namespace qo::ui
