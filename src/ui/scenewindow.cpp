#include "ui/scenewindow.h"

#include "ui/scenesurface.h"

namespace qo::ui {

SceneWindow::SceneWindow() : renderer_(this) {
  QSurfaceFormat f = SceneSurface::format();
  // Paced by the frame clock: a swap that waited for the display would hold the main
  // thread once for every screen's window.
  f.setSwapInterval(0);
  setFormat(f);
  setFlag(Qt::WindowTransparentForInput);
  connect(&renderer_, &SceneRenderer::updateRequested, this, qOverload<>(&QPaintDeviceWindow::update));
}

SceneWindow::~SceneWindow() {
  // Textures and items free their GL objects while the context is current.
  if (context()) makeCurrent();
  renderer_.clear();
  if (context()) doneCurrent();
}

void SceneWindow::resizeGL(int, int) { renderer_.setSize(QSizeF(width(), height())); }

void SceneWindow::paintGL() {
  const double dpr = devicePixelRatio();
  const QSize px(static_cast<int>(width() * dpr + 0.5), static_cast<int>(height() * dpr + 0.5));
  renderer_.render(defaultFramebufferObject(), px, dpr, clear_);
}

}  // namespace qo::ui
