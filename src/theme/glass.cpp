/*
 * Paints the app's glass surfaces from the theme settings. GlassSettings reads the theme, widget
 * theming and the glass switch from the defaults. AppGlass turns these, its role and its highlight
 * into a solid fill, an optional tint and an optional highlight. paintAppGlass layers an optional
 * shadow and the solid fill, then either the tint and a lit rim when glass is on, or the highlight
 * when it is off.
 */
#include "theme/glass.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

#include "platform/defaults.h"
#include "platform/platform.h"
#include "ui/paint.h"

namespace qo {
namespace {

QColor withOpacity(QColor c, double opacity) {
  // The colour is converted to an RGB spec before setting alpha, so every result is an RGB colour
  // whatever the input spec.
  c = c.toRgb();
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

}  // namespace

GlassSettings GlassSettings::read(const Defaults& d) {
  GlassSettings s;
  // The fallbacks passed to the readers are the glass theme, widget theming off and the glass
  // effect on.
  s.theme = readEnumSetting(d, keys::theme, AppTheme::glass);
  s.themeWidget = boolSetting(d, keys::themeWidget, false);
  s.glassOn = boolSetting(d, keys::glassEffect, true);
  return s;
}

GlassSettings GlassSettings::current() {
  const auto& d = Platform::current().defaults;
  // Without a defaults store, the default-constructed settings are used.
  return d ? read(*d) : GlassSettings{};
}

ThemeColors AppGlass::colors() const {
  // The settings role, or a widget with theming turned on, takes the chosen theme with the
  // palette; every other case gets the fixed glass colours.
  if (role == GlassRole::settings || settings.themeWidget) return ThemeColors::make(settings.theme, palette);
  return ThemeColors::glass();
}

std::optional<QColor> AppGlass::glassTint() const {
  const ThemeColors c = colors();
  std::optional<QColor> tint;
  if (role == GlassRole::widget && c.glassTint) tint = c.glassTint->toRgb();
  // A highlight replaces any theme tint: the accent at 55% for a widget whose theme has a wash,
  // otherwise white at 20%.
  if (highlighted) {
    if (c.wash && role == GlassRole::widget)
      tint = withOpacity(c.accent, 0.55);
    else
      tint = withOpacity(Qt::white, 0.2);
  }
  return tint;
}

QColor AppGlass::solidFill() const { return colors().solid.toRgb(); }

std::optional<QColor> AppGlass::solidHighlight() const {
  if (!highlighted) return std::nullopt;
  const ThemeColors c = colors();
  // This mirrors glassTint's highlight rule at slightly lower opacities, 45% and 18%, for the
  // solid look.
  if (c.wash && role == GlassRole::widget) return withOpacity(c.accent, 0.45);
  return withOpacity(Qt::white, 0.18);
}

void paintGlassRim(QPainter& p, const QPainterPath& shape) {
  const QRectF b = shape.boundingRect();
  if (b.isEmpty()) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Clipping to the shape keeps only the inner half of the stroke and glow. Plus composition adds
  // light to what lies below rather than covering it.
  p.setClipPath(shape, Qt::IntersectClip);
  p.setCompositionMode(QPainter::CompositionMode_Plus);
  p.setOpacity(p.opacity() * GlassRim::opacity);

  QLinearGradient g(b.topLeft(), b.bottomLeft());
  for (const auto& s : GlassRim::strokeStops) g.setColorAt(s.location, withOpacity(Qt::white, s.opacity));
  QPen pen(QBrush(g), GlassRim::strokeWidth);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  p.strokePath(shape, pen);

  // The glow: the wide stroke blurred, faded out by half height.
  const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  QPainterPathStroker stroker;
  stroker.setWidth(GlassRim::glowWidth);
  const QPainterPath glow = stroker.createStroke(shape);
  ui::Shadow blurred = ui::makeShadow(glow, withOpacity(Qt::white, GlassRim::glowOpacity), GlassRim::glowRadius,
                                      QPointF(0, 0), dpr);
  if (!blurred.image.isNull()) {
    QImage& img = blurred.image;
    // The glow's rows are faded linearly from full at the shape's top to none at its middle. With
    // top 0 and mid 100, row 25 keeps 75%. The max with 1 avoids dividing by zero for a very flat
    // shape.
    const double top = (b.top() - blurred.origin.y()) * dpr;
    const double mid = (b.center().y() - blurred.origin.y()) * dpr;
    for (int y = 0; y < img.height(); ++y) {
      const double f = y <= top ? 1.0 : y >= mid ? 0.0 : 1.0 - (y - top) / std::max(1.0, mid - top);
      QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x) {
        const QRgb px = line[x];
        // Every channel, alpha included, is scaled by the same factor.
        line[x] = qRgba(static_cast<int>(qRed(px) * f), static_cast<int>(qGreen(px) * f),
                        static_cast<int>(qBlue(px) * f), static_cast<int>(qAlpha(px) * f));
      }
    }
    ui::drawShadow(p, blurred);
  }
  p.restore();
}

void paintAppGlass(QPainter& p, const QPainterPath& shape, const AppGlass& glass, bool castShadow) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (castShadow)
    ui::drawShadow(p, shape, withOpacity(Qt::black, AppGlass::shadowOpacity), AppGlass::shadowRadius,
                   QPointF(0, AppGlass::shadowOffsetY));
  p.fillPath(shape, glass.solidFill());
  // With glass off, a highlighted surface gets the solid highlight instead of a tint and rim.
  if (glass.settings.glassOn) {
    if (const auto tint = glass.glassTint()) p.fillPath(shape, *tint);
    paintGlassRim(p, shape);
  } else if (const auto hl = glass.solidHighlight()) {
    p.fillPath(shape, *hl);
  }
  p.restore();
}

}  // namespace qo
