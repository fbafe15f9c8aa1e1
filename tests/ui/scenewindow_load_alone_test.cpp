// Scene windows shrunk to no size and back on a loaded machine, as a busy desktop has it:
// several processes at once, each a GL client on an X server of its own, beside three busy
// loops per core. Half of them also hold their main thread while the X server changes the
// window, so the toolkit reads both changes late. Every round of every one ends with its
// scene on screen again at the window's size.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "support/cpuhog.h"
#include "support/scenewindowrounds.h"
#include "support/xvfb.h"

namespace qo::test {
namespace {

TEST(SceneWindowUnderLoad, EveryWindowComesBackEveryRound) {
  constexpr int kCopies = 8, kRounds = 40;
  std::vector<std::unique_ptr<Xvfb>> servers;
  for (int i = 0; i < kCopies; ++i) {
    servers.push_back(std::make_unique<Xvfb>());
    ASSERT_TRUE(servers.back()->ok()) << "Xvfb did not start";
  }
  const CpuHog hog(3);
  std::vector<std::unique_ptr<SceneWindowRounds>> copies;
  for (int i = 0; i < kCopies; ++i)
    copies.push_back(std::make_unique<SceneWindowRounds>(*servers[static_cast<std::size_t>(i)],
                                                         i % 2 ? QStringLiteral("zero") : QStringLiteral("late"),
                                                         kRounds));
  int lost = 0;
  long backMax = 0;
  for (auto& copy : copies) {
    const SceneWindowFigures f = copy->finish();
    const std::string log = f.output.toStdString();
    EXPECT_EQ(f.exitCode, 0) << log;
    EXPECT_EQ(f.rssMb.size(), static_cast<std::size_t>(kRounds)) << log;
    lost += f.lostRounds;
    backMax = std::max(backMax, f.backMaxMs);
  }
  EXPECT_EQ(lost, 0);
  std::printf("%d copies of %d rounds: %d rounds with no frame, back within %ld ms at most\n", kCopies, kRounds, lost,
              backMax);
}

}  // namespace
}  // namespace qo::test
