/*
 * Hosts a `SceneRenderer` inside a `QOpenGLWidget`. The scene's update requests become widget
 * repaints, and resizes set the scene size in device-independent pixels. `paintGL()` records and
 * replays a frame into the widget's framebuffer at the rounded device size. Left-button presses,
 * moves, wheel scrolls, leaves and tooltip requests are passed on to the renderer.
 */
#include "ui/scenesurface.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QWheelEvent>

namespace qo::ui {

// No depth, stencil or multisampling is requested.
QSurfaceFormat SceneSurface::format() {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setVersion(3, 3);
  f.setProfile(QSurfaceFormat::CoreProfile);
  f.setAlphaBufferSize(8);
  f.setDepthBufferSize(0);
  f.setStencilBufferSize(0);
  f.setSamples(0);
  f.setSwapInterval(1);
  return f;
}

// Mouse tracking delivers moves with no button held, which hover needs.
SceneSurface::SceneSurface(QWidget* parent) : QOpenGLWidget(parent), renderer_(this) {
  setFormat(format());
  setMouseTracking(true);
  connect(&renderer_, &SceneRenderer::updateRequested, this, qOverload<>(&QWidget::update));
}

SceneSurface::~SceneSurface() {
  // Textures and items free their GL objects while the context is current.
  makeCurrent();
  renderer_.clear();
  doneCurrent();
}

void SceneSurface::initializeGL() {}

// The arguments are ignored; the size is in device-independent pixels.
void SceneSurface::resizeGL(int, int) { renderer_.setSize(QSizeF(width(), height())); }

// Rounds to the nearest pixel: width 101 at dpr 1.25 gives 126.25 + 0.5, which truncates to 126.
void SceneSurface::paintGL() {
  const double dpr = devicePixelRatioF();
  const QSize px(static_cast<int>(width() * dpr + 0.5), static_cast<int>(height() * dpr + 0.5));
  renderer_.render(defaultFramebufferObject(), px, dpr, clear_);
}

// Only the left button presses and releases; other buttons are ignored.
void SceneSurface::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) renderer_.pointerPress(e->position());
}

void SceneSurface::mouseMoveEvent(QMouseEvent* e) { renderer_.pointerMove(e->position()); }

void SceneSurface::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) renderer_.pointerRelease(e->position());
}

// The sign is flipped: a notch toward the user, angleDelta −120, gives +40.
void SceneSurface::wheelEvent(QWheelEvent* e) {
  // Touchpads give pixels; a wheel notch (120 eighths of a degree) reads as 40 pixels.
  const double delta = !e->pixelDelta().isNull() ? -e->pixelDelta().y() : -e->angleDelta().y() / 3.0;
  ScrollPhase phase = ScrollPhase::none;
  switch (e->phase()) {
    case Qt::ScrollBegin: phase = ScrollPhase::began; break;
    case Qt::ScrollUpdate: phase = ScrollPhase::changed; break;
    case Qt::ScrollEnd: phase = ScrollPhase::ended; break;
    case Qt::ScrollMomentum: phase = ScrollPhase::momentum; break;
    case Qt::NoScrollPhase: break;
  }
  // Ignoring the event lets Qt pass it on to the parent widget.
  if (renderer_.wheel(e->position(), delta, phase))
    e->accept();
  else
    e->ignore();
}

void SceneSurface::leaveEvent(QEvent* e) {
  renderer_.pointerLeave();
  QOpenGLWidget::leaveEvent(e);
}

// The widget-local position serves as the scene point. Returning true keeps the base class from
// showing its own tooltip.
bool SceneSurface::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const QString tip = renderer_.toolTipAt(help->pos());
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), tip, this);
    return true;
  }
  return QOpenGLWidget::event(e);
}

}  // namespace qo::ui
