#pragma once

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSize>

#include <memory>

namespace qo::ui {
class SceneRenderer;
}

namespace qo::test {

// Points DISPLAY at an X server with GLX for the scene's OpenGL: the one the process
// already has, or an Xvfb started on a free display that dies with the test process.
// Qt's offscreen platform connects to it when the first GL context is made.
bool ensureGlDisplay();

// Saves a rendered image as <name>.png under $QO_TEST_SAVE_DIR when that is set, so a
// person can look at what a test drew; does nothing otherwise.
void saveForReview(const QImage& image, const QString& name);

// A current OpenGL 3.3 context on an offscreen surface, for rendering scenes into
// framebuffer objects and reading them back.
class GlOffscreen {
 public:
  GlOffscreen();
  ~GlOffscreen();
  bool ok() const { return ok_; }
  QOpenGLContext* context() { return &context_; }
  void makeCurrent();

  // Renders `renderer` at `size` (device-independent pixels) and `dpr` into a fresh
  // framebuffer over `clear` and answers the pixels (y down, premultiplied ARGB).
  QImage render(ui::SceneRenderer& renderer, QSize size, double dpr = 1.0, const QColor& clear = Qt::black);

 private:
  QOpenGLContext context_;
  QOffscreenSurface surface_;
  bool ok_ = false;
};

}  // namespace qo::test
