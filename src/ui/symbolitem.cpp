/*
 * Draws one symbol through a cached square texture and plays two effects on it.
 * `ensureSymbolTexture` paints the symbol opaque into a `PaintedTexture` only when its key
 * changes, and `drawCentred` places that texture on a point at some scale. `SymbolItem` keeps two
 * texture slots and flips `current_` on each symbol change, so the outgoing symbol keeps its
 * texture while it fades out. `advance` moves the replace value and the bounce clock on each
 * frame, and `paint` reads both to set the opacity and scale of each texture.
 */
#include "ui/symbolitem.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/frameclock.h"
#include "ui/glpainter.h"

namespace qo::ui {

void ensureSymbolTexture(const GlPainter& painter, PaintedTexture& texture, Symbol symbol, double pointSize,
                         QFont::Weight weight, const QColor& color) {
  // Non-finite, zero or negative sizes clear the texture's content instead of painting a symbol at
  // a size with no scale.
  if (!std::isfinite(pointSize) || pointSize <= 0) {
    texture.invalidate();
    return;
  }
  const QSizeF s = symbolSize(symbol, pointSize, weight);
  // The square fits the larger side plus a 4 px margin, rounded up: a 17.3 × 15 symbol gets a 22 ×
  // 22 texture.
  const double side = std::ceil(std::max(s.width(), s.height()) + 4);
  const QColor c = color.toRgb();
  // `rgb()` and the `QColor` built from the red, green and blue parts both leave alpha out, so a
  // change of dimming alone never repaints; `paint` applies alpha as opacity.
  const quint64 key = contentKey({static_cast<double>(symbol), pointSize, static_cast<double>(weight),
                                  static_cast<double>(c.rgb())});
  texture.ensure(painter, key, QSizeF(side, side), [=](QPainter& p) {
    drawSymbol(p, symbol, QPointF(side / 2, side / 2), pointSize, QColor(c.red(), c.green(), c.blue()), weight);
  });
}

void drawCentred(GlPainter& painter, PaintedTexture& texture, QPointF centre, double scale) {
  // A scale that is zero, negative or NaN fails `scale > 0` and draws nothing.
  if (texture.isEmpty() || !(scale > 0)) return;
  const QSizeF s = texture.size() * scale;
  painter.drawTexture(texture.texture(), QRectF(centre.x() - s.width() / 2, centre.y() - s.height() / 2, s.width(),
                                                s.height()));
}

SymbolItem::SymbolItem(Symbol symbol, double pointSize, QFont::Weight weight, const QColor& color)
    : symbol_(symbol), previous_(symbol), pointSize_(pointSize), weight_(weight), color_(color.toRgb()) {}

void SymbolItem::setSymbol(Symbol symbol, bool replace) {
  if (symbol == symbol_) return;
  previous_ = symbol_;
  symbol_ = symbol;
  // Flips between slots 0 and 1, so the previous symbol's texture stays in the other slot for the
  // fade.
  current_ ^= 1;
  const double now = FrameClock::shared().now();
  if (replace) {
    // The value is set to 0 first and then sent toward 1 with the spring, so each replace starts
    // from zero even when one is already running.
    replace_.set(0.0, Animation::none(), now);
    replace_.set(1.0, replaceAnimation(), now);
    animationStarted();
  } else {
    // With no effect the value is set to 1 at once, so `paint` takes its plain branch.
    replace_.set(1.0, Animation::none(), now);
  }
  update();
}

void SymbolItem::setPointSize(double pointSize) {
  if (pointSize == pointSize_) return;
  pointSize_ = pointSize;
  update();
}

void SymbolItem::setColor(const QColor& color) {
  const QColor c = color.toRgb();
  if (c == color_) return;
  color_ = c;
  update();
}

void SymbolItem::bounce() {
  ++bounces_;
  bounceStart_ = FrameClock::shared().now();
  bounceNow_ = bounceStart_;
  animationStarted();
  update();
}

double SymbolItem::bounceScale(double t) {
  // NaN, negative times and times at or past the duration all give scale 1.
  if (!(t >= 0) || t >= kBounceDuration) return 1;
  constexpr double rise = 0.15, height = 0.2;
  // A quarter sine rises to 1.2 at 0.15 s. After that a cosine with a 0.4 s period decays with a
  // 0.07 s time constant: at t = 0.5, u = 0.35, the scale is about 1 + 0.2 × 0.0067 × 0.71 ≈
  // 1.001.
  if (t < rise) return 1 + height * std::sin(M_PI / 2 * t / rise);
  const double u = t - rise;
  return 1 + height * std::exp(-u / 0.07) * std::cos(2 * M_PI * u / 0.4);
}

bool SymbolItem::advance(double now) {
  bool moving = SceneItem::advance(now);
  moving |= replace_.advance(now);
  // A `bounceStart_` of -1 means no bounce is running. The frame time is stored for `paint`, and
  // the start resets to -1 once the duration has passed, so later frames draw at scale 1.
  if (bounceStart_ >= 0) {
    bounceNow_ = now;
    if (now - bounceStart_ < kBounceDuration)
      moving = true;
    else
      bounceStart_ = -1;
  }
  return moving;
}

void SymbolItem::paint(GlPainter& p) {
  const QPointF centre = bounds().center();
  const double o = p.opacity();
  const double dim = color_.alphaF();
  const double bounce = bounceStart_ >= 0 ? bounceScale(bounceNow_ - bounceStart_) : 1.0;
  const double q = replace_.value();
  // The spring can pass 1 and still be moving, so the fade stays on while it animates, not only
  // while q is below 1.
  const bool replacing = q < 0.999 || replace_.isAnimating();

  ensureSymbolTexture(p, textures_[current_], symbol_, pointSize_, weight_, color_);
  if (replacing) {
    PaintedTexture& old = textures_[current_ ^ 1];
    ensureSymbolTexture(p, old, previous_, pointSize_, weight_, color_);
    // The old symbol fades out by q = 0.5 and shrinks toward half size. The new one fades in
    // between q = 0.2 and 0.7 and grows from 0.6 to 1. At q = 0.35, the old one has opacity 0.3
    // and scale 0.825, and the new one has opacity 0.3 and scale 0.74.
    p.setOpacity(o * dim * std::clamp(1 - 2 * q, 0.0, 1.0));
    drawCentred(p, old, centre, std::max(0.0, 1 - 0.5 * q));
    p.setOpacity(o * dim * std::clamp((q - 0.2) / 0.5, 0.0, 1.0));
    drawCentred(p, textures_[current_], centre, std::max(0.0, 0.6 + 0.4 * q) * bounce);
  } else {
    p.setOpacity(o * dim);
    drawCentred(p, textures_[current_], centre, bounce);
  }
  // Restores the painter's opacity for whatever is painted after this item.
  p.setOpacity(o);
}

}  // namespace qo::ui
