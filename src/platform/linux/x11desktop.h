#pragma once

#include <QRect>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/windowserver.h"

struct xcb_connection_t;

namespace qo::x11 {

inline constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// A client window as the window manager stacks it, for the coverage test.
struct StackedWindow {
  QRect frame;  // on the root, with the window manager's frame around it
  std::uint32_t desktop = kAllDesktops;
  bool viewable = true;  // mapped, and its frame too
  bool hidden = false;   // minimised (_NET_WM_STATE_HIDDEN)
};

// Whether the windows stacked above a window cover its rectangle whole on the current
// workspace: only windows that show there count, and together they may cover it.
bool coveredWhole(const QRect& target, const QVector<StackedWindow>& above, std::uint32_t currentDesktop);

// Watches one desktop-level window from an X connection and a thread of its own, so the
// main thread never waits on the X server:
// - keeps the input region of the window manager's frame around it empty: a reparenting
//   window manager's frame would otherwise take the clicks the window lets through, and
//   some reset the frame's shape whenever they adjust it;
// - follows the stacking list, the current workspace and the geometry and state of the
//   windows above it (property and structure events, no polling) and reports whether
//   they cover it whole.
class DesktopWatch final : public qo::DesktopWatch {
 public:
  // onCovered runs on the watch's thread, with the first answer and each change.
  DesktopWatch(std::uint32_t window, std::function<void(bool covered)> onCovered);
  ~DesktopWatch() override;

  bool connected() const { return connection_ != nullptr; }

 private:
  void run();

  std::uint32_t window_;
  std::function<void(bool)> onCovered_;
  xcb_connection_t* connection_ = nullptr;
  int wake_ = -1;
  std::thread thread_;
};

// The hints a window manager reads when the window is mapped: below every other window,
// on every workspace, out of the task bar and the pager. Sent on the toolkit's own
// connection so they reach the server before its map request.
void setDesktopHints(xcb_connection_t* connection, std::uint32_t window);

}  // namespace qo::x11
