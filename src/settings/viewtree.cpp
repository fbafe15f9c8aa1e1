/*
 * Paints, hit-tests and indexes a tree of `Node` values, and builds common nodes such as text,
 * labels, stacks and spacers. Each node's rect is in its parent's coordinates, so every walk
 * carries an accumulated origin down the tree: painting does it through painter translation, the
 * other walks through a `QPointF`. Painting draws a node's own content, then its children in
 * order. Hit-testing visits children last to first, so the child painted on top wins.
 * `indexElements` flattens controls into an `ElementIndex` whose parent, children and `byId`
 * entries are positions in its `elements` vector.
 */
#include "settings/viewtree.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace qo::view {

void paintNode(QPainter& p, const Node& node) {
  // A near-transparent node skips its whole subtree, children included.
  if (node.opacity <= 0.001) return;
  // The save/restore pair keeps this node's translation, opacity, scale and clip from leaking into
  // its siblings.
  p.save();
  p.translate(node.rect.topLeft());
  // Multiplies, so nested opacities compound: 0.5 inside 0.5 paints at 0.25.
  if (node.opacity < 1) p.setOpacity(p.opacity() * node.opacity);
  const QRectF local(0, 0, node.rect.width(), node.rect.height());
  // Scales about the centre. For a 100×40 node at scale 0.9, it is drawn 90×36, inset 5 and 2. A
  // non-finite scale is ignored.
  if (node.scale != 1 && std::isfinite(node.scale)) {
    p.translate(local.center());
    p.scale(node.scale, node.scale);
    p.translate(-local.center());
  }
  // The clip is set after scaling, so it shrinks with the node. It is intersected with any clip
  // from the ancestors.
  if (node.clip) p.setClipRect(local, Qt::IntersectClip);
  if (node.paint) node.paint(p, local);
  for (const Node& c : node.children) paintNode(p, c);
  p.restore();
}

namespace {

// Writes `out` only on success, and returns true as soon as a match is found.
bool hitWalk(const Node& node, QPointF point, QPointF origin, bool operableOnly, Hit& out) {
  if (node.disabled || node.leaving || node.opacity <= 0.001) return false;
  const QPointF o = origin + node.rect.topLeft();
  const QRectF r(o, node.rect.size());
  const bool inside = r.contains(point);
  // Only a clipping node stops the search at its edge. An unclipped node still lets children that
  // stick out of it be hit.
  if (node.clip && !inside) return false;
  // Reverse order because later children are painted over earlier ones.
  for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
    if (hitWalk(*it, point, o, operableOnly, out)) return true;
  // Reached only when no child matched, which makes the result the deepest match. A disabled or
  // inert control falls through to its ancestors.
  if (inside && node.control && (!operableOnly || (node.control->operable() && node.control->enabled))) {
    out.node = &node;
    out.rect = r;
    return true;
  }
  return false;
}

// `enabled` is inherited downwards. A node with no control passes its parent's index on, so nested
// controls attach to the nearest indexed ancestor. Leaving subtrees are dropped, while disabled
// ones are kept but read as disabled.
void indexWalk(const Node& node, QPointF origin, bool enabled, int parent, bool combined, ElementIndex& index) {
  if (node.leaving) return;
  const QPointF o = origin + node.rect.topLeft();
  enabled = enabled && !node.disabled;
  int self = parent;
  if (node.control && !combined) {
    Element e;
    e.control = node.control;
    e.rect = QRectF(o, node.rect.size());
    e.enabled = enabled && node.control->enabled;
    e.parent = parent;
    // Taken before `push_back`, so it equals the new element's position.
    self = static_cast<int>(index.elements.size());
    index.elements.push_back(std::move(e));
    if (parent < 0)
      index.roots.push_back(self);
    else
      index.elements[static_cast<size_t>(parent)].children.push_back(self);
    // For a duplicate id, `insert` replaces the entry, so `find` returns the last element indexed
    // with it.
    index.byId.insert(node.control->id, self);
    // Every control below this one is skipped, although the walk still descends.
    if (node.control->combine) combined = true;
  }
  for (const Node& c : node.children) indexWalk(c, o, enabled, self, combined, index);
}

struct TextKey {
  QString text;
  QString font;
  int width;
  bool operator==(const TextKey&) const = default;
};
// Declared beside `TextKey` so `QHash` finds it by argument-dependent lookup.
size_t qHash(const TextKey& k, size_t seed = 0) { return ::qHashMulti(seed, k.text, k.font, k.width); }

}  // namespace

