#pragma once

#include <QImage>
#include <QRect>

#include <cstdlib>

// Pixel measures of a photographed scene.
namespace qo::test {

inline int luma(QRgb c) { return (qRed(c) * 2126 + qGreen(c) * 7152 + qBlue(c) * 722) / 10000; }

// Pixels of `r` brighter than `above`.
inline int brightPixels(const QImage& img, const QRect& r, int above) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += luma(img.pixel(x, y)) > above;
  return n;
}

// Pixels whose colour jumps from their right-hand neighbour's: the hard edges of drawn
// shapes (the cover), where a soft background has none.
inline int hardEdges(const QImage& img, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x < r.right(); ++x) {
      const QRgb a = img.pixel(x, y), b = img.pixel(x + 1, y);
      n += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 60;
    }
  return n;
}

}  // namespace qo::test
