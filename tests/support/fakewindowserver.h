/*
 * Stands in for the window server in tests: each call that reaches the log appends one line to
 * `calls` in call order, while the public fields decide what the space calls return, so a test can
 * set an outcome and then compare the log.
 */
#pragma once

#include <QStringList>
#include <QWidget>

#include "platform/windowserver.h"

namespace qo::test {

// A window server that has (or lacks) a lock-screen space and records every call.
class FakeWindowServer final : public WindowServer {
 public:
  bool hasSpace = true;
  std::uint64_t nextSpace = 42;
  std::int32_t addStatus = 0;
  QStringList calls;
  QVector<std::int64_t> lastWindows;

  // Logs the level by name and mirrors it on the widget: only screenSaver sets the stays-on-top
  // flag, and any other level clears it.
  void setLevel(QWidget& window, WindowLevel level) override {
    calls << QStringLiteral("setLevel %1").arg(level == WindowLevel::screenSaver ? "screenSaver" : "aboveDesktop");
    window.setWindowFlag(Qt::WindowStaysOnTopHint, level == WindowLevel::screenSaver);
  }
  int spaceQueries = 0;
  // Counted in spaceQueries rather than written to calls.
  bool hasLockScreenSpace() override {
    ++spaceQueries;
    return hasSpace;
  }
  std::int32_t mainConnection() override {
    calls << QStringLiteral("connection");
    return 7;
  }
  std::uint64_t createSpace(std::int32_t c, int a, int b) override {
    calls << QStringLiteral("create %1 %2 %3").arg(c).arg(a).arg(b);
    return nextSpace;
  }
  void setSpaceAbsoluteLevel(std::int32_t c, std::uint64_t s, int level) override {
    calls << QStringLiteral("level %1 %2 %3").arg(c).arg(s).arg(level);
  }
  void showSpaces(std::int32_t c, const QVector<std::uint64_t>& spaces) override {
    QStringList ids;
    for (auto s : spaces) ids << QString::number(s);
    calls << QStringLiteral("show %1 [%2]").arg(c).arg(ids.join(','));
  }
  // Keeps the window list for inspection, logs only its length, and answers addStatus.
  std::int32_t addWindowsAndRemoveFromSpaces(std::int32_t c, std::uint64_t s, const QVector<std::int64_t>& windows,
                                             int flags) override {
    lastWindows = windows;
    calls << QStringLiteral("add %1 %2 %3 windows %4").arg(c).arg(s).arg(flags).arg(windows.size());
    return addStatus;
  }
};

}  // namespace qo::test
