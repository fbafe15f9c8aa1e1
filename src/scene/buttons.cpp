/*
 * ButtonItem turns pointer presses and releases into press feedback on its label through
 * PressScale, a pressChanged hook and, for a release inside, its action; SymbolButton and
 * GlassCircleButton build that label in their constructors and register it with setLabel.
 */
#include "scene/buttons.h"

#include <algorithm>

namespace qo {

void PressScale::apply(ui::SceneItem& label, bool pressed) const {
  label.setScale(scale(pressed), animation());
  label.setOpacity(opacity(pressed), animation());
}

ButtonItem::ButtonItem(double pressAmount) : press_{pressAmount} { setAcceptsPointer(true); }

// A label that is disabled while held is sprung back here, so it does not stay pressed.
void ButtonItem::setEnabled(bool enabled) {
  setAcceptsPointer(enabled);
  if (!enabled && label_) press_.apply(*label_, false);
}

void ButtonItem::pointerPressed(QPointF) {
  if (label_) press_.apply(*label_, true);
  pressChanged(true);
}

// Feedback and pressChanged run on every release; the action runs only when the release lands
// inside.
void ButtonItem::pointerReleased(QPointF, bool inside) {
  if (label_) press_.apply(*label_, false);
  pressChanged(false);
  if (inside && action) action();
}

SymbolButton::SymbolButton(ui::Symbol symbol, double pointSize, QSizeF size, double pressAmount)
    : ButtonItem(pressAmount) {
  setFrame(QRectF(QPointF(0, 0), size), ui::Animation::none());
  symbol_ = add<ui::SymbolItem>(symbol, pointSize, QFont::DemiBold);
  symbol_->setFrame(QRectF(QPointF(0, 0), size), ui::Animation::none());
  setLabel(symbol_);
}

GlassCircleButton::GlassCircleButton(const SceneEnv& env, ui::Symbol icon, bool highlighted,
                                     std::function<void()> act) {
  action = std::move(act);
  const QRectF square(0, 0, kSize, kSize);
  setFrame(square, ui::Animation::none());
  glass_ = add<GlassItem>(env, GlassRole::widget);
  glass_->setFrame(square, ui::Animation::none());
  // A radius of half the side turns the square glass into a circle.
  glass_->setCornerRadius(kSize / 2);
  glass_->setInteractive(true);
  glass_->setHighlighted(highlighted);
  symbol_ = add<ui::SymbolItem>(icon, kSymbolSize, QFont::DemiBold);
  symbol_->setFrame(square, ui::Animation::none());
  setLabel(symbol_);
}

// The hit test is the circle inscribed in the bounds: for a 42 × 42 frame r = 21, so the corner
// (0, 0) lies 29.7 from the centre and misses.
bool GlassCircleButton::containsPoint(QPointF local) const {
  const QPointF d = local - bounds().center();
  const double r = std::min(bounds().width(), bounds().height()) / 2;
  return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void GlassCircleButton::setIcon(ui::Symbol icon) { symbol_->setSymbol(icon, true); }

}  // namespace qo
