#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QSize>

#include "ui/renderframe.h"
#include "ui/sceneitem.h"

namespace qo::ui {

// The scene of one window: a tree of items under a root that fills the window, recorded
// frame by frame for a render side to draw, plus the pointer state. The host (a
// SceneWindow with its render thread, a SceneSurface, a test or benchmark offscreen)
// records frames and forwards pointer events. Main thread only.
class SceneRenderer : public QObject {
  Q_OBJECT

 public:
  explicit SceneRenderer(QObject* parent = nullptr);
  ~SceneRenderer() override;

  SceneItem& root() { return *root_; }
  // Deletes every item (the host calls it with its context current, so GL objects go at once).
  void clear();
  // The size of the scene in device-independent pixels; the root's frame.
  void setSize(QSizeF size);
  QSizeF size() const { return root_->size(); }

  // Records the whole tree into `frame` for a framebuffer of `pixelSize` (device pixels)
  // at `dpr`, cleared to `clear`. Makes no GL call.
  void record(RecordedFrame& frame, QSize pixelSize, double dpr, const QColor& clear = Qt::transparent);
  // Records and replays a frame at once into framebuffer `target` of the current context
  // (tests, benchmarks and widgets that draw on the main thread).
  void render(unsigned target, QSize pixelSize, double dpr, const QColor& clear = Qt::transparent);

  // Asks the host for a redraw.
  void requestUpdate();
  // Runs frames on the process's frame clock until no animated value moves.
  void startAnimating();
  // Advances every animated value to `now` (the frame clock does this each frame).
  bool advance(double now);

  // Pointer events in scene coordinates.
  void pointerPress(QPointF point);
  void pointerMove(QPointF point);
  void pointerRelease(QPointF point);
  void pointerLeave();
  // A scroll at a scene point goes to the top-most item there that takes it, or its
  // nearest ancestor that does.
  bool wheel(QPointF point, double delta, ScrollPhase phase);
  SceneItem* pressedItem() const { return pressed_; }
  SceneItem* hoveredItem() const { return hovered_; }
  // The top-most item that takes the pointer at a scene point.
  SceneItem* itemAt(QPointF point);
  QString toolTipAt(QPointF point);

  // An item leaving the tree drops any pointer state that names it.
  void forget(SceneItem* item);

 signals:
  void updateRequested();
  // The scene's size changed (the window was resized).
  void sizeChanged(QSizeF size);

 private:
  void setHovered(SceneItem* item);

  std::unique_ptr<SceneItem> root_;
  std::unique_ptr<RecordedFrame> frame_;  // render()'s, reused
  SceneItem* pressed_ = nullptr;
  SceneItem* hovered_ = nullptr;
  bool animating_ = false;
};

}  // namespace qo::ui
