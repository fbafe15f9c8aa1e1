/*
 * Defines the standard button looks and how a look measures and paints a button. PaintedButton
 * stores one look and hands both its size hint and its painting to it. prominent starts from
 * bordered at the same size, then takes the accent fill and drops the border.
 */
#include "ui/button.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "ui/paint.h"
#include "ui/systemcolors.h"

namespace qo::ui {

ButtonLook ButtonLook::bordered(Size size) {
  ButtonLook l;
  l.fill = SystemColor::controlFill();
  l.text = Qt::white;
  l.fontSize = 13;
  // A radius is set, so these looks are never capsules.
  l.radius = size == Size::large ? 7.0 : 6.0;
  l.padding = size == Size::large ? QMarginsF(14, 6, 14, 6) : QMarginsF(10, 3, 10, 3);
  l.minHeight = size == Size::large ? 30 : 22;
  l.border = QColor::fromRgbF(1, 1, 1, 0.08f);
  return l;
}

ButtonLook ButtonLook::prominent(Size size) {
  ButtonLook l = bordered(size);
  l.fill = SystemColor::accent();
  l.border.reset();
  return l;
}

QSizeF ButtonLook::size(const QString& text) const {
  const QFontMetricsF m(systemFont(fontSize, weight));
  // The text width is rounded up before the horizontal padding is added. For the height, a regular
  // bordered button with a 15.2-point line gives 16 + 3 + 3 = 22, which equals its minimum height.
  const double w = std::ceil(m.horizontalAdvance(text)) + padding.left() + padding.right();
  const double h = std::max(minHeight, std::ceil(m.height()) + padding.top() + padding.bottom());
  return {w, h};
}

void ButtonLook::paint(QPainter& painter, const QRectF& rect, const QString& text, bool pressed, bool enabled) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (!enabled) painter.setOpacity(painter.opacity() * 0.45);
  // With no radius, half the height makes a capsule.
  const double r = radius.value_or(rect.height() / 2);
  // A transparent fill paints nothing; a pressed button's fill is lightened to 125%.
  if (fill.alpha() > 0) {
    QColor f = fill;
    if (pressed) f = f.lighter(125);
    painter.fillPath(roundedRect(rect, r), f);
  }
  if (border) {
    painter.setPen(QPen(*border, 1));
    painter.setBrush(Qt::NoBrush);
    // The rect is inset by half a pixel so the 1-point pen lies fully inside it.
    painter.drawPath(roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), r));
  }
  painter.setFont(systemFont(fontSize, weight));
  QColor t = text;
  // A text-only button shows a press by dimming its text to 60% of its alpha.
  if (pressed && fill.alpha() == 0) t.setAlphaF(t.alphaF() * 0.6f);
  painter.setPen(t);
  // Only the horizontal padding is removed; the text is centred vertically in the full height.
  painter.drawText(rect.marginsRemoved(QMarginsF(padding.left(), 0, padding.right(), 0)),
                   Qt::AlignCenter | Qt::TextSingleLine, text);
  painter.restore();
}

PaintedButton::PaintedButton(const QString& text, const ButtonLook& look, QWidget* parent)
    : QAbstractButton(parent), look_(look) {
  setText(text);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  // The button starts at its hinted size, so it shows correctly even outside a layout.
  resize(sizeHint());
}

void PaintedButton::setLook(const ButtonLook& look) {
  look_ = look;
  // updateGeometry tells any layout that the size hint has changed.
  updateGeometry();
  update();
}

QSize PaintedButton::sizeHint() const {
  const QSizeF s = look_.size(text());
  // Both sides are rounded up, so the text is never clipped.
  return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void PaintedButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  look_.paint(p, QRectF(rect()), text(), isDown(), isEnabled());
}

}  // namespace qo::ui
