#pragma once

#include <QObject>

#include <functional>

#include "scene/sceneenv.h"

namespace qo {

namespace ui {
class SceneItem;
}

// Whether an item is in a scene and is going to be seen: it and every ancestor present
// and not set fully transparent (their targets, so an item fading in counts).
bool willShow(const ui::SceneItem& item);

// Runs `check` once after the current event whenever something that decides what the
// scene shows may have changed (the presentation state, the track, the play state, the
// settings), so an item can start or stop its own timer once the scene has settled.
class SceneWatch : public QObject {
  Q_OBJECT

 public:
  SceneWatch(const SceneEnv& env, std::function<void()> check, QObject* parent = nullptr);
  void schedule();

 private:
  std::function<void()> check_;
  bool pending_ = false;
};

}  // namespace qo
