/*
 * Paints the six demo covers as vector art. image makes a transparent canvasSide square, flips it
 * so y runs up from the bottom, and hands it to draw, which runs one style painter by index
 * between save and restore with antialiasing on. The painters place their shapes at fixed
 * coordinates in a 600-unit square; only the backdrop gradients and fills follow the given rect.
 * They share rgb for colours, fillGradient for backdrops and Stroke for pens.
 */
#include "nowplaying/demoart.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace qo::DemoArt {

namespace {

QColor rgb(int r, int g, int b, double alpha = 1.0) {
  QColor c(r, g, b);
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

// A gradient spread evenly over `rect` along `degrees` (0: first colour at the left
// edge, counter-clockwise positive in y-up space), reaching the rectangle's far corners.
void fillGradient(QPainter& p, const QRectF& rect, double degrees, std::initializer_list<QColor> colors) {
  // half is the rectangle's extent along the direction, so both ends lie on lines through the far
  // corners: for a 600 x 600 rect at -90 degrees, dx = 0, dy = -1 and half = 300, and the gradient
  // runs from (300, 600) to (300, 0), top to bottom of the flipped cover.
  const double a = degrees * M_PI / 180.0;
  const double dx = std::cos(a), dy = std::sin(a);
  const double half = (std::abs(rect.width() * dx) + std::abs(rect.height() * dy)) / 2.0;
  const QPointF c = rect.center();
  QLinearGradient g(c - QPointF(dx, dy) * half, c + QPointF(dx, dy) * half);
  const int n = static_cast<int>(colors.size());
  int i = 0;
  // Stops are spaced evenly from 0 to 1; a single colour sits at 0.
  for (const QColor& col : colors) g.setColorAt(n > 1 ? double(i++) / (n - 1) : 0.0, col);
  p.fillRect(rect, g);
}

void fillOval(QPainter& p, const QRectF& r, const QColor& c) {
  QPainterPath path;
  path.addEllipse(r);
  p.fillPath(path, c);
}

// The stroke state of the cover: colour and width apply to every later stroke.
struct Stroke {
  QColor color = Qt::black;
  double width = 1.0;
  QPen pen() const {
    // Flat caps end lines exactly at their points, and miter joins keep corners sharp up to a
    // miter limit of 10.
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10.0);
    return pen;
  }
};

void strokeLine(QPainter& p, const Stroke& s, QPointF a, QPointF b) {
  QPainterPath path(a);
  path.lineTo(b);
  p.strokePath(path, s.pen());
}

void synthwave(QPainter& p, const QRectF& rect) {
  fillGradient(p, rect, -90, {rgb(27, 11, 58), rgb(106, 27, 110), rgb(242, 84, 108)});

  const QRectF sun(150, 220, 300, 300);
  p.save();
  QPainterPath clip;
  clip.addEllipse(sun);
  p.setClipPath(clip);
  fillGradient(p, sun, -90, {rgb(255, 211, 110), rgb(255, 94, 138)});
  for (const QRectF& r : {QRectF(150, 250, 300, 6), QRectF(150, 285, 300, 8), QRectF(150, 315, 300, 10),
                          QRectF(150, 340, 300, 12), QRectF(150, 362, 300, 14)})
    p.fillRect(r, rgb(106, 27, 110));
  p.restore();

  // Painted after the clip is restored, this ground band hides the part of the sun below the
  // horizon at 240.
  p.fillRect(QRectF(0, 0, 600, 240), rgb(21, 10, 46));

  Stroke s{rgb(229, 72, 200, 0.8), 1.0};
  s.width = 2;
  // Thirteen rays run from the vanishing point at (300, 240) to x = -300 through 900 on the bottom
  // edge.
  for (int i = 0; i <= 12; ++i) strokeLine(p, s, {300, 240}, {100.0 * i - 300, 0});
  s.width = 1;
  // Each gap grows by a factor of 1.35, so lines spread toward the bottom: y = 238, 230, 219.2,
  // 204.6 and on until y reaches 0.
  double y = 238, step = 8;
  while (y > 0) {
    strokeLine(p, s, {0, y}, {600, y});
    y -= step;
    step *= 1.35;
  }
}

void garden(QPainter& p, const QRectF& rect) {
  p.fillRect(rect, rgb(15, 42, 29));
  fillOval(p, {80, 330, 300, 300}, rgb(31, 122, 77));
  fillOval(p, {290, 120, 260, 260}, rgb(224, 179, 65));
  fillOval(p, {330, 360, 170, 170}, rgb(47, 163, 107));
  fillOval(p, {120, 90, 150, 150}, rgb(242, 210, 122));
  fillOval(p, {440, 440, 110, 110}, rgb(224, 179, 65));
  const Stroke s{rgb(15, 42, 29), 7};
  // Six stripes in the background colour, each 40 units lower at the right than at the left.
  for (int k = 0; k <= 5; ++k) strokeLine(p, s, {0, 60.0 + 95 * k}, {600, 20.0 + 95 * k});
}

void lightning(QPainter& p, const QRectF& rect) {
  fillGradient(p, rect, -60, {rgb(18, 6, 7), rgb(94, 11, 15)});
  fillOval(p, {60, 60, 480, 480}, rgb(255, 59, 48, 0.25));
  QPainterPath bolt;
  bolt.moveTo(340, 560);
  for (QPointF pt : {QPointF(200, 300), QPointF(300, 300), QPointF(230, 40), QPointF(420, 340), QPointF(310, 340),
                     QPointF(400, 560)})
    bolt.lineTo(pt);
  bolt.closeSubpath();
  p.fillPath(bolt, rgb(255, 226, 77));
  p.strokePath(bolt, Stroke{rgb(255, 255, 255, 0.9), 6}.pen());
}

void rain(QPainter& p, const QRectF& rect) {
  fillGradient(p, rect, -90, {rgb(30, 58, 82), rgb(78, 124, 140), rgb(155, 183, 181)});
  fillOval(p, {360, 380, 140, 140}, rgb(244, 235, 208));
  // This offset oval in the sky colour covers most of the first one, leaving a crescent.
  fillOval(p, {395, 400, 130, 130}, rgb(30, 58, 82, 0.9));

  const Stroke s{rgb(230, 240, 240, 0.55), 2.5};
  // A linear congruential generator with a fixed seed gives the same 70 streaks on every call;
  // each slants 10 left and 34 down.
  std::uint32_t state = 7;  // the same rain every time
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  for (int i = 0; i < 70; ++i) {
    const double x = next() % 600;
    const double y = next() % 600;
    strokeLine(p, s, {x, y}, {x - 10, y - 34});
  }
  p.fillRect(QRectF(0, 0, 600, 90), rgb(22, 41, 58));
}

void sea(QPainter& p, const QRectF& rect) {
  fillGradient(p, rect, -90, {rgb(14, 59, 92), rgb(27, 127, 140), rgb(240, 137, 106)});
  fillOval(p, {190, 300, 220, 220}, rgb(255, 231, 184));
  const double crests[] = {250, 190, 130, 70};
  const QColor fills[] = {rgb(36, 166, 160), rgb(21, 128, 127), rgb(11, 94, 102), rgb(7, 63, 74)};
  for (int band = 0; band < 4; ++band) {
    const double h = crests[band];
    QPainterPath path({0, 0});
    path.lineTo(0, h);
    for (int k = 0; k <= 3; ++k)
      path.cubicTo(150.0 * k + 50, h + 40, 150.0 * k + 100, h - 40, 150.0 * (k + 1), h);
    path.lineTo(600, 0);
    path.closeSubpath();
    p.fillPath(path, fills[band]);
  }
}

void sunburst(QPainter& p, const QRectF& rect) {
  fillGradient(p, rect, -45, {rgb(255, 143, 177), rgb(255, 196, 107)});
  const QColor ray = rgb(255, 255, 255, 0.22);
  for (int j = 0; j <= 11; ++j) {
    // Twelve rays 30 degrees apart, each a triangle 0.24 radians wide and 500 long from the
    // centre.
    const double a = j * M_PI / 6;
    QPainterPath tri({300, 300});
    tri.lineTo(300 + 500 * std::cos(a - 0.12), 300 + 500 * std::sin(a - 0.12));
    tri.lineTo(300 + 500 * std::cos(a + 0.12), 300 + 500 * std::sin(a + 0.12));
    tri.closeSubpath();
    p.fillPath(tri, ray);
  }
  // Starts at the heart's point; with y up, the lobes reaching 470 form its top.
  QPainterPath heart({300, 150});
  heart.cubicTo(230, 220, 140, 300, 160, 380);
  heart.cubicTo(180, 470, 280, 470, 300, 400);
  heart.cubicTo(320, 470, 420, 470, 440, 380);
  heart.cubicTo(460, 300, 370, 220, 300, 150);
  p.fillPath(heart, rgb(232, 50, 110));
  p.strokePath(heart, Stroke{rgb(255, 255, 255, 0.85), 8}.pen());
}

}  // namespace

bool draw(QPainter& painter, int style, const QRectF& rect) {
  void (*const styles[])(QPainter&, const QRectF&) = {synthwave, garden, lightning, rain, sea, sunburst};
  // An unknown style paints nothing and returns false.
  if (style < 0 || style >= 6) return false;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  styles[style](painter, rect);
  painter.restore();
  return true;
}

QImage image(int style) {
  QImage img(canvasSide, canvasSide, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  // Covers are laid out with y upwards from the bottom edge.
  p.translate(0, canvasSide);
  p.scale(1, -1);
  draw(p, style, QRectF(0, 0, canvasSide, canvasSide));
  return img;
}

}  // namespace qo::DemoArt
