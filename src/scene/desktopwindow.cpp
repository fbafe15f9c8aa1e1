#include "scene/desktopwindow.h"

#include <QGuiApplication>

#include "platform/platform.h"
#include "platform/windowserver.h"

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
  if (auto server = Platform::current().windowServer) server->setLevel(*this, WindowLevel::aboveDesktop);
  setGeometry(frame);
}

DesktopWindow::~DesktopWindow() = default;

void DesktopWindow::setContentView(QWidget* view) {
  if (content_ == view) return;
  delete content_.data();
  content_ = view;
  if (!view) return;
  view->setParent(this);
  view->setAttribute(Qt::WA_TransparentForMouseEvents);
  view->setGeometry(rect());
  view->show();
}

void DesktopWindow::orderFront() {
  // A Wayland client's window is an ordinary one, above every other: no wallpaper there.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
  // The window manager drops a window's states when it is withdrawn: set them again.
  if (auto server = Platform::current().windowServer) server->keepOnEveryWorkspace(*this);
  show();
  lower();
  // Made once the native window exists; it follows the window through later hides.
  if (!watch_)
    if (auto server = Platform::current().windowServer)
      watch_ = server->watchDesktopWindow(*this, [this](bool covered) {
        if (covered == occluded_) return;
        occluded_ = covered;
        emit occlusionChanged(covered);
      });
}

void DesktopWindow::orderOut() { hide(); }

void DesktopWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (content_) content_->setGeometry(rect());
}

}  // namespace qo
