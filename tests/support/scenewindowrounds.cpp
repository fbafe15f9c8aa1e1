/*
 * Runs the test child's scenewindow program on an Xvfb display and turns its printed report into
 * figures. The constructor starts the child at once, and finish() waits for it, then parses the
 * per-round lines and the summary line from its merged output. growthPerStep gives a slope that
 * outliers barely move, for series such as rssMb.
 */
#include "support/scenewindowrounds.h"

#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>

#include <sys/prctl.h>

#include "support/xvfb.h"

namespace qo::test {

SceneWindowRounds::SceneWindowRounds(const Xvfb& x, const QString& scenario, int rounds)
    : child_(std::make_unique<QProcess>()) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), x.display());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // One malloc arena: each new render thread would otherwise take an arena of its own
  // whose freed pages stay resident, which reads like a leak and is not one.
  env.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("1"));
  child_->setProcessEnvironment(env);
  child_->setProcessChannelMode(QProcess::MergedChannels);
  // The child is killed when the thread that started it ends, so it cannot outlive the test.
  child_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  child_->start(QStringLiteral(QO_TEST_CHILD), {QStringLiteral("scenewindow"), scenario, QString::number(rounds)});
}

SceneWindowFigures SceneWindowRounds::finish() {
  SceneWindowFigures f;
  // Waits up to eight minutes, then kills; the second wait reaps a killed child before its status
  // is read.
  if (!child_->waitForFinished(480000)) child_->kill();
  child_->waitForFinished(10000);
  f.output = QString::fromLocal8Bit(child_->readAll());
  f.exitCode = child_->exitStatus() == QProcess::NormalExit ? child_->exitCode() : -1;
  static const QRegularExpression round(
      QStringLiteral("^round \\d+ back after (-?\\d+) ms rss_mb ([0-9.]+) threads (\\d+)$"),
      QRegularExpression::MultilineOption);
  for (auto it = round.globalMatch(f.output); it.hasNext();) {
    const auto m = it.next();
    // A negative time marks a round whose scene never came back.
    if (m.captured(1).toLong() < 0) ++f.lostRounds;
    f.rssMb.push_back(m.captured(2).toDouble());
    f.threads.push_back(m.captured(3).toDouble());
  }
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

// Example: ys = 1, 2, 10 gives slopes 1, 4.5 and 8, whose median is 4.5; for an even count the
// upper middle slope is taken, and fewer than two values give 0.
double growthPerStep(const std::vector<double>& ys) {
  std::vector<double> slopes;
  for (std::size_t i = 0; i < ys.size(); ++i)
    for (std::size_t j = i + 1; j < ys.size(); ++j) slopes.push_back((ys[j] - ys[i]) / static_cast<double>(j - i));
  if (slopes.empty()) return 0;
  auto mid = slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2);
  std::nth_element(slopes.begin(), mid, slopes.end());
  return *mid;
}

}  // namespace qo::test
