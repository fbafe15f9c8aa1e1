#include "ui/symbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>

namespace qo::ui {
namespace {

// Stroke width on the 20-unit grid for a font weight: about 1.6 at regular, 2.2 at bold.
double strokeFor(QFont::Weight weight) {
  const double w = static_cast<double>(weight);  // 100 … 900
  return 1.0 + 1.2 * (w - 100.0) / 600.0;
}

QPainterPath stroked(const QPainterPath& line, double width, Qt::PenCapStyle cap = Qt::RoundCap) {
  QPainterPathStroker s;
  s.setWidth(width);
  s.setCapStyle(cap);
  s.setJoinStyle(Qt::RoundJoin);
  return s.createStroke(line).simplified();
}

QPainterPath united(const QPainterPath& a, const QPainterPath& b) {
  QPainterPath p = a;
  p.addPath(b);
  p.setFillRule(Qt::WindingFill);
  return p.simplified();
}

QPainterPath roundedTriangle(QPointF a, QPointF b, QPointF c, double inset) {
  // A filled triangle with softened corners: the triangle plus a thin stroke of itself.
  QPainterPath tri;
  tri.moveTo(a);
  tri.lineTo(b);
  tri.lineTo(c);
  tri.closeSubpath();
  return united(tri, stroked(tri, inset));
}

QPainterPath playTriangle(double left, double halfHeight, double width) {
  return roundedTriangle({left, -halfHeight}, {left + width, 0}, {left, halfHeight}, 1.4);
}

QPainterPath bubble(double sw, bool filled) {
  QPainterPath body;
  body.addEllipse(QRectF(-9, -8, 18, 14.5));
  QPainterPath tail;
  tail.moveTo(-5.5, 4);
  tail.lineTo(-7.5, 9);
  tail.lineTo(-1, 5.6);
  tail.closeSubpath();
  QPainterPath outline = united(body, tail);
  // Two quote marks inside.
  QPainterPath quotes;
  for (double x : {-3.6, 1.4}) {
    quotes.addEllipse(QPointF(x + 0.8, -1.8), 1.8, 1.8);
    QPainterPath hook;
    hook.moveTo(x + 2.4, -1.6);
    hook.quadTo(x + 2.4, 1.6, x, 2.6);
    quotes.addPath(stroked(hook, 1.3));
  }
  quotes = quotes.simplified();
  if (filled) return outline.subtracted(quotes);
  QPainterPath ring = stroked(outline, sw);
  return united(ring, quotes);
}

QPainterPath repeatArrows(double sw) {
  QPainterPath p;
  // Upper run to the right with an arrow head, lower run to the left with one.
  QPainterPath top;
  top.moveTo(-8, 1);
  top.lineTo(-8, -2);
  top.quadTo(-8, -5, -5, -5);
  top.lineTo(7, -5);
  QPainterPath headTop;
  headTop.moveTo(4, -8);
  headTop.lineTo(7.2, -5);
  headTop.lineTo(4, -2);
  QPainterPath bottom;
  bottom.moveTo(8, -1);
  bottom.lineTo(8, 2);
  bottom.quadTo(8, 5, 5, 5);
  bottom.lineTo(-7, 5);
  QPainterPath headBottom;
  headBottom.moveTo(-4, 2);
  headBottom.lineTo(-7.2, 5);
  headBottom.lineTo(-4, 8);
  p.addPath(top);
  p.addPath(headTop);
  p.addPath(bottom);
  p.addPath(headBottom);
  return stroked(p, sw);
}

QPainterPath build(Symbol symbol, QFont::Weight weight) {
  const double sw = strokeFor(weight);
  switch (symbol) {
    case Symbol::musicNote: {
      QPainterPath head;
      head.addEllipse(QPointF(-3.2, 5.6), 3.6, 3.0);
      QPainterPath stem;
      stem.moveTo(0, 5.5);
      stem.lineTo(0, -8.5);
      QPainterPath flag;
      flag.moveTo(0, -8.5);
      flag.cubicTo(2.5, -6.5, 6, -6.0, 6, -2.5);
      return united(united(head, stroked(stem, sw * 1.05)), stroked(flag, sw * 1.05));
    }
    case Symbol::xmark: {
      QPainterPath x;
      x.moveTo(-6.5, -6.5);
      x.lineTo(6.5, 6.5);
      x.moveTo(6.5, -6.5);
      x.lineTo(-6.5, 6.5);
      return stroked(x, sw * 1.15);
    }
    case Symbol::quoteBubble: return bubble(sw, false);
    case Symbol::quoteBubbleFill: return bubble(sw, true);
    case Symbol::sliderHorizontal3: {
      QPainterPath lines;
      QPainterPath knobs;
      const double ys[] = {-6, 0, 6};
      const double xs[] = {3.5, -3.5, 1.5};
      for (int i = 0; i < 3; ++i) {
        lines.moveTo(-8.5, ys[i]);
        lines.lineTo(8.5, ys[i]);
        knobs.addEllipse(QPointF(xs[i], ys[i]), 2.4, 2.4);
      }
      return united(stroked(lines, sw * 0.85), knobs);
    }
    case Symbol::waveform: {
      QPainterPath bars;
      const double heights[] = {3, 8, 14, 9, 17, 11, 6, 12, 4};
      for (int i = 0; i < 9; ++i) {
        const double x = -8.8 + i * 2.2;
        bars.moveTo(x, -heights[i] / 2);
        bars.lineTo(x, heights[i] / 2);
      }
      return stroked(bars, sw * 0.8);
    }
    case Symbol::repeat_: return repeatArrows(sw);
    case Symbol::repeatCircleFill: {
      QPainterPath disc;
      disc.addEllipse(QPointF(0, 0), 10, 10);
      QPainterPath arrows = repeatArrows(sw * 0.8);
      arrows = QTransform::fromScale(0.62, 0.62).map(arrows);
      return disc.subtracted(arrows);
    }
    case Symbol::backwardFill:
      return united(QTransform::fromScale(-1, 1).map(playTriangle(0.2, 6.5, 9.2)),
                    QTransform::fromScale(-1, 1).map(playTriangle(-9.2, 6.5, 9.2)));
    case Symbol::forwardFill: return united(playTriangle(0.2, 6.5, 9.2), playTriangle(-9.2, 6.5, 9.2));
    case Symbol::playFill: return playTriangle(-5.5, 8.5, 13.5);
    case Symbol::pauseFill: {
      QPainterPath p;
      p.addRoundedRect(QRectF(-7, -8.5, 4.8, 17), 1.4, 1.4);
      p.addRoundedRect(QRectF(2.2, -8.5, 4.8, 17), 1.4, 1.4);
      return p;
    }
    case Symbol::shuffle: {
      QPainterPath p;
      p.moveTo(-9, -5);
      p.lineTo(-5, -5);
      p.cubicTo(0, -5, 0, 5, 5, 5);
      p.lineTo(8, 5);
      p.moveTo(-9, 5);
      p.lineTo(-5, 5);
      p.cubicTo(0, 5, 0, -5, 5, -5);
      p.lineTo(8, -5);
      p.moveTo(5.5, -8);
      p.lineTo(8.5, -5);
      p.lineTo(5.5, -2);
      p.moveTo(5.5, 2);
      p.lineTo(8.5, 5);
      p.lineTo(5.5, 8);
      return stroked(p, sw);
    }
  }
  return {};
}

const QPainterPath& unitPath(Symbol symbol, QFont::Weight weight) {
  static QHash<quint64, QPainterPath> cache;
  const quint64 key = (static_cast<quint64>(symbol) << 16) | static_cast<quint64>(weight);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.insert(key, build(symbol, weight));
  return *it;
}

// A glyph at font size s spans about 0.9 s for these shapes; the grid is 20 units.
double scaleFor(double pointSize) {
  return (std::isfinite(pointSize) && pointSize > 0 ? std::min(pointSize, 4000.0) : 0.0) * 0.9 / 20.0;
}

}  // namespace

std::optional<Symbol> symbolNamed(const QString& name) {
  static const QHash<QString, Symbol> names{
      {QStringLiteral("music.note"), Symbol::musicNote},
      {QStringLiteral("xmark"), Symbol::xmark},
      {QStringLiteral("quote.bubble"), Symbol::quoteBubble},
      {QStringLiteral("quote.bubble.fill"), Symbol::quoteBubbleFill},
      {QStringLiteral("slider.horizontal.3"), Symbol::sliderHorizontal3},
      {QStringLiteral("waveform"), Symbol::waveform},
      {QStringLiteral("repeat"), Symbol::repeat_},
      {QStringLiteral("repeat.circle.fill"), Symbol::repeatCircleFill},
      {QStringLiteral("backward.fill"), Symbol::backwardFill},
      {QStringLiteral("play.fill"), Symbol::playFill},
      {QStringLiteral("pause.fill"), Symbol::pauseFill},
      {QStringLiteral("forward.fill"), Symbol::forwardFill},
      {QStringLiteral("shuffle"), Symbol::shuffle},
  };
  const auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return *it;
}

QPainterPath symbolPath(Symbol symbol, double pointSize, QFont::Weight weight) {
  const double k = scaleFor(pointSize);
  if (k <= 0) return {};
  return QTransform::fromScale(k, k).map(unitPath(symbol, weight));
}

QSizeF symbolSize(Symbol symbol, double pointSize, QFont::Weight weight) {
  const double k = scaleFor(pointSize);
  const QRectF b = unitPath(symbol, weight).boundingRect();
  return {b.width() * k, b.height() * k};
}

void drawSymbol(QPainter& painter, Symbol symbol, QPointF centre, double pointSize, const QColor& color,
                QFont::Weight weight) {
  const double k = scaleFor(pointSize);
  if (k <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(centre);
  painter.scale(k, k);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(unitPath(symbol, weight));
  painter.restore();
}

}  // namespace qo::ui
