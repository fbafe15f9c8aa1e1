/*
 * Holds a texture's content as a premultiplied RGBA image plus a generation counter that rises
 * with every content or filtering change. record() adds it to a frame at most once per frame
 * serial and returns the same index for later draws in that frame.
 */
#include "ui/gltexture.h"

#include <QPainter>

#include <cmath>

namespace qo::ui {

GlTexture::GlTexture() : identity_(std::make_shared<TextureIdentity>()) {}

GlTexture::~GlTexture() = default;

void GlTexture::setImage(QImage image) {
  if (image.isNull()) {
    clear();
    return;
  }
  // A ratio of 0 or less counts as 1; the logical size is the pixel size divided by it.
  const double dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
  image_ = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  size_ = image_.size();
  logicalSize_ = QSizeF(size_.width() / dpr, size_.height() / dpr);
  ++generation_;
  // Any change resets the cached frame, so the next record() adds a TextureUse with the new
  // generation.
  recordedIn_ = 0;
}

void GlTexture::paint(QSizeF size, double dpr, const std::function<void(QPainter&)>& fn) {
  if (!(dpr > 0) || !std::isfinite(dpr)) dpr = 1;
  // Pixel sizes round up, so 10.5 units at dpr 2 become 21 pixels. Below 1 or above 16384 pixels
  // in either axis, or NaN, the texture is emptied.
  const double w = std::ceil(size.width() * dpr), h = std::ceil(size.height() * dpr);
  if (!(w >= 1 && h >= 1) || w > 16384 || h > 16384) {
    clear();
    return;
  }
  QImage img(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGBA8888_Premultiplied);
  img.setDevicePixelRatio(dpr);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    fn(p);
  }
  setImage(std::move(img));
}

void GlTexture::clear() {
  image_ = QImage();
  size_ = QSize();
  logicalSize_ = QSizeF();
  ++generation_;
  recordedIn_ = 0;
}

void GlTexture::setMipmapped(bool on) {
  if (on == mipmapped_) return;
  mipmapped_ = on;
  ++generation_;
  recordedIn_ = 0;
}

std::int32_t GlTexture::record(RecordedFrame& frame) {
  if (image_.isNull()) return -1;
  // A second draw in the same frame reuses the index instead of adding the image again.
  if (recordedIn_ == frame.serial() && recordedAs_ >= 0) return recordedAs_;
  recordedAs_ = frame.addTexture(TextureUse{identity_, generation_, image_, mipmapped_});
  recordedIn_ = frame.serial();
  return recordedAs_;
}

}  // namespace qo::ui
