/*
 * Owns the root item and makes itself the renderer of the whole tree. Frames are recorded by
 * painting the tree into a `RecordedFrame`, and `render()` replays them at once on the current GL
 * context. Setters start animation through `startAnimating()`, and each frame-clock tick then
 * advances the tree. Pointer events are routed by hit testing, and the pressed and hovered items
 * are tracked. `forget()` clears either one when its item leaves.
 */
#include "ui/scenerenderer.h"

#include <QOpenGLContext>

#include "ui/frameclock.h"
#include "ui/glpainter.h"
#include "ui/rendercontext.h"

namespace qo::ui {

// The renderer is set before `refreshShown()` so the parentless, present root becomes shown.
SceneRenderer::SceneRenderer(QObject* parent) : QObject(parent), root_(std::make_unique<SceneItem>()) {
  root_->name = QStringLiteral("root");
  root_->setRendererRecursive(this);
  root_->refreshShown();
}

// The clock callback captures `this`, so it is cancelled first. The root is reset here so the
// items' destructors, which call `forget()`, run while every member still exists.
SceneRenderer::~SceneRenderer() {
  FrameClock::shared().cancel(this);
  root_.reset();
}

// Each detached child dies at the end of the statement, after `forget()` has run for its subtree.
void SceneRenderer::clear() {
  while (!root_->children().empty()) root_->takeChild(root_->children().back().get());
}

// An invalid size becomes 0×0. `changed` is read before the frame moves. A redraw is requested
// even when the size is unchanged.
void SceneRenderer::setSize(QSizeF size) {
  if (!size.isValid()) size = QSizeF(0, 0);
  const bool changed = size != root_->size();
  root_->setFrame(QRectF(QPointF(0, 0), size), Animation::none());
  requestUpdate();
  if (changed) emit sizeChanged(size);
}

// The frame is reset even when empty. Example: at dpr 2, an item at (10,10) lands at device pixel
// (20,20).
void SceneRenderer::record(RecordedFrame& frame, QSize pixelSize, double dpr, const QColor& clear) {
  frame.reset(pixelSize, dpr, clear);
  if (pixelSize.isEmpty()) return;
  GlPainter painter(frame);
  root_->paintTree(painter, QTransform::fromScale(painter.dpr(), painter.dpr()), 1.0);
}

void SceneRenderer::render(unsigned target, QSize pixelSize, double dpr, const QColor& clear) {
  if (!QOpenGLContext::currentContext() || pixelSize.isEmpty()) return;
  if (!frame_) frame_ = std::make_unique<RecordedFrame>();
  record(*frame_, pixelSize, dpr, clear);
  RenderContext::current().replay(*frame_, target);
}

void SceneRenderer::requestUpdate() { emit updateRequested(); }

// Only one request is live at a time. Each tick asks for a redraw, including the last one, and
// once nothing moves the flag clears so a later change can start frames again.
void SceneRenderer::startAnimating() {
  if (animating_) return;
  animating_ = true;
  FrameClock::shared().request(this, [this](double now) {
    const bool moving = advance(now);
    requestUpdate();
    if (!moving) animating_ = false;
    return moving;
  });
}

bool SceneRenderer::advance(double now) { return root_->advanceTree(now); }

SceneItem* SceneRenderer::itemAt(QPointF point) { return root_->itemAt(point); }

// The nearest ancestor with a tooltip answers for the item under the point.
QString SceneRenderer::toolTipAt(QPointF point) {
  for (SceneItem* i = itemAt(point); i; i = i->parent())
    if (!i->toolTip().isEmpty()) return i->toolTip();
  return {};
}

// The old item hears that hover ended before the new one hears it began.
void SceneRenderer::setHovered(SceneItem* item) {
  if (item == hovered_) return;
  SceneItem* old = hovered_;
  hovered_ = item;
  if (old) {
    old->hovered_ = false;
    old->hoverChanged(false);
  }
  if (item) {
    item->hovered_ = true;
    item->hoverChanged(true);
  }
}

// A press over nothing leaves no pressed item. Points reach items in their local coordinates.
void SceneRenderer::pointerPress(QPointF point) {
  SceneItem* item = itemAt(point);
  setHovered(item);
  pressed_ = item;
  if (item) {
    item->pressed_ = true;
    item->pointerPressed(item->toScene().inverted().map(point));
  }
}

// While pressed, every move goes to the pressed item, even outside it, and hover is frozen.
void SceneRenderer::pointerMove(QPointF point) {
  if (pressed_) {
    pressed_->pointerMoved(pressed_->toScene().inverted().map(point));
    return;
  }
  setHovered(itemAt(point));
  if (hovered_) hovered_->pointerMoved(hovered_->toScene().inverted().map(point));
}

// `pressed_` is cleared before the callback. `inside` is true only if the item is still top-most
// at the release point.
void SceneRenderer::pointerRelease(QPointF point) {
  SceneItem* item = pressed_;
  pressed_ = nullptr;
  if (item) {
    item->pressed_ = false;
    const QPointF local = item->toScene().inverted().map(point);
    const bool inside = itemAt(point) == item;
    item->pointerReleased(local, inside);
  }
  setHovered(itemAt(point));
}

// The scroll climbs from the hit item to its ancestors until one takes it.
bool SceneRenderer::wheel(QPointF point, double delta, ScrollPhase phase) {
  for (SceneItem* i = itemAt(point); i; i = i->parent())
    if (i->wheelScrolled(i->toScene().inverted().map(point), delta, phase)) return true;
  return false;
}

// Leaving during a press keeps hover, since moves still go to the pressed item.
void SceneRenderer::pointerLeave() {
  if (!pressed_) setHovered(nullptr);
}

void SceneRenderer::forget(SceneItem* item) {
  if (pressed_ == item) {
    item->pressed_ = false;
    pressed_ = nullptr;
  }
  if (hovered_ == item) {
    item->hovered_ = false;
    hovered_ = nullptr;
  }
}

}  // namespace qo::ui
