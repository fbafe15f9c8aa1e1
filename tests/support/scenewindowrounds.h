#pragma once

#include <QProcess>
#include <QString>

#include <memory>
#include <vector>

namespace qo::test {

class Xvfb;

// What a child process that put a scene window through rounds of bad input reported
// (the child's "scenewindow" program).
struct SceneWindowFigures {
  int exitCode = -1;  // 0: every round came back; -1: crashed or killed
  long backMaxMs = -1, threadsBefore = -1, threadsAfter = -1, fdsBefore = -1, fdsAfter = -1;
  std::vector<double> rssMb;    // resident memory after each round
  std::vector<double> threads;  // the process's threads after each round
  int lostRounds = 0;           // rounds after which no frame showed the scene
  QString output;
};

// One such child on the X server `x`, started at construction; finish() waits for it.
// Several may run at once.
class SceneWindowRounds {
 public:
  SceneWindowRounds(const Xvfb& x, const QString& scenario, int rounds);
  SceneWindowFigures finish();

 private:
  std::unique_ptr<QProcess> child_;
};

// How fast `ys` grows per step: the median of the slopes between every two of them
// (Theil and Sen), which a few jumps or dips do not move.
double growthPerStep(const std::vector<double>& ys);

}  // namespace qo::test
