/*
 * Builds and paints a short confetti burst. make seeds kPieces pieces with random launch position,
 * velocity, spin, size, colour and shape. place turns a piece and the elapsed time into a canvas
 * position, angle and opacity, hiding it once time runs out or it falls off the bottom. draw
 * paints every visible piece with one fading opacity and gives the painter back its transform,
 * opacity and antialiasing.
 */
#include "sync/confetti.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/systemcolors.h"

namespace qo {

namespace {

// Maps generateDouble's [0, 1) onto [lo, hi).
double uniform(QRandomGenerator& rng, double lo, double hi) { return lo + (hi - lo) * rng.generateDouble(); }

}  // namespace

const QVector<QColor>& Confetti::palette() {
  namespace C = ui::SystemColor;
  static const QVector<QColor> colors{C::pink(), C::yellow(), C::orange(), C::mint(),
                                      C::cyan(), C::purple(), C::red(),    C::green()};
  return colors;
}

Confetti::Piece Confetti::Piece::random(QRandomGenerator& rng) {
  Piece p;
  // Pieces start in the middle 40% of the width and always launch upwards, since vy is negative.
  p.x = uniform(rng, 0.3, 0.7);
  p.vx = uniform(rng, -0.55, 0.55);
  p.vy = uniform(rng, -1.25, -0.55);
  p.spin = uniform(rng, -9, 9);
  p.size = uniform(rng, 5, 10);
  p.color = palette()[int(rng.bounded(quint32(palette().size())))];
  // About 30% of pieces are round.
  p.round = rng.generateDouble() < 0.3;
  return p;
}

Confetti Confetti::make(QRandomGenerator& rng, double now) {
  Confetti c;
  c.start = now;
  c.pieces.reserve(kPieces);
  for (int i = 0; i < kPieces; ++i) c.pieces.append(Piece::random(rng));
  return c;
}

// Fully opaque until one second before kDuration, then fading linearly; with 0.4 s left the
// opacity is 0.4.
double Confetti::opacity(double t) { return std::min(1.0, std::max(0.0, kDuration - t)); }

std::optional<Confetti::Placement> Confetti::place(const Piece& piece, double t, QSizeF canvas) {
  if (!(t < kDuration)) return std::nullopt;
  const double w = canvas.width(), h = canvas.height();
  // In canvas heights: start at 0.55, move by vy·t and fall back with 0.55·t²; vy −1 at t = 1
  // gives 0.55 − 1 + 0.55 = 0.10 of the height.
  const double y = (0.55 + piece.vy * t + 0.55 * t * t) * h;
  // A piece more than 20 px below the bottom edge is no longer drawn.
  if (!(y < h + 20)) return std::nullopt;
  // Horizontal drift runs at 0.55 of vx; x = 0.5 with vx 0.4 at t = 1 sits at 0.72 of the width.
  const double x = (piece.x + 0.55 * piece.vx * t) * w;
  return Placement{{x, y}, piece.spin * t, opacity(t)};
}

QRectF Confetti::bounds(const Piece& piece) {
  const double s = piece.size;
  // Rectangles are s by s/2 and centred on the origin, so they spin about their middle; round
  // pieces are s by s circles sharing the same top edge.
  return {-s / 2, -s / 4, s, piece.round ? s : s / 2};
}

void Confetti::draw(QPainter& painter, QSizeF size, double now) const {
  const double t = now - start;
  if (!(t < kDuration)) return;
  // No state pushed per piece: each one sets its own transform from the base.
  const QTransform base = painter.transform();
  const double baseOpacity = painter.opacity();
  const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // One opacity for the whole burst, multiplied into whatever the caller had set.
  painter.setOpacity(baseOpacity * opacity(t));
  for (const Piece& piece : pieces) {
    const auto at = place(piece, t, size);
    if (!at) continue;
    QTransform m = base;
    m.translate(at->centre.x(), at->centre.y());
    m.rotateRadians(at->angle);
    painter.setTransform(m);
    painter.setBrush(piece.color);
    if (piece.round)
      painter.drawEllipse(bounds(piece));
    else
      painter.drawRect(bounds(piece));
  }
  // Puts back the caller's transform, opacity and antialiasing hint.
  painter.setTransform(base);
  painter.setOpacity(baseOpacity);
  painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

}  // namespace qo
