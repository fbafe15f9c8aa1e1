/*
 * Maps the toolkit's window levels and desktop placement onto X11 and Wayland. setLevel only
 * rewrites Qt window flags. keepOnEveryWorkspace and watchDesktopWindow act only when Qt runs over
 * an X11 connection, and makeWallpaperSurface only when WAYLAND_DISPLAY is set and the layer shell
 * comes up. Each private wrapper owns a plain QObject as a context: its callbacks check that
 * context through a QPointer and re-post the user's callback with a queued call onto the context's
 * thread. Each factory returns null rather than a wrapper whose connection failed, so callers can
 * fall back.
 */
#include "platform/linux/linuxwindowserver.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

#include "platform/linux/layershell.h"
#include "platform/linux/x11desktop.h"

namespace qo {

void LinuxWindowServer::setLevel(QWidget& window, WindowLevel level) {
  Qt::WindowFlags flags = window.windowFlags();
  // All three hints are cleared before the new level's hints are added, so a level change drops
  // the old level's hints; e.g. going from screenSaver to aboveDesktop removes both on-top and
  // bypass.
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

// Null both when no GUI application exists and when Qt is not on the X11 platform, since
// nativeInterface gives no X11 interface then; callers read null as "not X11".
xcb_connection_t* x11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// Hands the watch's answers to the main thread; dropped once the watch is gone.
class MainThreadDesktopWatch final : public DesktopWatch {
 public:
  MainThreadDesktopWatch(std::uint32_t window, std::function<void(bool)> onCovered)
      : context_(std::make_unique<QObject>()) {
    // The guard turns null once context_ is deleted, so an answer arriving after that posts
    // nothing.
    QPointer<QObject> context(context_.get());
    watch_ = std::make_unique<x11::DesktopWatch>(window, [context, onCovered](bool covered) {
      // The queued call targets the context object, so it runs on that object's thread; a call
      // still pending when the context is deleted is discarded with it.
      if (context)
        QMetaObject::invokeMethod(
            context.data(), [onCovered, covered] { onCovered(covered); }, Qt::QueuedConnection);
    });
  }
  bool connected() const { return watch_->connected(); }

 private:
  std::unique_ptr<QObject> context_;
  std::unique_ptr<x11::DesktopWatch> watch_;  // ends (and joins) before the context goes
};

class LayerWallpaper final : public WallpaperSurface {
 public:
  LayerWallpaper(std::function<void()> frameWanted, std::function<void(bool)> covered)
      : context_(std::make_unique<QObject>()) {
    QPointer<QObject> context(context_.get());
    wayland::LayerShell::Callbacks callbacks;
    callbacks.frameWanted = [context, frameWanted] {
      if (context && frameWanted) QMetaObject::invokeMethod(context.data(), frameWanted, Qt::QueuedConnection);
    };
    callbacks.covered = [context, covered](bool c) {
      if (context && covered)
        QMetaObject::invokeMethod(context.data(), [covered, c] { covered(c); }, Qt::QueuedConnection);
    };
    shell_ = std::make_unique<wayland::LayerShell>(std::move(callbacks));
  }
  bool ok() const { return shell_->ok(); }
  void setShown(bool shown) override { shell_->setShown(shown); }
  void present(const QImage& image, bool bottomUp) override { shell_->present(image, bottomUp); }
  void* nativeDisplay() override { return shell_->display(); }
  // Each layer-shell output is copied into the toolkit-neutral Output as its surface and size, in
  // the shell's order.
  QVector<Output> outputs() override {
    QVector<Output> out;
    for (const auto& o : shell_->outputs()) out.push_back({o.surface, o.size});
    return out;
  }

 private:
  std::unique_ptr<QObject> context_;
  std::unique_ptr<wayland::LayerShell> shell_;  // ends (and joins) before the context goes
};

}  // namespace

std::unique_ptr<WallpaperSurface> LinuxWindowServer::makeWallpaperSurface(std::function<void()> frameWanted,
                                                                         std::function<void(bool)> covered) {
  // An empty or unset WAYLAND_DISPLAY means no Wayland session, so no layer surface is tried.
  if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return nullptr;
  auto surface = std::make_unique<LayerWallpaper>(std::move(frameWanted), std::move(covered));
  // A compositor without layer-shell, or a failed setup, gives null instead of a dead surface.
  if (!surface->ok()) return nullptr;
  return surface;
}

void LinuxWindowServer::keepOnEveryWorkspace(QWidget& window) {
  // winId() gives the native window id, narrowed to 32 bits for the X11 calls; without an X11
  // connection nothing happens.
  if (xcb_connection_t* c = x11Connection()) x11::setDesktopHints(c, static_cast<std::uint32_t>(window.winId()));
}

std::unique_ptr<DesktopWatch> LinuxWindowServer::watchDesktopWindow(QWidget& window,
                                                                    std::function<void(bool)> onCovered) {
  // Without X11 or without a callback there is nothing to watch or report, so no watch is built.
  if (!x11Connection() || !onCovered) return nullptr;
  auto watch = std::make_unique<MainThreadDesktopWatch>(static_cast<std::uint32_t>(window.winId()),
                                                        std::move(onCovered));
  // A watch that could not connect is destroyed here, and the caller sees null.
  if (!watch->connected()) return nullptr;
  return watch;
}

}  // namespace qo
