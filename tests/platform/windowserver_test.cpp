#include <gtest/gtest.h>

#include <QWidget>

#include "platform/linux/linuxwindowserver.h"

namespace qo::test {
namespace {

TEST(LinuxWindowServer, LevelsAndNoLockScreenSpace) {
  LinuxWindowServer server;
  EXPECT_FALSE(server.hasLockScreenSpace());

  QWidget w(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  server.setLevel(w, WindowLevel::screenSaver);
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
  server.setLevel(w, WindowLevel::aboveDesktop);
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnBottomHint));
  EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(w.windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
}

}  // namespace
}  // namespace qo::test
