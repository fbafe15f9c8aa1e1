// The wallpaper under a wlroots compositor that offers layer-shell: the application runs
// with "--demo" in a session where both the compositor and an X server are reachable (as
// under sway with XWayland); the wallpaper goes to a layer surface on the bottom layer,
// above the desktop's own picture (sway's background, set before the application starts
// and again after), and an ordinary window (a terminal) shows above it.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>

#include "support/appenvironment.h"
#include "support/eventloop.h"
#include "support/layerpanel.h"
#include "support/sway.h"
#include "support/xvfb.h"

namespace qo::test {
namespace {

// Sampled pixels of a patch that have colour: the scene's album colours, where the
// desktop's picture is a flat grey.
int drawn(const QImage& img, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y < r.bottom(); y += 4)
    for (int x = r.left(); x < r.right(); x += 4) {
      const QRgb c = img.pixel(x, y);
      n += std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) > 12;
    }
  return n;
}

void start(QProcess& p, const QProcessEnvironment& env, const QString& program, const QStringList& args) {
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  p.start(program, args);
}

TEST(WallpaperOnLayerShell, AboveTheDesktopsPictureAndUnderAnOrdinaryWindow) {
  QO_START_SWAY(sway);
  // The desktop's picture, as sway's own configuration sets it (swaybg).
  ASSERT_TRUE(sway.command(QStringLiteral("output * bg #808080 solid_color")));
  ASSERT_TRUE(waitUntil([&] { return sway.grab().pixel(640, 360) == qRgb(128, 128, 128); }, 30000))
      << "no desktop picture";
  // A panel on the layer the wallpaper takes, reserving the top 32 rows.
  LayerPanel panel(sway.socket(), LayerPanel::Layer::bottom, LayerPanel::Edge::top, QSize(600, 32), Qt::magenta);
  ASSERT_TRUE(panel.ok());
  const QPoint inPanel(640, 16), besidePanel(100, 16);
  Xvfb x;
  ASSERT_TRUE(x.ok());
  QTemporaryDir home;

  QProcessEnvironment env = appEnvironment(home.path(), sway.clientEnvironment(), false);
  env.insert(QStringLiteral("DISPLAY"), x.display());
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the application chooses, as a user starts it
  QProcess app, terminal;
  start(app, env, QStringLiteral(QO_TEST_BINARY), {QStringLiteral("--demo")});

  // On the bottom layer, anchored to all four edges (15).
  EXPECT_TRUE(waitUntil(
      [&] {
        return sway.log().contains(
            QStringLiteral("new layer surface: namespace quorvane-orbel-wallpaper layer 1 anchor 15"));
      },
      60000))
      << sway.log().right(2000).toStdString();

  // The scene shows on the whole room the panel leaves, over the desktop's picture; the
  // panel stays in sight.
  const QRect left(0, 32, 640, 688), right(640, 32, 640, 688);
  QImage shot;
  auto sceneShows = [&] {
    shot = sway.grab();
    return !shot.isNull() && drawn(shot, left) > 640 * 688 / 16 / 2 && drawn(shot, right) > 640 * 688 / 16 / 2 &&
           shot.pixel(inPanel) == qRgb(255, 0, 255);
  };
  EXPECT_TRUE(waitUntil(sceneShows, 60000));

  // The desktop's picture is set again after the application started (sway starts a new
  // swaybg, seen beside the panel): the scene stays above it.
  ASSERT_TRUE(sway.command(QStringLiteral("output * bg #707070 solid_color")));
  EXPECT_TRUE(waitUntil([&] { return sway.grab().pixel(besidePanel) == qRgb(112, 112, 112); }, 30000))
      << "no new desktop picture";
  EXPECT_TRUE(waitUntil(sceneShows, 60000));

  // A terminal opens above it, red, where the compositor floats it.
  terminal.setStandardErrorFile(QProcess::nullDevice());
  start(terminal, sway.clientEnvironment(), QStringLiteral("foot"),
        {QStringLiteral("-o"), QStringLiteral("colors.background=ff0000")});
  const QPoint inTerminal(300, 250), besides(1000, 600);
  EXPECT_TRUE(waitUntil(
      [&] {
        shot = sway.grab();
        return !shot.isNull() && shot.pixel(inTerminal) == qRgb(255, 0, 0) && shot.pixel(besides) != qRgb(255, 0, 0) &&
               drawn(shot, right) > 640 * 688 / 16 / 2;
      },
      30000));
  if (const QByteArray dir = qgetenv("QO_SHOTS_DIR"); !dir.isEmpty() && !shot.isNull())
    shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("wallpaper-sway.png")));

  for (QProcess* p : {&terminal, &app}) {
    p->kill();
    p->waitForFinished(5000);
  }
}

// The compositor goes away under the running application (the session ends): the
// wallpaper surface's connection breaks and the application ends by itself, cleanly.
TEST(WallpaperOnLayerShell, TheApplicationEndsCleanlyWhenTheCompositorGoes) {
  QO_START_SWAY(sway);
  Xvfb x;
  ASSERT_TRUE(x.ok());
  QTemporaryDir home;
  QProcessEnvironment env = appEnvironment(home.path(), sway.clientEnvironment(), false);
  env.insert(QStringLiteral("DISPLAY"), x.display());
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  QProcess app;
  ASSERT_TRUE(startDemo(app, env));
  const QRect room(0, 0, 1280, 720);
  ASSERT_TRUE(waitUntil(
      [&] {
        const QImage shot = sway.grab();
        return app.state() != QProcess::Running || (!shot.isNull() && drawn(shot, room) > 1280 * 720 / 16 / 2);
      },
      60000));
  ASSERT_EQ(app.state(), QProcess::Running) << app.readAll().right(2000).toStdString();
  sway.end();
  const bool ended = app.waitForFinished(120000);
  const QByteArray log = app.readAll();
  if (!ended) app.kill();
  ASSERT_TRUE(ended) << log.right(2000).toStdString();
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << log.right(2000).toStdString();
  EXPECT_EQ(app.exitCode(), 1);
  EXPECT_TRUE(log.contains("QuorvaneOrbel: quitting: the wallpaper surface's Wayland connection broke"))
      << log.right(2000).toStdString();
}

}  // namespace
}  // namespace qo::test
