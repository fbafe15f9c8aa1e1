/*
 * Builds the live wallpaper window, places it at the desktop window level and, on platforms with
 * OpenGL windows, fills it with the desktop scene's surface. orderFront reapplies the
 * every-workspace state before showing the window, then lowers it below the others, and
 * resizeEvent keeps the surface the same size as the window.
 */
#include "core/desktopwindow.h"

#include <QGuiApplication>

#include "platform/platform.h"
#include "platform/windowserver.h"
#include "ui/scenesurface.h"
#include "visuals/scene.h"
#include "visuals/sceneenv.h"

namespace qo {

namespace {
// Platforms without OpenGL windows (the offscreen one of the tests) show no scene.
bool platformHasGlWindows() {
  // The offscreen and minimal platforms are the ones treated as lacking OpenGL windows.
  const QString name = QGuiApplication::platformName();
  return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}
}  // namespace

DesktopWindow::DesktopWindow(const QRect& frame, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  // Closing this window does not count toward quitting the application.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QStringLiteral("Quorvane Orbel wallpaper"));
  // Skipped when the platform offers no window server.
  if (auto server = Platform::current().windowServer) server->setLevel(*this, WindowLevel::aboveDesktop);
  setGeometry(frame);
  if (platformHasGlWindows()) {
    surface_ = new ui::SceneSurface(this);
    surface_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The surface's renderer gets the desktop presentation of the scene and the shared
    // environment.
    buildScene(surface_->renderer(), Presentation::desktop, SceneEnv::shared());
    surface_->setGeometry(rect());
  }
}

DesktopWindow::~DesktopWindow() = default;

void DesktopWindow::orderFront() {
  // The window manager drops a window's states when it is withdrawn: set them again.
  if (auto server = Platform::current().windowServer) server->keepOnEveryWorkspace(*this);
  show();
  // Lowering after showing puts the window beneath every other window.
  lower();
}

void DesktopWindow::orderOut() { hide(); }

void DesktopWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (surface_) surface_->setGeometry(rect());
}

}  // namespace qo
