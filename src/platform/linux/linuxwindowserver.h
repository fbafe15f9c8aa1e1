#pragma once

#include "platform/windowserver.h"

namespace qo {

// Window levels through the toolkit's window flags. No Linux screen locker lets
// another client's window above it, so there is no lock-screen space.
class LinuxWindowServer final : public WindowServer {
 public:
  void setLevel(QWidget& window, WindowLevel level) override;
  // On X11 (and XWayland): sticky, on all desktops, skipping the task bar and pager.
  void keepOnEveryWorkspace(QWidget& window) override;
  // On X11: keeps the window manager's frame click-through and follows the stacking list.
  std::unique_ptr<DesktopWatch> watchDesktopWindow(QWidget& window, std::function<void(bool)> onCovered) override;
  // On a Wayland compositor that offers layer-shell: a layer surface on each output.
  std::unique_ptr<WallpaperSurface> makeWallpaperSurface(std::function<void()> frameWanted,
                                                         std::function<void(bool)> covered) override;

  bool hasLockScreenSpace() override { return false; }
  std::int32_t mainConnection() override { return 0; }
  std::uint64_t createSpace(std::int32_t, int, int) override { return 0; }
  void setSpaceAbsoluteLevel(std::int32_t, std::uint64_t, int) override {}
  void showSpaces(std::int32_t, const QVector<std::uint64_t>&) override {}
  std::int32_t addWindowsAndRemoveFromSpaces(std::int32_t, std::uint64_t, const QVector<std::int64_t>&,
                                             int) override {
    return -1;
  }
};

}  // namespace qo
