#pragma once

#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/animation.h"

class QPainter;

// The settings panel's drawn items: a tree of nodes rebuilt from the settings whenever
// something changes, painted with QPainter, hit-tested by the panel and exposed to
// assistive technology element by element.
namespace qo::view {

// What makes a node something a user (or a screen reader) can read or operate.
struct Control {
  QString id;  // stable across rebuilds
  QAccessible::Role role = QAccessible::NoRole;
  QString name;
  QString value;        // a value read out after the name (a status word, a percentage)
  QString description;  // help text
  QString tooltip;      // shown on hover
  bool enabled = true;
  bool checkable = false;
  bool checked = false;
  bool selected = false;
  bool combine = false;  // the descendants are read as part of this element, not on their own
  // Press or toggle.
  std::function<void()> action;
  ui::Animation actionAnimation;  // the change the action makes moves with this
  // A continuous value (a slider).
  bool continuous = false;
  double minimum = 0, maximum = 1, current = 0;
  double trackInset = 0;  // the value's ends lie this far inside the node's rectangle
  std::function<void(double)> setValue;

  bool operable() const { return static_cast<bool>(action) || continuous; }
};

// A control with its id, role and name; the rest keeps its defaults.
std::shared_ptr<Control> makeControl(const QString& id, QAccessible::Role role, const QString& name);

struct Node {
  QRectF rect;  // in the parent's coordinates
  double opacity = 1;
  double scale = 1;  // about the centre: the press look
  bool clip = false;
  bool disabled = false;  // no hits, and every element inside reads as disabled
  bool leaving = false;   // on its way out: drawn, but neither hit nor read
  double presence = 1;    // a stack scales the spacing before the node by this (coming and going)
  std::function<void(QPainter&, const QRectF& local)> paint;  // before the children
  std::vector<Node> children;
  std::shared_ptr<Control> control;

  double height() const { return rect.height(); }
  double width() const { return rect.width(); }
};

// Paints a node and its children.
void paintNode(QPainter& painter, const Node& node);

// The deepest operable control under `point` (in the root's coordinates), or the
// deepest control of any kind when `operableOnly` is false.
struct Hit {
  const Node* node = nullptr;
  QRectF rect;  // in root coordinates
};
Hit hitTest(const Node& root, QPointF point, bool operableOnly);

// The elements of a tree as assistive technology reads them.
struct Element {
  std::shared_ptr<Control> control;
  QRectF rect;  // in root coordinates
  bool enabled = true;
  int parent = -1;
  std::vector<int> children;
};
struct ElementIndex {
  std::vector<Element> elements;
  std::vector<int> roots;
  QHash<QString, int> byId;

  const Element* find(const QString& id) const;
};
ElementIndex indexElements(const Node& root);

// Wrapped text: measured once per text, font and width.
double wrappedTextHeight(const QString& text, const QFont& font, double width);
double lineHeight(const QFont& font);
double textWidth(const QString& text, const QFont& font);

// Builders.
Node textNode(const QString& text, const QFont& font, const QColor& color, double width, bool wrap = true,
              Qt::Alignment align = Qt::AlignLeft);
// The natural size of one line of text.
Node labelNode(const QString& text, const QFont& font, const QColor& color);
// Stacks children top to bottom, each at its own x, `spacing` apart; the node is `width` wide.
Node vstack(double width, double spacing, std::vector<Node> children);
Node spacer(double width, double height);
// Moves a node to (x, y) in its parent.
Node at(Node node, double x, double y);

}  // namespace qo::view
