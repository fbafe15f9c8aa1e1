/*
 * Tests the 2-D painting helpers: the alpha blur, shadows built from it, rounded-rectangle paths
 * with bad input, digit widths that don't depend on the digits shown, and symbol outlines. The
 * blur is measured by the weighted spread of one row. Shadows are judged by where their image
 * starts and how strong it is at chosen points. Symbols are judged by bounding boxes and by total
 * inked alpha.
 */
#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

#include "ui/paint.h"
#include "ui/symbols.h"

namespace qo::ui {
namespace {

// Mean and variance of one row of an alpha image, weighted by alpha.
std::pair<double, double> rowMoments(const QImage& img, int y) {
  // sum is the total alpha in the row, and mean becomes its alpha-weighted x.
  double sum = 0, mean = 0, var = 0;
  const uchar* line = img.constScanLine(y);
  for (int x = 0; x < img.width(); ++x) sum += line[x], mean += x * line[x];
  mean /= sum;
  for (int x = 0; x < img.width(); ++x) var += (x - mean) * (x - mean) * line[x];
  return {mean, var / sum};
}

TEST(Paint, BlurAlphaIsAGaussianOfTheGivenSigma) {
  for (double sigma : {2.0, 6.0, 12.0}) {
    // A vertical line: rows far from the top and bottom see a 1-D Gaussian.
    QImage img(201, 201, QImage::Format_Alpha8);
    img.fill(0);
    // Column 100 is fully opaque in every row, so away from the ends the blur only spreads
    // sideways.
    for (int y = 0; y < 201; ++y) img.scanLine(y)[100] = 255;
    blurAlpha(img, sigma);
    const auto [mean, var] = rowMoments(img, 100);
    // The line sits at x = 100, and a symmetric blur keeps it there.
    EXPECT_NEAR(mean, 100, 0.01);
    // Three equal boxes: the variance lands within one box step of σ².
    EXPECT_NEAR(std::sqrt(var), sigma, 0.6) << sigma;
  }
}

TEST(Paint, ShadowRadiusIsTwiceSigmaAndFollowsTheOffset) {
  const QPainterPath shape = roundedRect(QRectF(50, 50, 100, 100), 10);
  const Shadow s = makeShadow(shape, QColor(0, 0, 0, 255), 16, QPointF(0, 6), 1.0);
  ASSERT_FALSE(s.image.isNull());
  // The blur reaches 3σ = 24 beyond the shape, plus a pixel.
  EXPECT_NEAR(s.origin.x(), 50 - 25, 0.01);
  EXPECT_NEAR(s.origin.y(), 50 - 25 + 6, 0.01);
  // Half strength at the shape's own edge, full inside, nothing far out.
  const int cx = s.image.width() / 2;
  // The image starts 25 above the offset shape, so row 25 is the shape's top edge, where about
  // half alpha is expected.
  EXPECT_NEAR(qAlpha(s.image.pixel(cx, 25)), 128, 16);
  EXPECT_EQ(qAlpha(s.image.pixel(cx, s.image.height() / 2)), 255);
  EXPECT_EQ(qAlpha(s.image.pixel(cx, 0)), 0);
}

TEST(Paint, BadShapesGiveNoShadow) {
  // An empty path gives a null image.
  EXPECT_TRUE(makeShadow(QPainterPath(), Qt::black, 16, {}, 1).image.isNull());
  // A shape a billion wide also gives a null image.
  EXPECT_TRUE(makeShadow(roundedRect(QRectF(0, 0, 1e9, 10), 4), Qt::black, 16, {}, 1).image.isNull());
  // A NaN corner radius still yields a non-empty path.
  const QPainterPath nanRect = roundedRect(QRectF(0, 0, 10, 10), std::nan(""));
  EXPECT_FALSE(nanRect.isEmpty());
}

TEST(Paint, MonospacedDigitsKeepTheirWidth) {
  const QFontMetricsF m(systemFont(40, QFont::DemiBold));
  // Digits are measured at one fixed width, so 11:11 and 08:48 match, and both are wider than the
  // natural advance of the narrow ones.
  EXPECT_DOUBLE_EQ(monospacedDigitsWidth(QStringLiteral("11:11"), m), monospacedDigitsWidth(QStringLiteral("08:48"), m));
  EXPECT_GT(monospacedDigitsWidth(QStringLiteral("11:11"), m), m.horizontalAdvance(QStringLiteral("11:11")));
}

TEST(Paint, EverySymbolHasAnOutlineCentredAtItsSize) {
  // Walks the enumerators from 0 through shuffle.
  for (int i = 0; i <= static_cast<int>(Symbol::shuffle); ++i) {
    const auto sym = static_cast<Symbol>(i);
    const QRectF b = symbolPath(sym, 20).boundingRect();
    EXPECT_GT(b.width(), 5) << i;
    EXPECT_LE(b.width(), 20) << i;
    EXPECT_LE(b.height(), 20) << i;
    // Each outline is centred on the origin, within 2.5 at size 20.
    EXPECT_NEAR(b.center().x(), 0, 2.5) << i;
    EXPECT_NEAR(b.center().y(), 0, 2.5) << i;
  }
  EXPECT_EQ(symbolNamed(QStringLiteral("play.fill")), Symbol::playFill);
  EXPECT_FALSE(symbolNamed(QStringLiteral("no.such.symbol")));
  // A NaN size gives an empty path.
  EXPECT_TRUE(symbolPath(Symbol::xmark, std::nan("")).isEmpty());
}

TEST(Paint, FilledAndOutlinedSymbolsDiffer) {
  auto coverage = [](Symbol s) {
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    drawSymbol(p, s, QPointF(20, 20), 40, Qt::white, QFont::DemiBold);
    p.end();
    long sum = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) sum += qAlpha(img.pixel(x, y));
    return sum;
  };
  // Filled variants ink more pixels. The repeat pair must differ by more than 30% of total alpha.
  EXPECT_GT(coverage(Symbol::quoteBubbleFill), coverage(Symbol::quoteBubble));
  EXPECT_GT(coverage(Symbol::repeatCircleFill), coverage(Symbol::repeat_) * 1.3);
}

}  // namespace
}  // namespace qo::ui
