// A scene window and its render thread under bad input, in a child process on an X
// server of the test's own: resized on every frame, its surface and GL context lost (the
// window recreated), deleted while its thread draws (the window of a screen that went
// away), shrunk to no size. After each round the scene shows again; after all of them no
// thread, file or memory is left over.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <sys/prctl.h>

#include "support/xvfb.h"

namespace qo::test {
namespace {

// A sanitizer keeps records of its own for every thread and freed block: there resident
// memory tells nothing about ours.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryIsOurs = false;
#else
constexpr bool kResidentMemoryIsOurs = true;
#endif

struct Figures {
  int exitCode = -1;
  long backMaxMs = -1, threadsBefore = -1, threadsAfter = -1, fdsBefore = -1, fdsAfter = -1;
  double rssBefore = -1, rssAfter = -1;
  QString output;
};

Figures runScenario(const Xvfb& x, const QString& scenario, int rounds) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), x.display());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // One malloc arena: each new render thread would otherwise take an arena of its own
  // whose freed pages stay resident, which reads like a leak and is not one.
  env.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  child.start(QStringLiteral(QO_TEST_CHILD), {QStringLiteral("scenewindow"), scenario, QString::number(rounds)});
  Figures f;
  if (!child.waitForFinished(240000)) child.kill();
  f.output = QString::fromLocal8Bit(child.readAll());
  f.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  static const QRegularExpression line(QStringLiteral(
      "rounds \\d+ back_ms_max (\\d+) threads (\\d+)->(\\d+) fds (\\d+)->(\\d+) rss_mb (\\d+)->(\\d+)"));
  if (const auto m = line.match(f.output); m.hasMatch()) {
    f.backMaxMs = m.captured(1).toLong();
    f.threadsBefore = m.captured(2).toLong();
    f.threadsAfter = m.captured(3).toLong();
    f.fdsBefore = m.captured(4).toLong();
    f.fdsAfter = m.captured(5).toLong();
    f.rssBefore = m.captured(6).toDouble();
    f.rssAfter = m.captured(7).toDouble();
  }
  return f;
}

class SceneWindowBadInput : public ::testing::TestWithParam<const char*> {};

TEST_P(SceneWindowBadInput, ComesBackEveryRoundAndLeavesNothingBehind) {
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  const QString scenario = QString::fromLatin1(GetParam());
  const Figures f = runScenario(x, scenario, 24);
  const std::string log = f.output.toStdString();
  ASSERT_EQ(f.exitCode, 0) << log;
  ASSERT_GE(f.threadsBefore, 0) << log;
  // The figures are read after the first round, so one-time costs are in both.
  EXPECT_EQ(f.threadsAfter, f.threadsBefore) << log;
  EXPECT_EQ(f.fdsAfter, f.fdsBefore) << log;
  // A GL context, a render thread or a window's framebuffers kept per round would add
  // megabytes each; the allocator and the driver's caches settle within a few.
  if (kResidentMemoryIsOurs) {
    EXPECT_LT(f.rssAfter - f.rssBefore, 16) << log;
  }
  std::printf("%s: back within %ld ms at most, resident %.0f -> %.0f MB\n", GetParam(), f.backMaxMs, f.rssBefore,
              f.rssAfter);
}

INSTANTIATE_TEST_SUITE_P(Rounds, SceneWindowBadInput, ::testing::Values("resize", "recreate", "delete", "zero"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace qo::test
