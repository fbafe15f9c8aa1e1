// The wallpaper's first presented frame, as the application draws it with "--demo" on an
// X server of the test's own: it already holds every layer, and a machine whose every
// core is busy neither keeps it away nor trips the application's own watchdog.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

#include "scene/rootlayout.h"
#include "support/appenvironment.h"
#include "support/cpuhog.h"
#include "support/scenepixels.h"
#include "support/xvfb.h"

namespace qo::test {
namespace {

struct Start {
  bool framed = false;     // the first-frame line came
  long firstFrameMs = -1;  // as the line says
  QString log;             // everything the application wrote
  QImage frame;            // the first presented frame
};

// Starts the application with "--demo" and waits for its first presented frame.
Start startOnce(const Xvfb& x, int deadlineMs) {
  QTemporaryDir home;
  QProcessEnvironment env = appEnvironmentOnX(home.path(), x.display());
  env.insert(QStringLiteral("QO_CAPTURE_FIRST_FRAME"), QStringLiteral("1"));
  QProcess app;
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  app.start(QStringLiteral(QO_TEST_BINARY), {QStringLiteral("--demo")});
  Start s;
  if (!app.waitForStarted(30000)) return s;
  static const QRegularExpression line(QStringLiteral("first frame after (-?\\d+) ms"));
  const QString file = home.filePath(QStringLiteral("quorvane-orbel-first-frame.png"));
  for (QDeadlineTimer deadline(deadlineMs); !deadline.hasExpired() && app.state() == QProcess::Running;) {
    app.waitForReadyRead(100);
    s.log += QString::fromUtf8(app.readAll());
    if (const auto m = line.match(s.log); m.hasMatch() && !s.framed) {
      s.framed = true;
      s.firstFrameMs = m.captured(1).toLong();
    }
    if (s.framed && s.frame.isNull()) s.frame = QImage(file);
    if (s.framed && !s.frame.isNull()) break;
  }
  // A short while more: a watchdog that fired around the first frame has its say too.
  for (QDeadlineTimer more(1500); !more.hasExpired() && app.state() == QProcess::Running;) {
    app.waitForReadyRead(100);
    s.log += QString::fromUtf8(app.readAll());
  }
  app.kill();
  app.waitForFinished(5000);
  s.log += QString::fromUtf8(app.readAll());
  return s;
}

struct Regions {
  QRect art, clock, lyrics;
};

Regions desktopRegions() {
  RootInputs in;
  in.size = QSizeF(1440, 900);
  in.presentation = Presentation::desktop;
  in.active = in.expanded = in.hasTrack = in.isPlaying = in.showLyrics = in.demo = true;
  const RootPlan plan = planScene(Presentation::desktop, in);
  return {plan.layout.art.toAlignedRect().adjusted(10, 10, -10, -10), clockFrame(in.size).toAlignedRect(),
          plan.layout.lyrics.toAlignedRect()};
}

// The frame holds the cover (its hard edges), the clock's digits and lyric lines (the
// sung one, or between two songs the dimmer ones).
void expectWhole(const QImage& frame, const std::string& what) {
  ASSERT_EQ(frame.size(), QSize(1440, 900)) << what;
  const QImage img = frame.convertToFormat(QImage::Format_RGB32);
  const Regions r = desktopRegions();
  EXPECT_GT(hardEdges(img, r.art), 200) << what << ": no cover";
  EXPECT_GT(brightPixels(img, r.clock, 170), 2000) << what << ": no clock";
  EXPECT_GT(brightPixels(img, r.lyrics, 130), 300) << what << ": no lyrics";
}

TEST(FirstFrame, HoldsTheArtworkTheClockAndTheLyrics) {
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  const Start s = startOnce(x, 120000);
  ASSERT_TRUE(s.framed) << s.log.toStdString();
  EXPECT_GE(s.firstFrameMs, 0);
  expectWhole(s.frame, "first frame");
}

TEST(FirstFrame, FiveStartsBesideBusyLoopsOnEveryCoreDrawTheSceneAndNeverTripTheWatchdog) {
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  CpuHog hog;
  for (int i = 0; i < 5; ++i) {
    // A generous ceiling per start: beside the test's own busy loops the machine may carry
    // other work as well (the suite in parallel, other builds).
    const Start s = startOnce(x, 90000);
    const std::string what = "start " + std::to_string(i + 1) + " (first frame after " +
                             std::to_string(s.firstFrameMs) + " ms)";
    EXPECT_FALSE(s.log.contains(QStringLiteral("main thread hung"))) << what << ": " << s.log.toStdString();
    ASSERT_TRUE(s.framed) << what << ": " << s.log.toStdString();
    expectWhole(s.frame, what);
  }
}

}  // namespace
}  // namespace qo::test
