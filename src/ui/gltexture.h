#pragma once

#include <QImage>
#include <QSize>

#include <functional>

class QPainter;

namespace qo::ui {

// A texture made from an image when its content changes, never per frame. The image
// is kept until the next frame uploads it, so a texture can be filled without a current
// GL context. Scene contexts share their objects, so a texture may be drawn by any
// scene window; one that dies without a current context is freed at the next frame.
class GlTexture {
 public:
  GlTexture() = default;
  ~GlTexture();
  GlTexture(const GlTexture&) = delete;
  GlTexture& operator=(const GlTexture&) = delete;

  // Replaces the content; uploaded on the next bind. A null image empties the texture.
  void setImage(QImage image);
  // Paints new content: `paint` draws in device-independent pixels on a transparent
  // image of `size` at the device pixel ratio `dpr`.
  void paint(QSizeF size, double dpr, const std::function<void(QPainter&)>& paint);
  void clear();
  // Trilinear filtering through mipmaps, for images drawn at many sizes (covers).
  void setMipmapped(bool on) { mipmapped_ = on; }

  bool isEmpty() const { return size_.isEmpty(); }
  // Pixel size of the content.
  QSize pixelSize() const { return size_; }
  // Device-independent size (pixel size over the image's device pixel ratio).
  QSizeF size() const { return logicalSize_; }

  // Uploads pending content if needed and answers the GL name (0 when empty). Needs a
  // current context.
  unsigned id();

  // Frees the GL objects of textures that died without a current context. Called at the
  // start of every frame.
  static void collectGarbage();

 private:
  unsigned id_ = 0;
  QImage pending_;
  bool dirty_ = false;
  bool mipmapped_ = false;
  QSize size_;
  QSizeF logicalSize_;
};

}  // namespace qo::ui
