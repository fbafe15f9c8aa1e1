#include "platform/linux/linuxwindowserver.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>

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

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t a = reply->atom;
  std::free(reply);
  return a;
}

}  // namespace

void LinuxWindowServer::keepOnEveryWorkspace(QWidget& window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  const auto id = static_cast<xcb_window_t>(window.winId());
  // The toolkit merges these with the states it sets itself when it maps the window.
  std::array<xcb_atom_t, 4> states{atom(c, "_NET_WM_STATE_STICKY"), atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                   atom(c, "_NET_WM_STATE_SKIP_PAGER"), atom(c, "_NET_WM_STATE_BELOW")};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
  const uint32_t allDesktops = 0xFFFFFFFF;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                      &allDesktops);
  xcb_flush(c);
}

}  // namespace qo
