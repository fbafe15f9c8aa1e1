#include "scene/desktopwindow.h"

#include <QGuiApplication>

#include "base/log.h"
#include "platform/platform.h"
#include "platform/windowserver.h"
#include "scene/lockpanel.h"
#include "ui/readbackrenderer.h"
#include "ui/scenerenderer.h"

namespace qo {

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
          // Also when nothing changed: the compositor may have sized the surface anew.
          gate_.request();
        },
        [this](bool covered) { setOccluded(covered); });
  }
  // Laid out and drawn, never shown itself: the scene goes to the surface, drawn by a
  // render thread that starts warming now, well before the first frame is wanted.
  if (surface_) {
    setAttribute(Qt::WA_DontShowOnScreen);
    render_ = std::make_unique<ui::ReadbackRenderer>(
        [surface = surface_.get()](const QImage& image) { surface->present(image, true); });
    connect(render_.get(), &ui::ReadbackRenderer::warmed, &gate_, &ui::FrameGate::request);
    connect(render_.get(), &ui::ReadbackRenderer::failed, this, [] {
      systemLog(QStringLiteral("the wallpaper surface gets no frames: no GL context"));
    });
  }
  setGeometry(frame);
}

DesktopWindow::~DesktopWindow() {
  // The render thread hands frames to the surface: it ends first.
  render_.reset();
  surface_.reset();
}

void DesktopWindow::setOccluded(bool covered) {
  if (covered == occluded_) return;
  occluded_ = covered;
  // Covered whole: whatever changes meanwhile (songs, lyric lines, the clock) draws nothing.
  if (auto* container = qobject_cast<SceneContainer*>(content_.data())) container->setFramesHeld(covered);
  if (!covered) dirty_ = true;
  gate_.setHeld(covered);
  emit occlusionChanged(covered);
}

void DesktopWindow::setMaxFrameRate(double framesPerSecond) {
  maxRate_ = framesPerSecond;
  gate_.setMaxRate(framesPerSecond);
  if (auto* container = qobject_cast<SceneContainer*>(content_.data())) container->setMaxFrameRate(framesPerSecond);
}

bool DesktopWindow::drawOnSurface() {
  auto* container = qobject_cast<SceneContainer*>(content_.data());
  if (!surface_ || !render_ || !render_->isWarm() || !container || !surfaceShown_ || frameInFlight_ || occluded_)
    return false;
  // The scene at the size of the first output the compositor has sized; the surface
  // scales it for the others. The compositor sizes it anew when a panel takes or gives
  // back room: a still scene is laid out and drawn again too.
  for (const auto& output : surface_->outputs())
    if (!output.size.isEmpty()) {
      if (output.size != size()) {
        resize(output.size);
        dirty_ = true;
      }
      break;
    }
  if (!dirty_) return false;
  // The window system may resize later: the scene is laid out for the new size first
  // (its renderer asks again once it is), so no frame shows an old layout stretched.
  if (size().isEmpty() || container->renderer().size() != QSizeF(size())) return false;
  dirty_ = false;
  frameInFlight_ = true;
  render_->post(container->renderer(), size(), 1.0);
  return true;
}

long DesktopWindow::surfaceFrames() const { return render_ ? render_->delivered() : 0; }

void DesktopWindow::setContentView(QWidget* view) {
  if (content_ == view) return;
  delete content_.data();
  content_ = view;
  if (!view) return;
  if (auto* container = qobject_cast<SceneContainer*>(view)) {
    container->setMaxFrameRate(maxRate_);
    container->setFramesHeld(occluded_);
  }
  view->setParent(this);
  view->setAttribute(Qt::WA_TransparentForMouseEvents);
  view->setGeometry(rect());
  view->show();
  if (auto* container = qobject_cast<SceneContainer*>(view); container && surface_)
    connect(&container->renderer(), &ui::SceneRenderer::updateRequested, this, [this] {
      dirty_ = true;
      // Drawn once the event that changed the scene is over: a change may come half way
      // through a layout (a resize sizes the renderer before its layers).
      if (drawQueued_) return;
      drawQueued_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            drawQueued_ = false;
            gate_.request();
          },
          Qt::QueuedConnection);
    });
}

void DesktopWindow::orderFront() {
  if (surface_) {
    show();  // lays the scene out; WA_DontShowOnScreen keeps it off screen
    surface_->setShown(true);
    surfaceShown_ = true;
    dirty_ = true;
    gate_.request();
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
