#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <memory>
#include <vector>

#include "ui/animation.h"
#include "ui/glpainter.h"

namespace qo::ui {

class SceneRenderer;

// How an item comes in or goes out: its presence p runs from 0 (gone) to 1 (shown), and
// at p the item is drawn at opacity p (when it fades), scaled by scaleFrom + (1 − scaleFrom)·p
// about `anchor` (a unit point of its frame), and moved by offset·(1 − p).
// Where a scroll gesture stands: a wheel notch has no phases; a touchpad begins,
// changes, ends and may then coast on (momentum).
enum class ScrollPhase { none, began, changed, ended, momentum };

struct Transition {
  bool fade = true;
  double scaleFrom = 1;
  QPointF anchor{0.5, 0.5};
  QPointF offset{0, 0};

  static Transition opacity() { return {}; }
  // Opacity combined with a scale from `from` about `anchor`.
  static Transition scale(double from, QPointF anchor = {0.5, 0.5}) { return {true, from, anchor, {}}; }
  // Opacity combined with a move from `offset`.
  static Transition move(QPointF offset) { return {true, 1, {0.5, 0.5}, offset}; }
  static Transition identity() { return {false, 1, {0.5, 0.5}, {}}; }
};

// One drawn element of a scene: a node of the scene's tree with a frame in its parent's
// coordinates (device-independent pixels, y down), animated properties, insertion and
// removal transitions, drawing through a GlPainter and pointer handling. Children are
// owned and drawn after their parent, later ones on top. Main thread only.
class SceneItem {
 public:
  SceneItem();
  virtual ~SceneItem();
  SceneItem(const SceneItem&) = delete;
  SceneItem& operator=(const SceneItem&) = delete;

  // ---- tree ----
  template <class T, class... Args>
  T* add(Args&&... args) {
    auto item = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = item.get();
    addChild(std::move(item));
    return raw;
  }
  SceneItem* addChild(std::unique_ptr<SceneItem> child);
  std::unique_ptr<SceneItem> takeChild(SceneItem* child);
  SceneItem* parent() const { return parent_; }
  const std::vector<std::unique_ptr<SceneItem>>& children() const { return children_; }
  SceneRenderer* renderer() const;
  // A name for tests and debugging; `find` searches the subtree by name.
  QString name;
  SceneItem* find(const QString& name);

  // ---- geometry and look; each setter takes the animation of the current transaction ----
  void setFrame(const QRectF& frame, const Animation& animation = currentAnimation());
  QRectF frame() const { return frame_.value(); }
  QRectF targetFrame() const { return frame_.target(); }
  QSizeF size() const { return frame_.value().size(); }
  QRectF bounds() const { return QRectF(QPointF(0, 0), size()); }
  void setOpacity(double opacity, const Animation& animation = currentAnimation());
  double opacity() const { return opacity_.value(); }
  double targetOpacity() const { return opacity_.target(); }
  // Scale about a unit anchor of the frame (the centre unless set).
  void setScale(double scale, const Animation& animation = currentAnimation());
  double scale() const { return scale_.value(); }
  void setScaleAnchor(QPointF unit) { scaleAnchor_ = unit; }
  void setOffset(QPointF offset, const Animation& animation = currentAnimation());
  QPointF offset() const { return offset_.value(); }
  void setBlendMode(BlendMode mode) { blend_ = mode; }
  BlendMode blendMode() const { return blend_; }

  // ---- presence ----
  void setTransition(const Transition& both) { insertion_ = removal_ = both; }
  void setTransitions(const Transition& insertion, const Transition& removal) {
    insertion_ = insertion;
    removal_ = removal;
  }
  // Shows or hides the item with its transition under `animation`; a hidden item is
  // drawn until its removal ends and takes no input from the moment it leaves.
  void setPresent(bool present, const Animation& animation = currentAnimation());
  bool isPresent() const { return present_; }
  // In a scene, and present with every ancestor: what a view calls being on screen.
  bool isShown() const { return shown_; }
  // Present, or still leaving.
  bool isDrawn() const { return present_ || presence_.value() > 0.0005 || presence_.isAnimating(); }
  double presence() const { return presence_.value(); }

