#include "ui/gltexture.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>

#include <cmath>
#include <vector>

namespace qo::ui {
namespace {

// Names of textures whose owner died while no context was current (main thread only).
std::vector<unsigned>& graveyard() {
  static std::vector<unsigned> names;
  return names;
}

}  // namespace

GlTexture::~GlTexture() {
  if (!id_) return;
  if (QOpenGLContext* ctx = QOpenGLContext::currentContext())
    ctx->functions()->glDeleteTextures(1, &id_);
  else
    graveyard().push_back(id_);
}

void GlTexture::collectGarbage() {
  auto& g = graveyard();
  if (g.empty()) return;
  if (QOpenGLContext* ctx = QOpenGLContext::currentContext()) {
    ctx->functions()->glDeleteTextures(static_cast<int>(g.size()), g.data());
    g.clear();
  }
}

void GlTexture::setImage(QImage image) {
  if (image.isNull()) {
    clear();
    return;
  }
  const double dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
  pending_ = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  size_ = pending_.size();
  logicalSize_ = QSizeF(size_.width() / dpr, size_.height() / dpr);
  dirty_ = true;
}

void GlTexture::paint(QSizeF size, double dpr, const std::function<void(QPainter&)>& fn) {
  if (!(dpr > 0) || !std::isfinite(dpr)) dpr = 1;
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
  pending_ = QImage();
  dirty_ = true;
  size_ = QSize();
  logicalSize_ = QSizeF();
}

unsigned GlTexture::id() {
  QOpenGLContext* ctx = QOpenGLContext::currentContext();
  if (!ctx) return 0;
  QOpenGLFunctions* gl = ctx->functions();
  if (dirty_) {
    dirty_ = false;
    if (pending_.isNull()) {
      if (id_) gl->glDeleteTextures(1, &id_);
      id_ = 0;
      return 0;
    }
    if (!id_) gl->glGenTextures(1, &id_);
    gl->glBindTexture(GL_TEXTURE_2D, id_);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pending_.width(), pending_.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pending_.constBits());
    if (mipmapped_) {
      gl->glGenerateMipmap(GL_TEXTURE_2D);
      gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    }
    pending_ = QImage();
  }
  return id_;
}

}  // namespace qo::ui
