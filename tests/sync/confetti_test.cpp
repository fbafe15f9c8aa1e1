/*
 * Checks Confetti against fixed seeds and hand-built pieces: the random ranges of a piece, that
 * equal seeds give equal bursts, the path place() computes, the fade and end time, and that draw()
 * paints only while the burst lasts.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

#include "sync/confetti.h"

namespace qo {
namespace {

// A piece with only the given speeds and place set, size 8 and red; every other field keeps its
// default.
Confetti::Piece piece(double vy, double x = 0.5, double vx = 0) {
  Confetti::Piece p;
  p.x = x;
  p.vx = vx;
  p.vy = vy;
  p.size = 8;
  p.color = Qt::red;
  return p;
}

TEST(Confetti, PiecesComeFromTheirRangesAndTheSeed) {
  QRandomGenerator rng(7);
  const Confetti c = Confetti::make(rng, 10.0);
  ASSERT_EQ(c.pieces.size(), 140);
  EXPECT_EQ(c.start, 10.0);
  int round = 0;
  QRandomGenerator many(11);
  for (int i = 0; i < 5000; ++i) {
    const auto p = Confetti::Piece::random(many);
    ASSERT_GE(p.x, 0.3);
    ASSERT_LE(p.x, 0.7);
    ASSERT_GE(p.vx, -0.55);
    ASSERT_LE(p.vx, 0.55);
    ASSERT_GE(p.vy, -1.25);
    ASSERT_LE(p.vy, -0.55);
    ASSERT_GE(p.spin, -9);
    ASSERT_LE(p.spin, 9);
    ASSERT_GE(p.size, 5);
    ASSERT_LE(p.size, 10);
    ASSERT_TRUE(Confetti::palette().contains(p.color));
    round += p.round;
  }
  // About 30% of random pieces are round, within 0.03 over 5000 draws.
  EXPECT_NEAR(round / 5000.0, 0.3, 0.03);
  EXPECT_EQ(Confetti::palette().size(), 8);

  // Seed 7 again must give the same 140 pieces, place and colour alike.
  QRandomGenerator again(7);
  const Confetti d = Confetti::make(again, 10.0);
  for (int i = 0; i < 140; ++i) {
    EXPECT_EQ(d.pieces[i].x, c.pieces[i].x);
    EXPECT_EQ(d.pieces[i].color, c.pieces[i].color);
  }
}

TEST(Confetti, FliesUpAndFallsBack) {
  const QSizeF canvas(400, 500);
  QRandomGenerator rng(3);
  for (const auto& p : Confetti::make(rng, 0).pieces) {
    const auto at = Confetti::place(p, 0, canvas);
    ASSERT_TRUE(at);
    // At t = 0 every piece sits at 0.55 of the height, inside the middle 0.3 to 0.7 of the width,
    // unturned.
    EXPECT_DOUBLE_EQ(at->centre.y(), 0.55 * 500);
    EXPECT_GE(at->centre.x(), 0.3 * 400);
    EXPECT_LE(at->centre.x(), 0.7 * 400);
    EXPECT_EQ(at->angle, 0);
  }
  // The fastest piece peaks above the top edge after about 1.14 s; the slowest reaches
  // about 0.41 of the height after 0.5 s.
  const double peak = 1.25 / 1.1;
  // Height fraction is 0.55 + vy·t + 0.55·t², peaking at t = −vy/1.1; for vy = −1.25 that is 0.55
  // − 1.4205 + 0.7102 ≈ −0.160.
  EXPECT_NEAR(Confetti::place(piece(-1.25), peak, canvas)->centre.y() / 500, -0.160, 0.001);
  EXPECT_GT(Confetti::place(piece(-1.25), peak - 0.1, canvas)->centre.y(),
            Confetti::place(piece(-1.25), peak, canvas)->centre.y());
  // 0.55 − 0.55·0.5 + 0.55·0.25 = 0.4125.
  EXPECT_NEAR(Confetti::place(piece(-0.55), 0.5, canvas)->centre.y() / 500, 0.4125, 1e-9);
  // Sideways at 0.55 of its speed.
  EXPECT_DOUBLE_EQ(Confetti::place(piece(-1, 0.5, 0.4), 1.0, canvas)->centre.x(), (0.5 + 0.55 * 0.4) * 400);
  // Gone once 20 points below the bottom.
  double t = 0;
  while (Confetti::place(piece(-0.55), t, canvas)) t += 0.001;
  // Steps 1 ms until place() gives nothing, then checks that the last height is about 500 + 20;
  // for vy = −0.55 that is near t ≈ 1.57 s.
  EXPECT_NEAR((0.55 - 0.55 * t + 0.55 * t * t) * 500, 520, 1.0);
}

TEST(Confetti, FadesOutInTheLastSecond) {
  EXPECT_EQ(Confetti::opacity(0), 1);
  EXPECT_EQ(Confetti::opacity(3.5), 1);
  // Full until 3.5 s, half at 4.0 s, and at 4.5 s place() gives nothing.
  EXPECT_DOUBLE_EQ(Confetti::opacity(4.0), 0.5);
  EXPECT_FALSE(Confetti::place(piece(-1), 4.5, {400, 500}));
  // A NaN time places no piece.
  EXPECT_FALSE(Confetti::place(piece(-1), std::nan(""), {400, 500}));
  Confetti c;
  c.start = 100;
  EXPECT_FALSE(c.finished(104.49));
  // finished() turns true at start + 4.5 s, here 104.5.
  EXPECT_TRUE(c.finished(104.5));
}

TEST(Confetti, DrawsOnlyDuringTheBurst) {
  QRandomGenerator rng(5);
  const Confetti c = Confetti::make(rng, 0);
  auto render = [&](double now) {
    QImage img(400, 500, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    c.draw(p, img.size(), now);
    return img;
  };
  auto painted = [](const QImage& img, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 0;
    return n;
  };
  const QImage first = render(0);
  // At t = 0 every piece lies within the 20-point band around 275 = 0.55·500; the rows outside 255
  // to 295 stay empty.
  EXPECT_GT(painted(first, 265, 285), 500);  // all at 0.55 of the height
  EXPECT_EQ(painted(first, 0, 255), 0);
  EXPECT_EQ(painted(first, 295, 500), 0);
  EXPECT_GT(painted(render(1.0), 0, 500), 500);
  EXPECT_EQ(painted(render(4.5), 0, 500), 0);
}

}  // namespace
}  // namespace qo
