#include "ui/paintedtexture.h"

#include <algorithm>
#include <cmath>

#include "ui/glpainter.h"

namespace qo::ui {

double PaintedTexture::neededScale(const GlPainter& painter) {
  const QTransform& t = painter.transform();
  const double s = std::max(std::abs(t.m11()), std::abs(t.m22()));
  const double quarter = std::isfinite(s) ? std::ceil(std::min(s, 8.0) * 4 - 1e-6) / 4 : 1;
  return std::max(painter.dpr(), quarter);
}

bool PaintedTexture::needsPaint(quint64 key, QSizeF size, double scale) const {
  // A smaller showing keeps the sharper texture; only a new key or a larger one repaints.
  return !(key == key_ && size == size_ && scale <= scale_);
}

void PaintedTexture::repaint(quint64 key, QSizeF size, double scale, const std::function<void(QPainter&)>& paint) {
  const bool same = key == key_ && size == size_;
  key_ = key;
  size_ = size;
  scale_ = same ? std::max(scale, scale_) : scale;
  texture_.paint(size, scale_, paint);
}

}  // namespace qo::ui
