/*
 * Provides QPainter helpers for drawing on the CPU: rounded paths, the app font, digits laid out
 * in fixed-width cells so changing numbers don't shift, a three-pass box blur of an alpha mask,
 * shadows baked into images from that blur, right elision, and an eight-spoke activity indicator
 * driven by time.
 */
#include "ui/paint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qo::ui {

QPainterPath roundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  const QRectF r = rect.normalized();
  const double limit = std::min(r.width(), r.height()) / 2;
  // NaN radii give a plain rectangle, and radii clamp to half the shorter side.
  const double rad = std::isfinite(radius) ? std::clamp(radius, 0.0, limit) : 0.0;
  if (rad <= 0)
    path.addRect(r);
  else
    path.addRoundedRect(r, rad, rad);
  return path;
}

QPainterPath circle(const QRectF& rect) {
  QPainterPath path;
  path.addEllipse(rect.normalized());
  return path;
}

QFont systemFont(double pixelSize, QFont::Weight weight) {
  QFont font(QStringLiteral("Inter"));
  // The size is rounded and kept between 1 and 4000 pixels; NaN becomes 1.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(std::isfinite(pixelSize) ? std::min(pixelSize, 4000.0) : 1))));
  font.setWeight(weight);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

namespace {

double digitCell(const QFontMetricsF& m) {
  double w = 0;
  // The cell is the widest of the ten digits, so every digit takes the same width.
  for (QChar c = u'0'; c <= u'9'; c = QChar(c.unicode() + 1)) w = std::max(w, m.horizontalAdvance(c));
  return w;
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// For "12:30", the result is four digit cells plus the advance of ":". Non-digit runs are measured
// whole, so their kerning stays.
double monospacedDigitsWidth(const QString& text, const QFontMetricsF& m) {
  const double cell = digitCell(m);
  double w = 0;
  qsizetype runStart = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i == text.size() || isAsciiDigit(text[i])) {
      if (i > runStart) w += m.horizontalAdvance(text.mid(runStart, i - runStart));
      if (i < text.size()) w += cell;
      runStart = i + 1;
    }
  }
  return w;
}

void drawMonospacedDigits(QPainter& painter, QPointF origin, const QString& text) {
  const QFontMetricsF m(painter.font());
  const double cell = digitCell(m);
  double x = origin.x();
  qsizetype runStart = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i == text.size() || isAsciiDigit(text[i])) {
      if (i > runStart) {
        const QString run = text.mid(runStart, i - runStart);
        painter.drawText(QPointF(x, origin.y()), run);
        x += m.horizontalAdvance(run);
      }
      if (i < text.size()) {
        const QString d(text[i]);
        // Each digit is centred in its cell, so a narrow "1" sits in the middle rather than at the
        // left.
        painter.drawText(QPointF(x + (cell - m.horizontalAdvance(d)) / 2, origin.y()), d);
        x += cell;
      }
      runStart = i + 1;
    }
  }
}

namespace {

// One box pass of width 2r+1 along rows (stride 1) or columns, transparent beyond the edges.
void boxPass(std::vector<float>& src, std::vector<float>& dst, int w, int h, int r, bool horizontal) {
  const int n = horizontal ? w : h;
  const int lines = horizontal ? h : w;
  const float inv = 1.f / static_cast<float>(2 * r + 1);
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> float& {
      return horizontal ? src[static_cast<size_t>(l) * w + i] : src[static_cast<size_t>(i) * w + l];
    };
    auto out = [&](int i) -> float& {
      return horizontal ? dst[static_cast<size_t>(l) * w + i] : dst[static_cast<size_t>(i) * w + l];
    };
    float sum = 0;
    // The running sum starts over indices 0..r. Samples past either end count as 0, and the
    // divisor stays 2r+1, so the edges fade towards transparent.
    for (int i = 0; i <= std::min(r, n - 1); ++i) sum += at(i);
    for (int i = 0; i < n; ++i) {
      out(i) = sum * inv;
      const int add = i + r + 1, drop = i - r;
      if (add < n) sum += at(add);
      if (drop >= 0) sum -= at(drop);
    }
  }
}

}  // namespace

void blurAlpha(QImage& image, double sigma) {
  if (image.isNull() || !(sigma > 0) || !std::isfinite(sigma)) return;
  if (image.format() != QImage::Format_Alpha8) image = image.convertToFormat(QImage::Format_Alpha8);
  const int w = image.width(), h = image.height();
  // Three box passes of equal width approximate the Gaussian: variance 3·((2r+1)²−1)/12.
  const int r = std::max(1, static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
  std::vector<float> a(static_cast<size_t>(w) * h), b(a.size());
  for (int y = 0; y < h; ++y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < w; ++x) a[static_cast<size_t>(y) * w + x] = line[x];
  }
  // Each pass blurs rows from a into b, then columns from b back into a, so after three passes the
  // result is in a.
  for (int pass = 0; pass < 3; ++pass) {
    boxPass(a, b, w, h, r, true);
    boxPass(b, a, w, h, r, false);
  }
  for (int y = 0; y < h; ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < w; ++x)
      line[x] = static_cast<uchar>(std::clamp(std::lround(a[static_cast<size_t>(y) * w + x]), 0L, 255L));
  }
}

