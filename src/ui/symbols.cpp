/*
 * Builds vector symbols as filled outlines on a 20-unit grid centred on the origin, made from
 * stroked lines and shapes joined by path boolean operations. Each shape is built once for each
 * symbol, weight and layer, then kept in a static hash by `unitPath`. The public functions scale
 * that unit path by `scaleFor(pointSize)` to return it, measure it or fill it with a painter. A
 * symbol can have a second layer, which `drawSymbol` fills in its own colour.
 */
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
  // For a weight of 400 the width is 1 + 1.2 × 300 / 600 = 1.6. For 700 it is 2.2.
  const double w = static_cast<double>(weight);  // 100 … 900
  return 1.0 + 1.2 * (w - 100.0) / 600.0;
}

QPainterPath stroked(const QPainterPath& line, double width, Qt::PenCapStyle cap = Qt::RoundCap) {
  QPainterPathStroker s;
  s.setWidth(width);
  s.setCapStyle(cap);
  s.setJoinStyle(Qt::RoundJoin);
  // `simplified()` merges the stroker's overlapping pieces into one outline, so later unions and
  // subtractions act on plain shapes.
  return s.createStroke(line).simplified();
}

QPainterPath united(const QPainterPath& a, const QPainterPath& b) {
  QPainterPath p = a;
  p.addPath(b);
  // A new path fills with the odd-even rule, where the overlap of `a` and `b` would leave a hole.
  // Winding fills the overlap, and `simplified()` then merges the two into one outline.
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
  // A stroke 1.4 wide with round joins grows the triangle by 0.7 on each side and rounds its
  // corners.
  return united(tri, stroked(tri, inset));
}

QPainterPath playTriangle(double left, double halfHeight, double width) {
  // Points right: the base is at x = `left` from -halfHeight to +halfHeight, and the apex is at
  // `left + width` on the axis.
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
  // Filled: the quote marks are cut out of the solid body. Outline: the body is stroked at `sw`
  // and the quote marks are added solid.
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
  // All four open runs are stroked in one call, so arrow heads and runs get the same width and
  // round ends.
  return stroked(p, sw);
}

