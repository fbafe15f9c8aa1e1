// The application in demo mode when its X server ends under it (a logout, XWayland
// ending): it must end by itself without a crash, say why, and leave its settings whole,
// whether the server goes as the first frame shows or while frames are being drawn.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QDir>


#include "support/appenvironment.h"
#include "support/xvfb.h"

namespace qo::test {
namespace {

long countIn(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  bool ok = false;
  const long n = f.readAll().trimmed().toLong(&ok);
  return ok ? n : -1;
}

// Waits for `done` while the application runs; false when it ended first or never did.
template <class F>
bool whileRunning(QProcess& app, F done, int ms) {
  for (QDeadlineTimer deadline(ms); !deadline.hasExpired();) {
    if (done()) return true;
    if (app.waitForFinished(50)) return false;
  }
  return false;
}

TEST(DisplayLoss, TheApplicationEndsCleanlyWhenItsXServerEnds) {
  // Frames drawn before the server goes: none past the first, and many.
  for (const long framesBefore : {1L, 90L}) {
    SCOPED_TRACE("after " + std::to_string(framesBefore) + " frames");
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    QTemporaryDir home;
    const QString settings = home.filePath(QStringLiteral("quorvane-orbel/com.quorvane.orbel.json"));
    QDir().mkpath(home.filePath(QStringLiteral("quorvane-orbel")));
    {
      QFile f(settings);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(R"({"lyricsEnabled": true, "widgetSize": "large"})");
    }
    QProcessEnvironment env = appEnvironmentOnX(home.path(), x.display());
    const QString frames = home.filePath(QStringLiteral("frames"));
    env.insert(QStringLiteral("QO_FRAME_COUNT_FILE"), frames);
    QProcess app;
    ASSERT_TRUE(startDemo(app, env));
    QByteArray log;
    const bool drawn = whileRunning(
        app,
        [&] {
          log += app.readAll();
          return log.contains("first frame after") && countIn(frames) >= framesBefore;
        },
        200000);
    ASSERT_TRUE(drawn) << "no frames: " << log.right(2000).toStdString();
    x.end();
    const bool ended = app.waitForFinished(120000);
    log += app.readAll();
    if (!ended) app.kill();
    const std::string text = log.right(2000).toStdString();
    ASSERT_TRUE(ended) << text;
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << text;
    EXPECT_EQ(app.exitCode(), 1) << text;
    EXPECT_TRUE(log.contains("QuorvaneOrbel: quitting: the display connection broke")) << text;
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(stored.value(QStringLiteral("widgetSize")).toString(), QStringLiteral("large"));
    EXPECT_TRUE(stored.value(QStringLiteral("lyricsEnabled")).toBool());
  }
}

}  // namespace
}  // namespace qo::test
