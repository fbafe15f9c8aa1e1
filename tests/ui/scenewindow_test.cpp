// A scene window and its render thread under bad input, in a child process on an X
// server of the test's own: resized on every frame, its surface and GL context lost (the
// window recreated), deleted while its thread draws (the window of a screen that went
// away), shrunk to no size (also while its main thread is held, so the window system's
// changes reach it late). After each round the scene shows again; after all of them no
// thread, file or memory is left over.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "support/scenewindowrounds.h"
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

class SceneWindowBadInput : public ::testing::TestWithParam<const char*> {};

TEST_P(SceneWindowBadInput, ComesBackEveryRoundAndLeavesNothingBehind) {
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  const QString scenario = QString::fromLatin1(GetParam());
  constexpr int kRounds = 40, kWarmUp = 8;
  const SceneWindowFigures f = SceneWindowRounds(x, scenario, kRounds).finish();
  const std::string log = f.output.toStdString();
  ASSERT_EQ(f.exitCode, 0) << log;
  ASSERT_GE(f.threadsBefore, 0) << log;
  ASSERT_EQ(f.rssMb.size(), static_cast<std::size_t>(kRounds)) << log;
  // The rounds start once the window's warm-up is over and the figures are read after the
  // first round, so one-time costs (the shader compiler's, with a cold cache) are in both.
  EXPECT_EQ(f.fdsAfter, f.fdsBefore) << log;
  // A render thread kept per round would add one thread each round, and a GL context or a
  // window's framebuffers a megabyte or more. The driver's and the toolkit's own threads
  // come and go, and the allocator and the driver's caches settle in steps (later on a
  // busy machine), which one difference between two rounds would count: growth is fitted
  // over the rounds after the first few.
  const std::vector<double> threads(f.threads.begin() + kWarmUp, f.threads.end());
  const double threadGrowth = growthPerStep(threads);
  EXPECT_LT(threadGrowth, 0.5) << "threads per round; " << log;
  const std::vector<double> settled(f.rssMb.begin() + kWarmUp, f.rssMb.end());
  const double growth = growthPerStep(settled);
  if (kResidentMemoryIsOurs) {
    EXPECT_LT(growth, 0.5) << "MB per round; " << log;
  }
  std::printf("%s: back within %ld ms at most, threads %ld -> %ld (%.2f per round), resident %.1f -> %.1f MB, "
              "%.3f MB per round after round %d\n",
              GetParam(), f.backMaxMs, f.threadsBefore, f.threadsAfter, threadGrowth, f.rssMb.front(), f.rssMb.back(),
              growth, kWarmUp);
}

INSTANTIATE_TEST_SUITE_P(Rounds, SceneWindowBadInput, ::testing::Values("resize", "recreate", "delete", "zero", "late"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace qo::test
