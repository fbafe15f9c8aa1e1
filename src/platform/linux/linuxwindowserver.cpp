#include "platform/linux/linuxwindowserver.h"

#include <QWidget>

namespace qo {

void LinuxWindowServer::setLevel(QWidget& window, WindowLevel level) {
  Qt::WindowFlags flags = window.windowFlags();
  flags &= ~(Qt::WindowStaysOnTopHint | Qt::WindowStaysOnBottomHint | Qt::X11BypassWindowManagerHint);
  switch (level) {
    case WindowLevel::aboveDesktop:
      flags |= Qt::WindowStaysOnBottomHint;
      break;
    case WindowLevel::screenSaver:
      // Unmanaged and on top: on every workspace, out of the task switcher.
      flags |= Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
      break;
  }
  window.setWindowFlags(flags);
}

}  // namespace qo