// Returns the unscaled outline of a symbol. Stroke widths scale with the weight through `sw`.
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
      // The knobs stay solid discs laid over the thinner stroked lines.
      return united(stroked(lines, sw * 0.85), knobs);
    }
    case Symbol::waveform: {
      QPainterPath bars;
      const double heights[] = {3, 8, 14, 9, 17, 11, 6, 12, 4};
      for (int i = 0; i < 9; ++i) {
        // Nine bars step 2.2 apart from x = -8.8 to 8.8, each centred on y = 0 at its own height.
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
      // Shrinking the arrows to 0.62 keeps them inside the radius-10 disc, where they are cut out
      // as holes.
      arrows = QTransform::fromScale(0.62, 0.62).map(arrows);
      return disc.subtracted(arrows);
    }
    case Symbol::backwardFill:
      // Scaling x by -1 mirrors the two forward triangles to point left.
      return united(QTransform::fromScale(-1, 1).map(playTriangle(0.2, 6.5, 9.2)),
                    QTransform::fromScale(-1, 1).map(playTriangle(-9.2, 6.5, 9.2)));
    // Two triangles 9.2 wide: one runs from -9.2 to its apex at 0, the other from 0.2 to 9.4,
    // leaving a 0.2 gap.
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
    case Symbol::lightbulbFill: {
      // A round bulb narrowing into a neck, then two bands of the base.
      QPainterPath bulb;
      bulb.moveTo(-3.4, 3.2);
      bulb.cubicTo(-3.4, 0.8, -7.2, -0.8, -7.2, -4.6);
      bulb.cubicTo(-7.2, -8.6, -4.0, -10.0, 0, -10.0);
      bulb.cubicTo(4.0, -10.0, 7.2, -8.6, 7.2, -4.6);
      bulb.cubicTo(7.2, -0.8, 3.4, 0.8, 3.4, 3.2);
      bulb.closeSubpath();
      QPainterPath base;
      base.addRoundedRect(QRectF(-3.4, 4.6, 6.8, 1.9), 0.9, 0.9);
      base.addRoundedRect(QRectF(-2.6, 7.4, 5.2, 1.9), 0.9, 0.9);
      return united(bulb, base);
    }
    case Symbol::checkmarkCircleFill: {
      QPainterPath disc;
      disc.addEllipse(QPointF(0, 0), 10, 10);
      QPainterPath tick;
      tick.moveTo(-4.6, 0.4);
      tick.lineTo(-1.4, 3.8);
      tick.lineTo(4.8, -3.8);
      return disc.subtracted(stroked(tick, sw * 1.25));
    }
    case Symbol::heartFill: {
      QPainterPath h;
      h.moveTo(0, 8.5);
      h.cubicTo(-4, 5.5, -9.5, 1.5, -9.5, -3.2);
      h.cubicTo(-9.5, -6.6, -7.0, -8.8, -4.6, -8.8);
      h.cubicTo(-2.6, -8.8, -0.9, -7.7, 0, -5.9);
      h.cubicTo(0.9, -7.7, 2.6, -8.8, 4.6, -8.8);
      h.cubicTo(7.0, -8.8, 9.5, -6.6, 9.5, -3.2);
      h.cubicTo(9.5, 1.5, 4, 5.5, 0, 8.5);
      h.closeSubpath();
      return h;
    }
    case Symbol::partyPopperFill: {
      // The cone, its wide end up and to the right, its tip at the lower left.
      QPainterPath cone;
      cone.moveTo(-9.2, 9.2);
      cone.lineTo(-4.8, -3.6);
      cone.cubicTo(-2.0, -1.2, 1.2, 2.0, 3.6, 4.8);
      cone.closeSubpath();
      // A 1.0-wide stroke of the cone, joined to it, softens its corners.
      return united(cone, stroked(cone, 1.0));
    }
    case Symbol::textBadgeCheckmark: {
      QPainterPath lines;
      lines.moveTo(-9, -6);
      lines.lineTo(3, -6);
      lines.moveTo(-9, -1);
      lines.lineTo(1, -1);
      lines.moveTo(-9, 4);
      lines.lineTo(-3, 4);
      QPainterPath badge;
      badge.addEllipse(QPointF(5, 4.5), 5.5, 5.5);
      QPainterPath tick;
      tick.moveTo(2.6, 4.6);
      tick.lineTo(4.4, 6.6);
      tick.lineTo(7.6, 2.4);
      return united(stroked(lines, sw), badge).subtracted(stroked(tick, sw * 0.9));
    }
    case Symbol::switch2: {
      // Two switches: the upper one off (hollow knob on the left), the lower one on.
      QPainterPath tracks;
      tracks.moveTo(-1.5, -4.5);
      tracks.lineTo(8.5, -4.5);
      tracks.moveTo(-8.5, 4.5);
      tracks.lineTo(1.5, 4.5);
      QPainterPath knobOff;
      knobOff.addEllipse(QPointF(-5, -4.5), 3.2, 3.2);
      QPainterPath knobOn;
      knobOn.addEllipse(QPointF(5, 4.5), 3.6, 3.6);
      return united(united(stroked(tracks, sw), stroked(knobOff, sw)), knobOn);
    }
    case Symbol::paintbrush: {
      QPainterPath handle;
      handle.moveTo(8.5, -8.5);
      handle.lineTo(1.2, -1.2);
      QPainterPath tip;
      tip.moveTo(2.2, 0.2);
      tip.cubicTo(1.5, 3.5, -2.0, 4.0, -3.0, 4.5);
      tip.cubicTo(-4.5, 5.5, -5.0, 8.5, -8.8, 8.8);
      tip.cubicTo(-8.5, 5.0, -5.5, 4.5, -4.5, 3.0);
      tip.cubicTo(-4.0, 2.0, -3.5, -1.5, -0.2, -2.2);
      tip.closeSubpath();
      return united(stroked(handle, sw * 1.35), united(tip, stroked(tip, 0.6)));
    }
    case Symbol::photo: {
      QPainterPath frame;
      frame.addRoundedRect(QRectF(-9, -7, 18, 14), 2.6, 2.6);
      QPainterPath inside;
      inside.addRoundedRect(QRectF(-9, -7, 18, 14), 2.6, 2.6);
      QPainterPath hills;
      hills.moveTo(-9, 7);
      hills.lineTo(-9, 4.5);
      hills.lineTo(-3.5, -0.5);
      hills.lineTo(1.2, 3.8);
      hills.lineTo(3.8, 1.6);
      hills.lineTo(9, 6.0);
      hills.lineTo(9, 7);
      hills.closeSubpath();
      QPainterPath sun;
      sun.addEllipse(QPointF(3.8, -2.8), 1.8, 1.8);
      // The hills are clipped to the frame's rounded rectangle, so they follow its corners, before
      // the stroked frame and the sun are added.
      return united(united(stroked(frame, sw), hills.intersected(inside)), sun);
    }
    case Symbol::lock: {
      QPainterPath body;
      body.addRoundedRect(QRectF(-7, -1.5, 14, 10.5), 2.2, 2.2);
      QPainterPath shackle;
      shackle.moveTo(-4.2, -1.5);
      shackle.lineTo(-4.2, -4.2);
      shackle.arcTo(QRectF(-4.2, -8.6, 8.4, 8.4), 180, -180);
      shackle.lineTo(4.2, -1.5);
      // Flat caps end the shackle square at y = -1.5, where it meets the top of the body.
      return united(body, stroked(shackle, sw * 1.1, Qt::FlatCap));
    }
    case Symbol::menubarDockRectangle: {
      QPainterPath frame;
      frame.addRoundedRect(QRectF(-9.5, -7.5, 19, 15), 2.6, 2.6);
      QPainterPath bar;
      bar.moveTo(-9.5, -3.8);
      bar.lineTo(9.5, -3.8);
      QPainterPath dock;
      dock.addRoundedRect(QRectF(-5, 2.6, 10, 2.4), 1.2, 1.2);
      return united(united(stroked(frame, sw), stroked(bar, sw * 0.8, Qt::FlatCap)), dock);
    }
    case Symbol::leaf: {
      QPainterPath blade;
      blade.moveTo(-6.5, 6.5);
      blade.cubicTo(-9.5, -2.0, -3.0, -8.5, 8.5, -8.5);
      blade.cubicTo(8.5, 3.0, 2.0, 9.5, -6.5, 6.5);
      blade.closeSubpath();
      QPainterPath vein;
      vein.moveTo(-5.0, 5.0);
      vein.quadTo(0.5, -0.5, 4.5, -4.5);
      QPainterPath stem;
      stem.moveTo(-9, 9);
      stem.lineTo(-5.0, 5.0);
      // The vein is cut out of the blade before the stem is added, so the stem stays solid.
      return blade.subtracted(stroked(vein, sw * 0.6)).united(stroked(stem, sw));
    }
    case Symbol::checkmarkShield: {
      QPainterPath shield;
      shield.moveTo(0, -9.2);
      shield.cubicTo(3.0, -7.6, 5.6, -7.0, 8.2, -6.8);
      shield.cubicTo(8.4, 1.0, 5.4, 6.4, 0, 9.2);
      shield.cubicTo(-5.4, 6.4, -8.4, 1.0, -8.2, -6.8);
      shield.cubicTo(-5.6, -7.0, -3.0, -7.6, 0, -9.2);
      shield.closeSubpath();
      QPainterPath tick;
      tick.moveTo(-3.6, 0.2);
      tick.lineTo(-0.9, 3.0);
      tick.lineTo(4.0, -2.8);
      return united(stroked(shield, sw), stroked(tick, sw * 1.05));
    }
    case Symbol::infoCircle: {
      QPainterPath ring;
      ring.addEllipse(QPointF(0, 0), 9, 9);
      QPainterPath dot;
      dot.addEllipse(QPointF(0, -4.3), 1.35, 1.35);
      QPainterPath stem;
      stem.moveTo(-1.6, -0.8);
      stem.lineTo(0, -0.8);
      stem.lineTo(0, 4.6);
      stem.moveTo(-2, 4.6);
      stem.lineTo(2, 4.6);
      return united(united(stroked(ring, sw), dot), stroked(stem, sw * 0.95));
    }
    case Symbol::sparkles: {
      auto star = [](double cx, double cy, double r) {
        // Four points joined by curves drawn in towards the centre.
        QPainterPath s;
        // `k` sets how far each curve pulls in toward the centre: the smaller it is, the thinner
        // the star's arms.
        const double k = 0.18 * r;
        s.moveTo(cx, cy - r);
        s.quadTo(cx + k, cy - k, cx + r, cy);
        s.quadTo(cx + k, cy + k, cx, cy + r);
        s.quadTo(cx - k, cy + k, cx - r, cy);
        s.quadTo(cx - k, cy - k, cx, cy - r);
        s.closeSubpath();
        return s;
      };
      return united(united(star(-2.2, 1.8, 7.4), star(5.8, -5.4, 3.6)), star(6.4, 5.6, 2.4));
    }
    case Symbol::link: {
      // Two chain links, joined at an angle of 45 degrees.
      QPainterPath links;
      links.addRoundedRect(QRectF(-10, -3.2, 11.5, 6.4), 3.2, 3.2);
      links.addRoundedRect(QRectF(-1.5, -3.2, 11.5, 6.4), 3.2, 3.2);
      QTransform turn;
      turn.rotate(-45);
      QPainterPath ring = stroked(links, sw * 0.95);
      // The two links are laid out level and then turned 45 degrees as a whole.
      return turn.map(ring);
    }
    case Symbol::arrowUpRight: {
      QPainterPath p;
      p.moveTo(-6, 6);
      p.lineTo(6, -6);
      p.moveTo(-2.5, -6);
      p.lineTo(6, -6);
      p.lineTo(6, 2.5);
      return stroked(p, sw * 1.05);
    }
  }
  // A `Symbol` value with no case above gets an empty path.
  return {};
}

