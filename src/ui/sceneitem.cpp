/*
 * Keeps the tree of drawn items that make up a scene. Each node owns its children and passes its
 * renderer down to them. Every property setter stamps its animation with the shared frame clock,
 * then asks the renderer for a redraw and, when animated, for frames. `toParent()` and
 * `effectiveOpacity()` combine frame, offset, scale, opacity and the presence transition.
 * `paintTree()`, `treeReadyToShow()` and `itemAt()` walk the tree in drawing order, and `itemAt()`
 * tries the top-most child first.
 */
#include "ui/sceneitem.h"

#include <algorithm>
#include <cmath>

#include "ui/frameclock.h"
#include "ui/scenerenderer.h"

namespace qo::ui {
namespace {

// Animations start on the same clock whose time the renderer's frame callback passes to
// `advanceTree()`.
double now() { return FrameClock::shared().now(); }

// Rejects NaN or infinite coordinates; `setFrame()` drops such a frame without any change.
bool finite(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

}  // namespace

SceneItem::SceneItem() = default;

SceneItem::~SceneItem() {
  if (renderer_) renderer_->forget(this);
  // Children go first, while their parent still exists.
  children_.clear();
}

// A null child returns nullptr and changes nothing. `parent_` is set before `refreshShown()`
// because that reads `parent_->shown_`. The child takes this item's renderer, which may be null,
// and the returned pointer stays owned here.
SceneItem* SceneItem::addChild(std::unique_ptr<SceneItem> child) {
  if (!child) return nullptr;
  child->parent_ = this;
  SceneItem* raw = child.get();
  children_.push_back(std::move(child));
  raw->setRendererRecursive(renderer_);
  raw->refreshShown();
  update();
  return raw;
}

// A pointer that is not a direct child returns nullptr. Clearing the renderer makes each item in
// the subtree call `forget()`, and `refreshShown()` then turns them all unshown. The caller owns
// the result.
std::unique_ptr<SceneItem> SceneItem::takeChild(SceneItem* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return nullptr;
  std::unique_ptr<SceneItem> out = std::move(*it);
  children_.erase(it);
  out->parent_ = nullptr;
  out->setRendererRecursive(nullptr);
  out->refreshShown();
  update();
  return out;
}

// `joined` is true only when moving to a different non-null renderer, so re-setting the same
// renderer never repeats `attached()`. Children are handled before this item's own `attached()`.
void SceneItem::setRendererRecursive(SceneRenderer* renderer) {
  if (renderer_ && renderer_ != renderer) renderer_->forget(this);
  const bool joined = renderer && renderer_ != renderer;
  renderer_ = renderer;
  for (auto& c : children_) c->setRendererRecursive(renderer);
  if (joined) {
    attached();
    // Animations set before the item joined still need frames.
    animationStarted();
  }
}

SceneRenderer* SceneItem::renderer() const { return renderer_; }

// Depth-first, this item before its children, first match wins.
SceneItem* SceneItem::find(const QString& n) {
  if (name == n) return this;
  for (auto& c : children_)
    if (SceneItem* f = c->find(n)) return f;
  return nullptr;
}

// `normalized()` flips negative sizes. If the target already matches and nothing runs, the value
// only snaps to it. A matching target set during an animation is set again under the new
// animation.
void SceneItem::setFrame(const QRectF& frame, const Animation& animation) {
  if (!finite(frame)) return;
  const QRectF f = frame.normalized();
  if (f == frame_.target() && !frame_.isAnimating()) {
    if (f != frame_.value()) frame_.set(f, Animation::none(), now());
    return;
  }
  frame_.set(f, animation, now());
  if (!animation.isNone()) animationStarted();
  update();
}

// A value equal to the current target is ignored, even mid-animation. There is no clamp here;
// `effectiveOpacity()` clamps to [0,1].
void SceneItem::setOpacity(double opacity, const Animation& animation) {
  if (!std::isfinite(opacity)) return;
  if (opacity == opacity_.target()) return;
  opacity_.set(opacity, animation, now());
  if (!animation.isNone()) animationStarted();
  update();
}

void SceneItem::setScale(double scale, const Animation& animation) {
  if (!std::isfinite(scale)) return;
  if (scale == scale_.target()) return;
  scale_.set(scale, animation, now());
  if (!animation.isNone()) animationStarted();
  update();
}

void SceneItem::setOffset(QPointF offset, const Animation& animation) {
  if (!std::isfinite(offset.x()) || !std::isfinite(offset.y())) return;
  if (offset == offset_.target()) return;
  offset_.set(offset, animation, now());
  if (!animation.isNone()) animationStarted();
  update();
}

// Hiding drops press and hover at once and makes the item unshown now, though its removal is still
// drawn.
void SceneItem::setPresent(bool present, const Animation& animation) {
  if (present == present_) return;
  present_ = present;
  if (!present && renderer_) renderer_->forget(this);
  presence_.set(present ? 1.0 : 0.0, animation, now());
  if (!animation.isNone()) animationStarted();
  refreshShown();
  update();
}

// The root needs only a renderer and presence. The index loop stays valid if a `shownChanged()`
// override appends children.
void SceneItem::refreshShown() {
  const bool shown = renderer_ && present_ && (!parent_ || parent_->shown_);
  if (shown != shown_) {
    shown_ = shown;
    shownChanged(shown);
  }
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->refreshShown();
}

// Example: with scaleFrom 0.8 at presence 0.5, ts = 0.8 + 0.2·0.5 = 0.9. With offset (0,20) at p
// 0.25, toff = (0,15). Only the offset clamps p to [0,1].
QTransform SceneItem::toParent() const {
  const QRectF f = frame_.value();
  const Transition& tr = present_ ? insertion_ : removal_;
  const double p = presence_.value();
  const double ts = tr.scaleFrom + (1 - tr.scaleFrom) * p;
  const QPointF toff = tr.offset * (1 - std::clamp(p, 0.0, 1.0));
  const QPointF ta(tr.anchor.x() * f.width(), tr.anchor.y() * f.height());
  const QPointF sa(scaleAnchor_.x() * f.width(), scaleAnchor_.y() * f.height());
  const double s = scale_.value();
  // Transition scale about its anchor, then the item's scale about its own, then the move.
  QTransform t;
  // Example: a 100×50 frame at (10,10) with scale 2 about the centre sends local (0,0) to
  // (0−50)·2+50+10 = −40 and (0−25)·2+25+10 = −15.
  t.translate(f.x() + offset_.value().x() + toff.x(), f.y() + offset_.value().y() + toff.y());
  t.translate(sa.x(), sa.y());
  t.scale(s, s);
  t.translate(-sa.x(), -sa.y());
  t.translate(ta.x(), ta.y());
  t.scale(ts, ts);
  t.translate(-ta.x(), -ta.y());
  return t;
}

// Each ancestor's `toParent()` is applied after the child's. The device pixel ratio is not
// included.
QTransform SceneItem::toScene() const {
  QTransform t = toParent();
  for (const SceneItem* p = parent_; p; p = p->parent_) t = t * p->toParent();
  return t;
}

// Example: opacity 0.8 with a fading transition at presence 0.5 gives 0.4. Without fade, the item
// is fully visible while drawn.
double SceneItem::effectiveOpacity() const {
  const Transition& tr = present_ ? insertion_ : removal_;
  const double fade = tr.fade ? std::clamp(presence_.value(), 0.0, 1.0) : (isDrawn() ? 1.0 : 0.0);
  return std::clamp(opacity_.value(), 0.0, 1.0) * fade;
}

// `|=` does not short-circuit, so every property advances even after one reports movement.
bool SceneItem::advance(double t) {
  bool moving = false;
  moving |= frame_.advance(t);
  moving |= opacity_.advance(t);
  moving |= scale_.advance(t);
  moving |= offset_.advance(t);
  moving |= presence_.advance(t);
  return moving;
}

bool SceneItem::advanceTree(double t) {
  bool moving = advance(t);
  for (size_t i = 0; i < children_.size(); ++i) moving |= children_[i]->advanceTree(t);
  return moving;
}

void SceneItem::update() {
  if (renderer_) renderer_->requestUpdate();
}

void SceneItem::animationStarted() {
  if (renderer_) renderer_->startAnimating();
}

// Below 0.0005 the whole subtree is skipped. Transform, opacity and blend are set again after the
// children, who changed them, so `paintOver()` draws in this item's own state.
void SceneItem::paintTree(GlPainter& painter, const QTransform& parent, double parentOpacity) {
  if (!isDrawn()) return;
  const double o = parentOpacity * effectiveOpacity();
  if (o <= 0.0005) return;
  const QTransform t = toParent() * parent;
  painter.setTransform(t);
  painter.setOpacity(o);
  painter.setBlendMode(blend_);
  paint(painter);
  for (auto& c : children_) c->paintTree(painter, t, o);
  painter.setTransform(t);
  painter.setOpacity(o);
  painter.setBlendMode(blend_);
  paintOver(painter);
}

// Items not drawn count as ready so hidden subtrees never block the first frame.
bool SceneItem::treeReadyToShow() const {
  if (!isDrawn()) return true;
  // An item still coming in is not whole yet.
  if (!readyToShow() || (present_ && presence_.value() < 0.999)) return false;
  for (const auto& c : children_)
    if (!c->treeReadyToShow()) return false;
  return true;
}

// Uses the target opacity, so an item fading to 0 loses the pointer at once, and a leaving item is
// never hit.
bool SceneItem::hittable() const { return present_ && opacity_.target() > 0.001; }

// Children are tried last first, matching the drawing order. A singular transform, such as scale
// 0, hides the whole subtree from the pointer.
SceneItem* SceneItem::itemAt(QPointF parentPoint) {
  if (!hittable()) return nullptr;
  bool ok = false;
  const QTransform inv = toParent().inverted(&ok);
  if (!ok) return nullptr;
  const QPointF local = inv.map(parentPoint);
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if (SceneItem* hit = (*it)->itemAt(local)) return hit;
  if (acceptsPointer_ && containsPoint(local)) return this;
  return nullptr;
}

}  // namespace qo::ui