Shadow makeShadow(const QPainterPath& shape, const QColor& color, double radius, QPointF offset, double dpr) {
  Shadow s;
  const QRectF bounds = shape.boundingRect();
  if (bounds.isEmpty() || !std::isfinite(bounds.width()) || !std::isfinite(bounds.height())) return s;
  if (!(dpr > 0) || !std::isfinite(dpr)) dpr = 1;
  const double sigma = blurSigma(std::isfinite(radius) ? radius : 0);
  // The mask reaches one pixel past the rounded-up blur reach on each side, so the blurred edge is
  // not cut off.
  const double margin = std::ceil(blurReach(sigma)) + 1;
  const QRectF area = bounds.adjusted(-margin, -margin, margin, margin);
  const QSize px(static_cast<int>(std::ceil(area.width() * dpr)), static_cast<int>(std::ceil(area.height() * dpr)));
  // A shadow larger than any screen is a mistake of the caller; draw none.
  if (px.width() <= 0 || px.height() <= 0 || px.width() > 16384 || px.height() > 16384) return s;
  QImage mask(px, QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    // The shape is drawn in local units at the device pixel ratio, so σ is scaled by the same dpr
    // when blurring.
    p.scale(dpr, dpr);
    p.translate(-area.topLeft());
    p.fillPath(shape, Qt::black);
  }
  blurAlpha(mask, sigma * dpr);
  QImage out(px, QImage::Format_ARGB32_Premultiplied);
  const QRgb c = color.toRgb().rgba();
  for (int y = 0; y < px.height(); ++y) {
    const uchar* m = mask.constScanLine(y);
    QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < px.width(); ++x) {
      // The mask scales the colour's alpha: alpha 128 with mask 255 gives 128, with mask 128 gives
      // 64. The pixel is then premultiplied.
      const int a = qAlpha(c) * m[x] / 255;
      o[x] = qPremultiply(qRgba(qRed(c), qGreen(c), qBlue(c), a));
    }
  }
  out.setDevicePixelRatio(dpr);
  s.image = out;
  // The image starts one margin above and left of the shape, moved by the offset.
  s.origin = area.topLeft() + offset;
  return s;
}

void drawShadow(QPainter& painter, const Shadow& shadow) {
  if (!shadow.image.isNull()) painter.drawImage(shadow.origin, shadow.image);
}

void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius, QPointF offset) {
  // Without a paint device the ratio is 1.
  const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  drawShadow(painter, makeShadow(shape, color, radius, offset, dpr));
}

QString elide(const QString& text, const QFont& font, double width) {
  const QFontMetricsF m(font);
  // Negative or NaN widths become 0.
  return m.elidedText(text, Qt::ElideRight, std::max(0.0, std::isfinite(width) ? width : 0.0));
}

void drawActivityIndicator(QPainter& painter, QPointF centre, double diameter, double time, const QColor& color) {
  constexpr int spokes = 8;
  const double t = std::isfinite(time) ? time : 0.0;
  // The lead spoke comes from the fraction of a second: t = 1.3 gives 0.3 × 8 = 2.4, so spoke 2.
  // For negative t, fmod stays negative and eight is added: t = −0.3 gives −2.4 + 8 = 5.6, so
  // spoke 5.
  const int lead = static_cast<int>(std::floor(std::fmod(t, 1.0) * spokes + (t < 0 ? spokes : 0))) % spokes;
  const double r = diameter / 2;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(centre);
  for (int i = 0; i < spokes; ++i) {
    const int age = (lead - i + spokes) % spokes;  // 0: the brightest
    QColor c = color;
    // Alpha falls linearly with age from full at the lead spoke to a quarter at age 7.
    c.setAlphaF(static_cast<float>(color.alphaF() * (1.0 - 0.75 * age / (spokes - 1))));
    painter.setPen(QPen(c, diameter * 0.12, Qt::SolidLine, Qt::RoundCap));
    // Spoke 0 points up (y down), and higher indices follow clockwise on screen. Each spoke runs
    // from 45% to 92% of the radius.
    const double a = 2 * M_PI * i / spokes - M_PI / 2;
    painter.drawLine(QPointF(std::cos(a) * r * 0.45, std::sin(a) * r * 0.45), QPointF(std::cos(a) * r * 0.92, std::sin(a) * r * 0.92));
  }
  painter.restore();
}

}  // namespace qo::ui