// The second layer of the symbols that have one.
QPainterPath buildSecondary(Symbol symbol, QFont::Weight weight) {
  const double sw = strokeFor(weight);
  // Only the party popper has a second layer. Every other symbol gets an empty path, which
  // `drawSymbol` skips.
  if (symbol != Symbol::partyPopperFill) return {};
  // Streamers and dots flying out of the cone's mouth.
  QPainterPath streamers;
  streamers.moveTo(-1.0, -4.0);
  streamers.cubicTo(-2.6, -6.6, 0.6, -7.4, -0.8, -10.0);
  streamers.moveTo(4.0, 1.0);
  streamers.cubicTo(6.6, -0.6, 7.4, 2.6, 10.0, 1.2);
  QPainterPath dots;
  dots.addEllipse(QPointF(3.6, -7.6), 1.5, 1.5);
  dots.addEllipse(QPointF(7.8, -3.6), 1.5, 1.5);
  dots.addEllipse(QPointF(8.4, -9.0), 1.2, 1.2);
  dots.addEllipse(QPointF(2.2, -2.2), 1.2, 1.2);
  return united(stroked(streamers, sw), dots);
}

const QPainterPath& unitPath(Symbol symbol, QFont::Weight weight, bool secondary = false) {
  static QHash<quint64, QPainterPath> cache;
  // The weight fills the low 16 bits, bit 16 marks the second layer, and the symbol sits above
  // them. For example, weight 600 on the second layer of symbol 3 gives (3 << 17) | 65536 | 600.
  const quint64 key = (static_cast<quint64>(symbol) << 17) | (static_cast<quint64>(secondary) << 16) |
                      static_cast<quint64>(weight);
  auto it = cache.find(key);
  // The first request for a key builds the path. Later ones return the stored entry.
  if (it == cache.end()) it = cache.insert(key, secondary ? buildSecondary(symbol, weight) : build(symbol, weight));
  return *it;
}