std::shared_ptr<Control> makeControl(const QString& id, QAccessible::Role role, const QString& name) {
  auto c = std::make_shared<Control>();
  c->id = id;
  c->role = role;
  c->name = name;
  return c;
}

Hit hitTest(const Node& root, QPointF point, bool operableOnly) {
  Hit h;
  hitWalk(root, point, QPointF(0, 0), operableOnly, h);
  return h;
}

const Element* ElementIndex::find(const QString& id) const {
  const auto it = byId.find(id);
  // The pointer stays valid only while the index's `elements` vector is unchanged.
  return it == byId.end() ? nullptr : &elements[static_cast<size_t>(*it)];
}

ElementIndex indexElements(const Node& root) {
  ElementIndex index;
  indexWalk(root, QPointF(0, 0), true, -1, false, index);
  return index;
}

double wrappedTextHeight(const QString& text, const QFont& font, double width) {
  static QHash<TextKey, double> cache;
  // The width is rounded to quarter pixels: 100.1 gives round(400.4) = 400, which shares an entry
  // with 100.0.
  const TextKey key{text, font.key(), static_cast<int>(std::lround(std::max(0.0, width) * 4))};
  const auto it = cache.constFind(key);
  if (it != cache.constEnd()) return *it;
  const QFontMetricsF m(font);
  // The height limit of 1e6 leaves the wrapped height unconstrained. A width below 1 is measured
  // as 1.
  const double h = m.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap, text).height();
  // Cleared wholesale past 4096 entries to bound memory.
  if (cache.size() > 4096) cache.clear();
  cache.insert(key, h);
  return h;
}

double lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

double textWidth(const QString& text, const QFont& font) { return QFontMetricsF(font).horizontalAdvance(text); }

Node textNode(const QString& text, const QFont& font, const QColor& color, double width, bool wrap,
              Qt::Alignment align) {
  Node n;
  const double h = wrap ? wrappedTextHeight(text, font, width) : lineHeight(font);
  n.rect = QRectF(0, 0, width, h);
  // Captured by value, so the closure does not depend on the caller's objects after returning.
  n.paint = [text, font, color, wrap, align](QPainter& p, const QRectF& r) {
    p.setFont(font);
    p.setPen(color);
    if (wrap) {
      p.drawText(r, static_cast<int>(align) | Qt::TextWordWrap, text);
    } else {
      const QFontMetricsF m(font);
      // A single line is vertically centred and elided with an ellipsis at the rect width.
      p.drawText(r, static_cast<int>(align) | Qt::AlignVCenter, m.elidedText(text, Qt::ElideRight, r.width()));
    }
  };
  return n;
}

Node labelNode(const QString& text, const QFont& font, const QColor& color) {
  // Rounded up so that a fractional shortfall does not trigger elision.
  return textNode(text, font, color, std::ceil(textWidth(text, font)), false);
}

Node vstack(double width, double spacing, std::vector<Node> children) {
  Node n;
  double y = 0;
  double previous = -1;  // presence of the node above; none for the first
  for (Node& c : children) {
    const double presence = std::clamp(c.presence, 0.0, 1.0);
    // The gap before a child is scaled by the smaller presence of it and the child above. With
    // spacing 8 and presences 1 then 0.5, the gap is 4.
    if (previous >= 0) y += spacing * std::min(previous, presence);
    // Only the y position changes; each child keeps its x and height.
    c.rect.moveTop(y);
    y += c.rect.height();
    previous = presence;
  }
  n.rect = QRectF(0, 0, width, y);
  n.children = std::move(children);
  return n;
}

Node spacer(double width, double height) {
  Node n;
  n.rect = QRectF(0, 0, width, height);
  return n;
}

Node at(Node node, double x, double y) {
  node.rect.moveTopLeft(QPointF(x, y));
  return node;
}

}  // namespace qo::view
