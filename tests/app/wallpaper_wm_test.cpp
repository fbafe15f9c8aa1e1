// The wallpaper as users meet it under real window managers, on an X server of the
// test's own: the application runs with "--demo" over a desktop window that records its
// clicks (as a file manager's desktop does) and under an ordinary window.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>

#include "support/appenvironment.h"
#include "support/dbusdaemon.h"
#include "support/xclient.h"
#include "support/xvfb.h"

namespace qo::test {
namespace {

struct WindowManager {
  const char* name;
  QStringList command;
  bool needsBus;  // reads its settings over the session bus
};

void PrintTo(const WindowManager& wm, std::ostream* os) { *os << wm.name; }

class WallpaperUnderWindowManager : public ::testing::TestWithParam<WindowManager> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
    env_ = appEnvironment(home_.path());
    env_.insert(QStringLiteral("DISPLAY"), x_.display());
    env_.remove(QStringLiteral("WAYLAND_DISPLAY"));
    xc_ = std::make_unique<XClient>(x_.display());
    ASSERT_TRUE(xc_->ok());

    QProcessEnvironment wmEnv = env_;
    if (GetParam().needsBus) {
      ASSERT_TRUE(bus_.ok());
      wmEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    }
    start(wm_, wmEnv, GetParam().command);
    ASSERT_TRUE(xc_->waitUntil([&] { return !xc_->property32(xc_->root(), "_NET_SUPPORTING_WM_CHECK").isEmpty(); },
                               30000))
        << GetParam().name << " did not start";
    // It announces itself before it takes over the screen: a window mapped in between is
    // left alone. Ready once it manages a window of ours, mapped again while it does not.
    const XClient::Window probe =
        xc_->makeWindow(QRect(0, 0, 50, 50), "_NET_WM_WINDOW_TYPE_NORMAL", qRgb(0, 0, 0), QStringLiteral("probe"));
    QElapsedTimer sinceMap;
    sinceMap.start();
    ASSERT_TRUE(xc_->waitUntil(
        [&] {
          if (xc_->clients().contains(probe)) return true;
          if (sinceMap.elapsed() > 1000) {
            xc_->remap(probe);
            sinceMap.restart();
          }
          return false;
        },
        30000))
        << GetParam().name << " manages no window";
    xc_->destroy(probe);
  }

  void TearDown() override {
    for (QProcess* p : {&app_, &wm_}) {
      p->kill();
      p->waitForFinished(5000);
    }
  }

  static void start(QProcess& p, const QProcessEnvironment& env, const QStringList& command) {
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p.start(command.front(), command.mid(1));
  }

  bool managed(XClient::Window w) {
    return xc_->waitUntil([&] { return xc_->clients().contains(w) && xc_->viewable(w); }, 30000);
  }

  // Bottom to top in the server's own stacking, by each window's frame.
  bool stackedInOrder(const QVector<XClient::Window>& order) {
    const QVector<XClient::Window> stack = xc_->stacking();
    int last = -1;
    for (XClient::Window w : order) {
      const int at = stack.indexOf(xc_->topLevel(w));
      if (at <= last) return false;
      last = at;
    }
    return true;
  }

  bool hasState(XClient::Window w, const char* state) {
    return xc_->property32(w, "_NET_WM_STATE").contains(xc_->atom(state));
  }

  Xvfb x_;
  DBusDaemon bus_;
  QTemporaryDir home_;
  QProcessEnvironment env_;
  std::unique_ptr<XClient> xc_;
  QProcess wm_, app_;
};