// A glyph at font size s spans about 0.9 s for these shapes; the grid is 20 units.
double scaleFor(double pointSize) {
  // Sizes above 4000 are capped, and non-finite or non-positive sizes give 0. At 20 pt, k = 0.9,
  // so the 20-unit grid spans 18 px. At 40 pt it spans 36 px.
  return (std::isfinite(pointSize) && pointSize > 0 ? std::min(pointSize, 4000.0) : 0.0) * 0.9 / 20.0;
}

}  // namespace

// Maps a dotted name to its symbol. A name not in the table returns no value.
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
      {QStringLiteral("lightbulb.fill"), Symbol::lightbulbFill},
      {QStringLiteral("checkmark.circle.fill"), Symbol::checkmarkCircleFill},
      {QStringLiteral("heart.fill"), Symbol::heartFill},
      {QStringLiteral("party.popper.fill"), Symbol::partyPopperFill},
      {QStringLiteral("text.badge.checkmark"), Symbol::textBadgeCheckmark},
      {QStringLiteral("switch.2"), Symbol::switch2},
      {QStringLiteral("paintbrush"), Symbol::paintbrush},
      {QStringLiteral("photo"), Symbol::photo},
      {QStringLiteral("lock"), Symbol::lock},
      {QStringLiteral("menubar.dock.rectangle"), Symbol::menubarDockRectangle},
      {QStringLiteral("leaf"), Symbol::leaf},
      {QStringLiteral("checkmark.shield"), Symbol::checkmarkShield},
      {QStringLiteral("info.circle"), Symbol::infoCircle},
      {QStringLiteral("sparkles"), Symbol::sparkles},
      {QStringLiteral("link"), Symbol::link},
      {QStringLiteral("arrow.up.right"), Symbol::arrowUpRight},
  };
  const auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return *it;
}

