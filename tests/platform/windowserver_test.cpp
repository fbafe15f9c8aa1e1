/*
 * Covers three parts of the Linux window layer. The first is how LinuxWindowServer maps window
 * levels onto Qt window flags. The second is how x11::coveredWhole decides whether windows stacked
 * above the wallpaper hide the whole screen. The third is how toolkitPlatformFor and
 * currentDisplaySession pick the Qt platform from the session.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "platform/displaysession.h"
#include "platform/linux/linuxwindowserver.h"
#include "platform/linux/x11desktop.h"

namespace qo::test {
namespace {

TEST(LinuxWindowServer, LevelsAndNoLockScreenSpace) {
  LinuxWindowServer server;
  EXPECT_FALSE(server.hasLockScreenSpace());

  QWidget w(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  // The screen-saver level adds stay-on-top and keeps the frameless flag already set.
  server.setLevel(w, WindowLevel::screenSaver);
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
  // Moving to aboveDesktop swaps stay-on-top for stay-on-bottom and never bypasses the window
  // manager.
  server.setLevel(w, WindowLevel::aboveDesktop);
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnBottomHint));
  EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(w.windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
}

TEST(X11Coverage, OnlyWindowsShownOnTheCurrentWorkspaceCoverTheWallpaper) {
  using x11::StackedWindow;
  const QRect screen(0, 0, 1440, 900);
  // A StackedWindow takes a rectangle and a workspace; kAllDesktops marks a window shown on every
  // workspace. hidden and viewable are set afterwards for the minimised and unmapped cases.
  const StackedWindow full{screen, 0};
  const StackedWindow top{QRect(0, 0, 1440, 450), 0};
  const StackedWindow bottom{QRect(0, 450, 1440, 450), x11::kAllDesktops};
  const StackedWindow panel{QRect(0, 0, 1440, 30), x11::kAllDesktops};
  const StackedWindow maximised{QRect(0, 30, 1440, 870), 0};
  const StackedWindow elsewhere{screen, 1};
  StackedWindow minimised = full;
  minimised.hidden = true;
  StackedWindow unmapped = full;
  unmapped.viewable = false;
  struct Case {
    const char* name;
    QVector<StackedWindow> above;
    bool covered;
  };
  // Coverage is the union of the rectangles above: the panel's 30 rows plus the maximised window's
  // 870 make up all 900. Either piece alone leaves a gap.
  const Case cases[] = {
      {"nothing above", {}, false},
      {"full screen", {full}, true},
      {"two halves together", {top, bottom}, true},
      {"one half", {top}, false},
      {"maximised under a panel", {panel, maximised}, true},
      {"maximised without the panel", {maximised}, false},
      {"on another workspace", {elsewhere}, false},
      {"minimised", {minimised}, false},
      {"not mapped", {unmapped}, false},
      {"a small window", {StackedWindow{QRect(100, 100, 300, 200), 0}}, false},
      {"larger than the screen", {StackedWindow{QRect(-10, -40, 1460, 950), 0}}, true},
  };
  // Workspace 0 is the current one, so the window on workspace 1 is ignored.
  for (const Case& c : cases) EXPECT_EQ(x11::coveredWhole(screen, c.above, 0), c.covered) << c.name;
  // An empty screen rectangle is never covered.
  EXPECT_FALSE(x11::coveredWhole(QRect(), {full}, 0)) << "an unmapped wallpaper";
}

TEST(DisplaySession, WaylandSessionsRunThroughXWaylandUnlessTheUserChose) {
  struct Case {
    DisplaySession session;
    const char* platform;
  };
  // The fields read as platform chosen, Wayland, X11, matching the message below. Only Wayland
  // with XWayland and no user choice gives "xcb"; every other case gives null.
  const Case cases[] = {
      {{false, true, true}, "xcb"},        // GNOME, Plasma, sway with XWayland
      {{true, true, true}, nullptr},       // QT_QPA_PLATFORM or -platform given
      {{false, false, true}, nullptr},     // an X11 session
      {{false, true, false}, nullptr},     // no XWayland: the wallpaper stays down
  };
  for (const Case& c : cases) {
    const char* got = toolkitPlatformFor(c.session);
    EXPECT_STREQ(got ? got : "", c.platform ? c.platform : "")
        << c.session.platformChosen << c.session.wayland << c.session.x11;
  }
  // Mutable char arrays, because argv is char**. Passing "-platform wayland" on the command line
  // counts as the user's choice.
  char prog[] = "quorvane-orbel", flag[] = "-platform", name[] = "wayland";
  char* argv[] = {prog, flag, name};
  EXPECT_TRUE(currentDisplaySession(3, argv).platformChosen);
}

}  // namespace
}  // namespace qo::test
