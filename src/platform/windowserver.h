#pragma once

#include <QImage>
#include <QSize>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace qo {

// Stacking levels of our borderless windows.
enum class WindowLevel {
  aboveDesktop,  // just above the desktop picture, below every application window
  screenSaver,   // above every other window
};

// Follows a desktop-level window while it lives; ends with it.
class DesktopWatch {
 public:
  virtual ~DesktopWatch() = default;
};

// A wallpaper surface that the window system itself keeps below every window, on every
// workspace and click-through (a Wayland layer surface above the desktop's own picture on
// each output). A renderer draws into the native surfaces or hands finished images over.
class WallpaperSurface {
 public:
  struct Output {
    void* surface = nullptr;  // a wl_surface, for an EGL window surface
    QSize size;               // empty until the compositor has sized it
  };
  virtual ~WallpaperSurface() = default;
  virtual void setShown(bool shown) = 0;
  // An image of the scene, bottom row first when bottomUp (as OpenGL reads it). Any
  // thread may call it (the scene's render thread does); the surface keeps a copy only
  // until a newer image replaces it.
  virtual void present(const QImage& image, bool bottomUp) = 0;
  virtual void* nativeDisplay() = 0;  // the wl_display the surfaces belong to
  virtual QVector<Output> outputs() = 0;
};

// The window server: window levels and the space above the lock screen.
class WindowServer {
 public:
  virtual ~WindowServer() = default;

  // Puts a top-level window at a level. Call before the window is shown.
  virtual void setLevel(QWidget& window, WindowLevel level) = 0;
  // Keeps a borderless window on every workspace and out of the task bar and pager.
  // Call before each show: window managers forget it when a window is withdrawn.
  virtual void keepOnEveryWorkspace(QWidget& window) { (void)window; }
  // Watches a shown desktop-level window: keeps it click-through where the window system
  // needs help for that, and tells on the main thread whether other windows cover it
  // whole. None where the window system cannot tell (then it never counts as covered).
  virtual std::unique_ptr<DesktopWatch> watchDesktopWindow(QWidget& window, std::function<void(bool covered)> onCovered) {
    (void)window;
    (void)onCovered;
    return nullptr;
  }

  // A wallpaper surface where the window system offers one, else none (then the
  // wallpaper is a window of desktop level). frameWanted: a surface can take the next
  // image; covered: the surface shows nowhere, or again. Both on the main thread.
  virtual std::unique_ptr<WallpaperSurface> makeWallpaperSurface(std::function<void()> frameWanted,
                                                                 std::function<void(bool covered)> covered) {
    (void)frameWanted;
    (void)covered;
    return nullptr;
  }

  // The lock-screen space. When the system offers none, hasLockScreenSpace answers
  // false and the other calls must not be used.
  virtual bool hasLockScreenSpace() = 0;
  virtual std::int32_t mainConnection() = 0;
  // A new space, 0 on failure.
  virtual std::uint64_t createSpace(std::int32_t connection, int type, int options) = 0;
  virtual void setSpaceAbsoluteLevel(std::int32_t connection, std::uint64_t space, int level) = 0;
  virtual void showSpaces(std::int32_t connection, const QVector<std::uint64_t>& spaces) = 0;
  // Moves windows into a space, out of their other spaces; a status, 0 for success.
  virtual std::int32_t addWindowsAndRemoveFromSpaces(std::int32_t connection, std::uint64_t space,
                                                     const QVector<std::int64_t>& windows, int flags) = 0;
};

}  // namespace qo
