#pragma once

#include <QSizeF>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>

#include "ui/gltexture.h"

class QPainter;

namespace qo::ui {

class GlPainter;

// A content key from numbers (sizes, flags, hashes of texts); never 0.
inline quint64 contentKey(std::initializer_list<double> values) {
  quint64 h = 1469598103934665603ull;
  for (double v : values) {
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    h = (h ^ bits) * 1099511628211ull;
    h ^= h >> 29;
  }
  return h ? h : 1;
}

// A texture painted with QPainter for one content key (text, symbol, size), repainted
// only when the key changes or the scene shows it larger than it was painted: never
// per frame. The owner computes the key when its content changes.
class PaintedTexture {
 public:
  // Device pixels per device-independent pixel that a texture drawn under the painter's
  // present transform needs, in quarter steps and never below the device pixel ratio.
  static double neededScale(const GlPainter& painter);

  // Makes sure the texture holds `key` painted at `size`; `paint(QPainter&)` draws in
  // device-independent pixels. Answers whether it painted. Allocates nothing unless it paints.
  template <class Paint>
  bool ensure(const GlPainter& painter, quint64 key, QSizeF size, Paint&& paint) {
    const double scale = neededScale(painter);
    if (!needsPaint(key, size, scale)) return false;
    repaint(key, size, scale, std::function<void(QPainter&)>(std::forward<Paint>(paint)));
    return true;
  }
  // Forgets the content, so the next ensure paints.
  void invalidate() { key_ = 0, scale_ = 0; }

  GlTexture& texture() { return texture_; }
  QSizeF size() const { return size_; }
  quint64 key() const { return key_; }
  bool isEmpty() const { return texture_.isEmpty(); }

 private:
  bool needsPaint(quint64 key, QSizeF size, double scale) const;
  void repaint(quint64 key, QSizeF size, double scale, const std::function<void(QPainter&)>& paint);

  GlTexture texture_;
  quint64 key_ = 0;
  double scale_ = 0;
  QSizeF size_;
};

}  // namespace qo::ui