QPainterPath symbolPath(Symbol symbol, double pointSize, QFont::Weight weight) {
  const double k = scaleFor(pointSize);
  // A size that scales to 0 gives an empty path rather than one collapsed to a point.
  if (k <= 0) return {};
  return QTransform::fromScale(k, k).map(unitPath(symbol, weight));
}

QPainterPath symbolSecondaryPath(Symbol symbol, double pointSize, QFont::Weight weight) {
  const double k = scaleFor(pointSize);
  if (k <= 0) return {};
  return QTransform::fromScale(k, k).map(unitPath(symbol, weight, true));
}

QSizeF symbolSize(Symbol symbol, double pointSize, QFont::Weight weight) {
  const double k = scaleFor(pointSize);
  // Measures both layers together, so the popper's streamers fit in the size. An invalid size
  // gives 0 × 0.
  const QRectF b = unitPath(symbol, weight).boundingRect() | unitPath(symbol, weight, true).boundingRect();
  return {b.width() * k, b.height() * k};
}

void drawSymbol(QPainter& painter, Symbol symbol, QPointF centre, double pointSize, const QColor& color,
                QFont::Weight weight, std::optional<QColor> secondary) {
  const double k = scaleFor(pointSize);
  if (k <= 0) return;
  // `save()` and `restore()` keep the transform, brush, pen and hints from leaking into the
  // caller's painting.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(centre);
  painter.scale(k, k);
  // The shapes are already outlines, so they are filled only, never stroked.
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(unitPath(symbol, weight));
  const QPainterPath& second = unitPath(symbol, weight, true);
  if (!second.isEmpty()) {
    // The second layer uses `secondary` when it is given, else the main colour.
    painter.setBrush(secondary.value_or(color));
    painter.drawPath(second);
  }
  painter.restore();
}

}  // namespace qo::ui
