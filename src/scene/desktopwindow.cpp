#include "scene/desktopwindow.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include "platform/platform.h"
#include "platform/windowserver.h"
#include "scene/lockpanel.h"
#include "ui/rendercontext.h"
#include "ui/renderframe.h"
#include "ui/scenerenderer.h"
#include "ui/scenesurface.h"

namespace qo {

// Draws the scene into an image for a wallpaper surface that takes images: an offscreen
// context sharing the scene windows' textures, and a framebuffer of the surface's size.
class DesktopWindow::SurfaceGl {
 public:
  SurfaceGl() {
    surface_.setFormat(ui::SceneSurface::format());
    surface_.create();
    context_.setFormat(ui::SceneSurface::format());
    context_.setShareContext(QOpenGLContext::globalShareContext());
    ok_ = context_.create();
  }
  QImage draw(ui::SceneRenderer& renderer, QSize size) {
    if (!ok_ || size.isEmpty()) return {};
    // Recorded first: recording may leave another context current (or none).
    renderer.record(frame_, size, 1.0);
    if (!context_.makeCurrent(&surface_)) return {};
    if (!fbo_ || fbo_->size() != size)
      fbo_ = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::CombinedDepthStencil);
    ui::RenderContext::current().replay(frame_, fbo_->handle());
    // As GL stores it, bottom row first: the surface turns it while copying.
    QImage image = fbo_->toImage(false);
    context_.doneCurrent();
    return image;
  }
  ~SurfaceGl() {
    if (context_.makeCurrent(&surface_)) {
      fbo_.reset();
      context_.doneCurrent();
    }
  }

 private:
  QOffscreenSurface surface_;
  QOpenGLContext context_;
  std::unique_ptr<QOpenGLFramebufferObject> fbo_;
  ui::RecordedFrame frame_;
  bool ok_ = false;
};

DesktopWindow::DesktopWindow(const QRect& frame, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QStringLiteral("Quorvane Orbel"));
  if (auto server = Platform::current().windowServer) {
    server->setLevel(*this, WindowLevel::aboveDesktop);
    surface_ = server->makeWallpaperSurface(
        [this] {
          frameInFlight_ = false;
          drawOnSurface();
        },
        [this](bool covered) { setOccluded(covered); });
  }
  // Laid out and drawn, never shown itself: the scene goes to the surface.
  if (surface_) setAttribute(Qt::WA_DontShowOnScreen);
  setGeometry(frame);
}

DesktopWindow::~DesktopWindow() {
  surface_.reset();
  gl_.reset();
}

void DesktopWindow::setOccluded(bool covered) {
  if (covered == occluded_) return;
  occluded_ = covered;
  emit occlusionChanged(covered);
  drawOnSurface();
}

void DesktopWindow::drawOnSurface() {
  auto* container = qobject_cast<SceneContainer*>(content_.data());
  if (!surface_ || !container || !surfaceShown_ || !dirty_ || frameInFlight_ || occluded_) return;
  // The scene at the size of the first output the compositor has sized; the surface
  // scales it for the others.
  for (const auto& output : surface_->outputs())
    if (!output.size.isEmpty()) {
      if (output.size != size()) resize(output.size);
      break;
    }
  if (!gl_) gl_ = std::make_unique<SurfaceGl>();
  const QImage image = gl_->draw(container->renderer(), size());
  if (image.isNull()) return;
  dirty_ = false;
  frameInFlight_ = true;
  ++surfaceFrames_;
  surface_->present(image, true);
}

void DesktopWindow::setContentView(QWidget* view) {
  if (content_ == view) return;
  delete content_.data();
  content_ = view;
  if (!view) return;
  view->setParent(this);
  view->setAttribute(Qt::WA_TransparentForMouseEvents);
  view->setGeometry(rect());
  view->show();
  if (auto* container = qobject_cast<SceneContainer*>(view); container && surface_)
    connect(&container->renderer(), &ui::SceneRenderer::updateRequested, this, [this] {
      dirty_ = true;
      drawOnSurface();
    });
}

void DesktopWindow::orderFront() {
  if (surface_) {
    show();  // lays the scene out; WA_DontShowOnScreen keeps it off screen
    surface_->setShown(true);
    surfaceShown_ = true;
    dirty_ = true;
    drawOnSurface();
    return;
  }
  // A Wayland client's window is an ordinary one, above every other: no wallpaper there.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
  // The window manager drops a window's states when it is withdrawn: set them again.
  if (auto server = Platform::current().windowServer) server->keepOnEveryWorkspace(*this);
  show();
  lower();
  // Made once the native window exists; it follows the window through later hides.
  if (!watch_)
    if (auto server = Platform::current().windowServer)
      watch_ = server->watchDesktopWindow(*this, [this](bool covered) { setOccluded(covered); });
}

void DesktopWindow::orderOut() {
  if (surface_) {
    surface_->setShown(false);
    surfaceShown_ = false;
    frameInFlight_ = false;
  }
  hide();
}

void DesktopWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (content_) content_->setGeometry(rect());
}

}  // namespace qo