TEST_P(WallpaperUnderWindowManager, BelowWindowsClickThroughOnEveryWorkspaceAndAsleepWhenCovered) {
  const QRect screen = xc_->screen();
  const XClient::Window desktop =
      xc_->makeWindow(screen, "_NET_WM_WINDOW_TYPE_DESKTOP", qRgb(255, 255, 255), QStringLiteral("desktop"));
  ASSERT_TRUE(managed(desktop));

  QProcessEnvironment appEnv = env_;
  appEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  start(app_, appEnv, {QStringLiteral(QO_TEST_BINARY), QStringLiteral("--demo")});
  XClient::Window wall = 0;
  ASSERT_TRUE(xc_->waitUntil(
      [&] { return (wall = xc_->findClient(QStringLiteral("Quorvane Orbel"))) && xc_->viewable(wall); }, 60000))
      << "no wallpaper window";

  const QRect ordinaryRect(100, 100, 500, 300);
  const XClient::Window ordinary =
      xc_->makeWindow(ordinaryRect, "_NET_WM_WINDOW_TYPE_NORMAL", qRgb(255, 0, 0), QStringLiteral("ordinary"));
  ASSERT_TRUE(managed(ordinary));

  // Above the desktop, below the ordinary window.
  EXPECT_TRUE(xc_->waitUntil([&] { return stackedInOrder({desktop, wall, ordinary}); }, 10000));

  // Out of task bars and pagers, by type or by flags.
  const QVector<std::uint32_t> types = xc_->property32(wall, "_NET_WM_WINDOW_TYPE");
  const bool listedByType = !types.isEmpty() && (types.front() == xc_->atom("_NET_WM_WINDOW_TYPE_DESKTOP") ||
                                                 types.front() == xc_->atom("_NET_WM_WINDOW_TYPE_DOCK"));
  EXPECT_TRUE(listedByType ||
              (hasState(wall, "_NET_WM_STATE_SKIP_TASKBAR") && hasState(wall, "_NET_WM_STATE_SKIP_PAGER")));

  // Clicks on its area reach the desktop below, the window manager's frame included;
  // the ordinary window still takes its own.
  struct Click {
    QPoint at;
    XClient::Window expected;
  };
  const Click clicks[] = {{{screen.right() - 40, screen.bottom() - 40}, desktop},
                          {{screen.center()}, desktop},
                          {{ordinaryRect.center()}, ordinary},
                          {{2, 2}, desktop}};
  // The watch that empties the frame's input region runs on a thread of its own and may
  // lag the map on a busy machine: a click that reaches no window is tried again, one
  // that reaches the wrong window fails at once.
  for (const Click& click : clicks) {
    XClient::Window got = 0;
    QElapsedTimer since;
    since.start();
    while (!got && since.elapsed() < 60000) {
      xc_->click(click.at);
      got = xc_->waitForPress(2000);
    }
    EXPECT_EQ(got, click.expected) << "click at " << click.at.x() << "," << click.at.y();
  }

  // The scene shows where nothing covers it (drawn pixels, neither the desktop's white
  // nor an empty window's black), and the ordinary window over it.
  const QRect open(screen.center(), screen.bottomRight());
  auto drawn = [&](const QImage& img) {
    int n = 0;
    for (int y = open.top(); y < open.bottom(); y += 4)
      for (int x = open.left(); x < open.right(); x += 4) {
        const QRgb c = img.pixel(x, y);
        n += c != qRgb(255, 255, 255) && qRed(c) + qGreen(c) + qBlue(c) > 60;
      }
    return n;
  };
  QImage shot;
  EXPECT_TRUE(xc_->waitUntil(
      [&] {
        shot = xc_->grab();
        return !shot.isNull() && drawn(shot) > open.width() * open.height() / 16 / 10 &&
               shot.pixel(ordinaryRect.center()) == qRgb(255, 0, 0);
      },
      60000));
  if (const QByteArray dir = qgetenv("QO_SHOTS_DIR"); !dir.isEmpty() && !shot.isNull())
    shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("wallpaper-%1.png").arg(GetParam().name)));

  // On every workspace: switching leaves the ordinary window behind, not the wallpaper.
  EXPECT_TRUE(xc_->property32(wall, "_NET_WM_DESKTOP") == QVector<std::uint32_t>{0xFFFFFFFF} ||
              hasState(wall, "_NET_WM_STATE_STICKY"));
  ASSERT_GE(xc_->property32(xc_->root(), "_NET_NUMBER_OF_DESKTOPS").value(0, 0), 2u);
  xc_->sendToRoot(xc_->root(), "_NET_CURRENT_DESKTOP", {1, 0});
  EXPECT_TRUE(xc_->waitUntil(
      [&] {
        return xc_->property32(xc_->root(), "_NET_CURRENT_DESKTOP") == QVector<std::uint32_t>{1} &&
               !xc_->viewable(ordinary);
      },
      10000));
  EXPECT_TRUE(xc_->viewable(wall));
  xc_->sendToRoot(xc_->root(), "_NET_CURRENT_DESKTOP", {0, 0});
  EXPECT_TRUE(xc_->waitUntil([&] { return xc_->viewable(ordinary); }, 10000));

  // A full-screen window over it stops its frames; taking it away starts them again.
  xc_->countFrames(wall);
  // The longest gap between two frames while they flow: a busy machine draws seldom, so
  // a gap means the frames stopped only when it is far longer than those.
  qint64 longestGap = 0;
  auto framesFlow = [&] {
    const int from = xc_->frames();
    int seen = from;
    QElapsedTimer gap;
    return xc_->waitUntil(
        [&] {
          if (xc_->frames() != seen) {
            seen = xc_->frames();
            if (gap.isValid()) longestGap = std::max(longestGap, gap.elapsed());
            gap.start();
          }
          return seen >= from + 5;
        },
        30000);
  };
  // Quiet: no frame for a stretch of 1.5 s and four of the longest gaps seen, within a
  // generous ceiling.
  auto framesStop = [&] {
    const qint64 stretch = std::clamp<qint64>(4 * longestGap, 1500, 15000);
    int seen = xc_->frames();
    QElapsedTimer quiet;
    quiet.start();
    return xc_->waitUntil(
        [&] {
          if (xc_->frames() != seen) {
            seen = xc_->frames();
            quiet.restart();
          }
          return quiet.elapsed() > stretch;
        },
        60000);
  };
  // Covered, it stays asleep whatever the scene does meanwhile: two songs change (the
  // demo's last 6 s each), with their lyric lines and transitions.
  auto asleepThroughTwoSongs = [&] {
    const int from = xc_->frames();
    QElapsedTimer span;
    span.start();
    xc_->waitUntil([&] { return xc_->frames() != from || span.elapsed() > 13000; }, 60000);
    return xc_->frames() - from;
  };
  EXPECT_TRUE(framesFlow()) << "no frames before covering";
  const XClient::Window cover =
      xc_->makeWindow(QRect(200, 150, 400, 300), "_NET_WM_WINDOW_TYPE_NORMAL", qRgb(0, 0, 255),
                      QStringLiteral("cover"), {"_NET_WM_STATE_FULLSCREEN"});
  ASSERT_TRUE(managed(cover));
  const std::uint32_t fullScreen = xc_->atom("_NET_WM_STATE_FULLSCREEN");
  EXPECT_TRUE(framesStop()) << "frames go on under a full-screen window";
  EXPECT_EQ(asleepThroughTwoSongs(), 0) << "frames while covered whole";
  // Back at once when the cover leaves full screen, is minimised or is closed.
  xc_->sendToRoot(cover, "_NET_WM_STATE", {0, fullScreen, 0, 1, 0});
  EXPECT_TRUE(framesFlow()) << "frames did not come back when the cover left full screen";
  xc_->sendToRoot(cover, "_NET_WM_STATE", {1, fullScreen, 0, 1, 0});
  EXPECT_TRUE(framesStop()) << "frames go on under the window made full screen again";
  xc_->sendToRoot(cover, "WM_CHANGE_STATE", {3});
  EXPECT_TRUE(framesFlow()) << "frames did not come back when the cover was minimised";
  xc_->destroy(cover);
  EXPECT_TRUE(framesFlow()) << "frames did not come back when the cover closed";
}

INSTANTIATE_TEST_SUITE_P(
    X11, WallpaperUnderWindowManager,
    ::testing::Values(WindowManager{"openbox", {QStringLiteral("openbox")}, false},
                      WindowManager{"xfwm4", {QStringLiteral("xfwm4"), QStringLiteral("--compositor=off")}, true}),
    [](const ::testing::TestParamInfo<WindowManager>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qo::test