  // ---- transforms ----
  // This item's coordinates → its parent's.
  QTransform toParent() const;
  // This item's coordinates → the scene's (the root's).
  QTransform toScene() const;
  // The item's opacity times its presence fade (not its parents').
  double effectiveOpacity() const;

  // ---- animation ----
  // Advances this item's animated values to `now`; answers whether any still moves.
  // Items with animated values of their own override it and call the base.
  virtual bool advance(double now);
  // Asks for a redraw of the scene.
  void update();
  // Tells the scene that an animation started, so frames run until it ends.
  void animationStarted();

  // Whether the item has what its first frame shows (artwork decoded, first points of an
  // animation); a scene window shows nothing until every drawn item is ready, so its
  // first frame is whole. Items that wait for something override it.
  virtual bool readyToShow() const { return true; }
  // This item and every drawn item under it are ready and none is still coming in.
  bool treeReadyToShow() const;

  // ---- drawing, in local coordinates (0,0 at the frame's top-left) ----
  virtual void paint(GlPainter&) {}
  // Drawn after the children.
  virtual void paintOver(GlPainter&) {}

  // ---- pointer ----
  void setAcceptsPointer(bool accepts) { acceptsPointer_ = accepts; }
  bool acceptsPointer() const { return acceptsPointer_; }
  virtual bool containsPoint(QPointF local) const { return bounds().contains(local); }
  // The top-most item accepting the pointer at `point` (in this item's parent's coordinates).
  SceneItem* itemAt(QPointF parentPoint);
  virtual void pointerPressed(QPointF) {}
  virtual void pointerMoved(QPointF) {}
  // `inside`: released over the item, which makes the press a click.
  virtual void pointerReleased(QPointF, bool) {}
  virtual void hoverChanged(bool) {}
  // A wheel or touchpad scroll over the item: `delta` in device-independent pixels
  // (positive moves the content up, as reading on does). Answers whether it took it;
  // otherwise it goes on to the parent.
  virtual bool wheelScrolled(QPointF, double /*delta*/, ScrollPhase) { return false; }
  void setToolTip(const QString& text) { toolTip_ = text; }
  QString toolTip() const { return toolTip_; }
  bool isPressed() const { return pressed_; }
  bool isHovered() const { return hovered_; }

 protected:
  // Called when the item joins a scene (its renderer becomes known).
  virtual void attached() {}
  // Called when isShown() changes: the item comes on screen or starts to leave it
  // (its removal transition may still be drawn). Items with timers start and stop them here.
  virtual void shownChanged(bool) {}

 private:
  friend class SceneRenderer;
  void setRendererRecursive(SceneRenderer* renderer);
  bool advanceTree(double now);
  void paintTree(GlPainter& painter, const QTransform& parent, double parentOpacity);
  bool hittable() const;
  void refreshShown();

  SceneItem* parent_ = nullptr;
  SceneRenderer* renderer_ = nullptr;
  std::vector<std::unique_ptr<SceneItem>> children_;
  Animated<QRectF> frame_;
  Animated<double> opacity_{1.0};
  Animated<double> scale_{1.0};
  Animated<QPointF> offset_;
  Animated<double> presence_{1.0};
  QPointF scaleAnchor_{0.5, 0.5};
  BlendMode blend_ = BlendMode::normal;
  Transition insertion_ = Transition::opacity();
  Transition removal_ = Transition::opacity();
  bool present_ = true;
  bool shown_ = false;
  bool acceptsPointer_ = false;
  bool pressed_ = false;
  bool hovered_ = false;
  QString toolTip_;
};

}  // namespace qo::ui
