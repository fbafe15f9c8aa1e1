// A scene window and its render thread under bad input, in a child process on an X
// server of the test's own: resized on every frame, its surface and GL context lost (the
// window recreated), deleted while its thread draws (the window of a screen that went
// away), shrunk to no size. After each round the scene shows again; after all of them no
// thread, file or memory is left over.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <vector>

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
  std::vector<double> rssMb;  // resident memory after each round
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
  if (!child.waitForFinished(480000)) child.kill();
  f.output = QString::fromLocal8Bit(child.readAll());
  f.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  static const QRegularExpression round(QStringLiteral("^round \\d+ back after -?\\d+ ms rss_mb ([0-9.]+)$"),
                                        QRegularExpression::MultilineOption);
  for (auto it = round.globalMatch(f.output); it.hasNext();) f.rssMb.push_back(it.next().captured(1).toDouble());
  static const QRegularExpression line(
      QStringLiteral("rounds \\d+ back_ms_max (\\d+) threads (\\d+)->(\\d+) fds (\\d+)->(\\d+)"));
  if (const auto m = line.match(f.output); m.hasMatch()) {
    f.backMaxMs = m.captured(1).toLong();
    f.threadsBefore = m.captured(2).toLong();
    f.threadsAfter = m.captured(3).toLong();
    f.fdsBefore = m.captured(4).toLong();
    f.fdsAfter = m.captured(5).toLong();
  }
  return f;
}

// How fast `ys` grows per step: the median of the slopes between every two of them
// (Theil and Sen), which a few jumps or dips of the allocator do not move.
double growthPerStep(const std::vector<double>& ys) {
  std::vector<double> slopes;
  for (std::size_t i = 0; i < ys.size(); ++i)
    for (std::size_t j = i + 1; j < ys.size(); ++j) slopes.push_back((ys[j] - ys[i]) / static_cast<double>(j - i));
  if (slopes.empty()) return 0;
  auto mid = slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2);
  std::nth_element(slopes.begin(), mid, slopes.end());
  return *mid;
}

class SceneWindowBadInput : public ::testing::TestWithParam<const char*> {};

TEST_P(SceneWindowBadInput, ComesBackEveryRoundAndLeavesNothingBehind) {
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  const QString scenario = QString::fromLatin1(GetParam());
  constexpr int kRounds = 40, kWarmUp = 8;
  const Figures f = runScenario(x, scenario, kRounds);
  const std::string log = f.output.toStdString();
  ASSERT_EQ(f.exitCode, 0) << log;
  ASSERT_GE(f.threadsBefore, 0) << log;
  ASSERT_EQ(f.rssMb.size(), static_cast<std::size_t>(kRounds)) << log;
  // The figures are read after the first round, so one-time costs are in both.
  EXPECT_EQ(f.threadsAfter, f.threadsBefore) << log;
  EXPECT_EQ(f.fdsAfter, f.fdsBefore) << log;
  // A GL context, a render thread or a window's framebuffers kept per round would add a
  // megabyte or more each round. The allocator and the driver's caches settle in steps
  // (later on a busy machine), which one difference between two rounds would count.
  const std::vector<double> settled(f.rssMb.begin() + kWarmUp, f.rssMb.end());
  const double growth = growthPerStep(settled);
  if (kResidentMemoryIsOurs) {
    EXPECT_LT(growth, 0.5) << "MB per round; " << log;
  }
  std::printf("%s: back within %ld ms at most, resident %.1f -> %.1f MB, %.3f MB per round after round %d\n",
              GetParam(), f.backMaxMs, f.rssMb.front(), f.rssMb.back(), growth, kWarmUp);
}

INSTANTIATE_TEST_SUITE_P(Rounds, SceneWindowBadInput, ::testing::Values("resize", "recreate", "delete", "zero"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace qo::test
