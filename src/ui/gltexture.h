#pragma once

#include <QImage>
#include <QSize>

#include <functional>
#include <memory>

#include "ui/renderframe.h"

class QPainter;

namespace qo::ui {

// A texture made from an image when its content changes, never per frame. It holds no GL
// object: the image travels, implicitly shared, with every frame that draws it, and each
// render context uploads it once per change. Main thread only.
class GlTexture {
 public:
  GlTexture();
  ~GlTexture();
  GlTexture(const GlTexture&) = delete;
  GlTexture& operator=(const GlTexture&) = delete;

  // Replaces the content. A null image empties the texture.
  void setImage(QImage image);
  // Paints new content: `paint` draws in device-independent pixels on a transparent
  // image of `size` at the device pixel ratio `dpr`.
  void paint(QSizeF size, double dpr, const std::function<void(QPainter&)>& paint);
  void clear();
  // Trilinear filtering through mipmaps, for images drawn at many sizes (covers).
  void setMipmapped(bool on);

  bool isEmpty() const { return size_.isEmpty(); }
  // Pixel size of the content.
  QSize pixelSize() const { return size_; }
  // Device-independent size (pixel size over the image's device pixel ratio).
  QSizeF size() const { return logicalSize_; }
  const QImage& image() const { return image_; }

  // The texture as a frame records it (its index in `frame`, -1 when empty).
  std::int32_t record(RecordedFrame& frame);

 private:
  std::shared_ptr<TextureIdentity> identity_;
  QImage image_;
  std::uint64_t generation_ = 0;
  bool mipmapped_ = false;
  QSize size_;
  QSizeF logicalSize_;
  // The frame that recorded it last and the index there.
  std::uint64_t recordedIn_ = 0;
  std::int32_t recordedAs_ = -1;
};

}  // namespace qo::ui
