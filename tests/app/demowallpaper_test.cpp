// The application as a user starts it with "--demo", on an X server of the test's own at
// 1440 × 900: the live wallpaper must come up with the artwork, the clock and the lyrics
// column where the layout puts them.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>


#include "scene/rootlayout.h"
#include "support/appenvironment.h"
#include "support/scenepixels.h"
#include "support/xvfb.h"

namespace qo::test {
namespace {

TEST(DemoWallpaper, ShowsArtworkClockAndLyricsOnTheDesktop) {
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  QTemporaryDir home;
  const QProcessEnvironment env = appEnvironmentOnX(home.path(), x.display());
  QProcess app;
  ASSERT_TRUE(startDemo(app, env));

  RootInputs in;
  in.size = QSizeF(1440, 900);
  in.presentation = Presentation::desktop;
  in.active = in.expanded = in.hasTrack = in.isPlaying = in.showLyrics = in.demo = true;
  const RootPlan plan = planScene(Presentation::desktop, in);
  ASSERT_TRUE(plan.artwork && plan.clock && plan.lyrics);
  const QRect art = plan.layout.art.toAlignedRect().adjusted(10, 10, -10, -10);
  const QRect clock = clockFrame(in.size).toAlignedRect();
  const QRect lyrics = plan.layout.lyrics.toAlignedRect();
  // A patch of plain background of the art's size: below the clock, right of the column.
  const QRect plain(lyrics.right() + 10, clock.bottom() + 10, std::min(art.width(), 1440 - lyrics.right() - 20),
                    std::min(art.height(), 80));

  const QString file = home.filePath(QStringLiteral("screen.png"));
  QImage shot;
  bool shown = false;
  int clockLit = 0, lyricLit = 0;
  int artEdges = 0, plainEdges = 0;
  // The wallpaper takes a few seconds to come up on a software renderer, and many more on
  // a busy machine; the lyric line may be between songs at one moment. So photograph the
  // screen again and again (each photograph paces the next) until everything shows or
  // the application dies, within a ceiling that only a broken build reaches.
  for (QDeadlineTimer deadline(200000); !shown && !deadline.hasExpired() && !app.waitForFinished(0);) {
    QProcess grab;
    grab.setProcessEnvironment(env);
    grab.start(QStringLiteral(QO_TEST_CHILD), {QStringLiteral("grab"), file});
    if (!grab.waitForFinished(60000) || grab.exitCode() != 0) continue;
    shot = QImage(file).convertToFormat(QImage::Format_RGB32);
    if (shot.size() != QSize(1440, 900)) continue;
    clockLit = brightPixels(shot, clock, 170);
    lyricLit = brightPixels(shot, lyrics, 200);
    artEdges = hardEdges(shot, art);
    plainEdges = hardEdges(shot, plain);
    shown = clockLit > 2000 && lyricLit > 300 && artEdges > 200 && plainEdges < 20;
  }
  const bool ran = app.state() == QProcess::Running;
  app.kill();
  app.waitForFinished(30000);
  const std::string log = QString::fromLocal8Bit(app.readAll()).right(2000).toStdString();
  EXPECT_TRUE(ran) << "the application ended: " << log;
  EXPECT_TRUE(shown) << "clock pixels " << clockLit << ", lyric pixels " << lyricLit << ", art edges " << artEdges
                     << " against " << plainEdges;
}

}  // namespace
}  // namespace qo::test
