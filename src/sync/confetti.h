#pragma once

#include <QColor>
#include <QRectF>
#include <QPointF>
#include <QRandomGenerator>
#include <QSizeF>
#include <QVector>

#include <optional>

class QPainter;

namespace qo {

// A burst of 140 paper pieces for 4.5 s: each starts at 0.55 of the height, flies up at
// its own speed, drifts sideways, spins and falls back. Everything is a function of the
// time since the burst began and of the pieces drawn from a random source.
struct Confetti {
  struct Piece {
    double x = 0;     // start across, a fraction of the width
    double vx = 0;    // widths per second, before the factor 0.55
    double vy = 0;    // heights per second at the start; negative is up
    double spin = 0;  // radians per second
    double size = 0;  // points
    QColor color;
    bool round = false;  // an ellipse instead of a rectangle

    static Piece random(QRandomGenerator& rng);
  };

  // Where a piece is drawn at a moment.
  struct Placement {
    QPointF centre;
    double angle = 0;  // radians
    double opacity = 1;
  };

  static constexpr int kPieces = 140;
  static constexpr double kDuration = 4.5;

  QVector<Piece> pieces;
  double start = 0;  // seconds of the clock the burst is drawn against

  // Pink, yellow, orange, mint, cyan, purple, red, green.
  static const QVector<QColor>& palette();
  static Confetti make(QRandomGenerator& rng, double now);

  // Full until 3.5 s, then down to 0 at 4.5 s.
  static double opacity(double t);
  // None once the piece is 20 points or more below the bottom edge, or after the burst.
  static std::optional<Placement> place(const Piece& piece, double t, QSizeF canvas);
  // The piece's rectangle (or the ellipse's) around its centre, before rotation.
  static QRectF bounds(const Piece& piece);

  bool finished(double now) const { return !(now - start < kDuration); }
  // Draws the burst at clock time `now` into a canvas of `size`.
  void draw(QPainter& painter, QSizeF size, double now) const;
};

}  // namespace qo
