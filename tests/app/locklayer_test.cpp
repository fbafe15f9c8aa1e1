/*
 * Tests LockScreenLayer against a fake window server that records each call as a string, and tests
 * the picker that chooses why the lock screen overlay is off. The first successful move creates a
 * space, sets its level, shows it and then adds the window; later moves only add the window. If
 * the space symbols are missing or there is no server, every call logs and fails. If creation
 * yields space 0, the move fails quietly and the next move tries creation again.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "app/lockscreenlayer.h"
#include "state/overlayoff.h"
#include "support/fakewindowserver.h"

namespace qo::test {
namespace {

// Members are initialised in declaration order, so the server and the log list exist before the
// layer that takes them. The logger lambda appends each message to logs.
struct LockLayer : ::testing::Test {
  std::shared_ptr<FakeWindowServer> server = std::make_shared<FakeWindowServer>();
  QStringList logs;
  LockScreenLayer layer{server, [this](const QString& m) { logs << m; }};
  QWidget window;
};

TEST_F(LockLayer, FirstMoveCreatesTheSpaceLaterMovesReuseIt) {
  // A nonzero add status, here -3, is written into the log line, but the move still answers true.
  server->addStatus = -3;  // reported, never a failure
  ASSERT_TRUE(layer.moveToLockScreenSpace(window));
  // The space id 42 comes from the fake and reappears in the level, show and add calls. The layer
  // asks for a connection before every move.
  EXPECT_EQ(server->calls, (QStringList{"connection", "create 7 1 0", "level 7 42 400", "show 7 [42]",
                                        "add 7 42 7 windows 1"}));
  EXPECT_EQ(server->lastWindows, (QVector<std::int64_t>{static_cast<std::int64_t>(window.winId())}));
  EXPECT_EQ(logs, (QStringList{"lock screen layer 42, add result -3"}));

  server->calls.clear();
  server->addStatus = 0;
  ASSERT_TRUE(layer.moveToLockScreenSpace(window));
  // The second move skips create, level and show because the layer keeps the space it made the
  // first time.
  EXPECT_EQ(server->calls, (QStringList{"connection", "add 7 42 7 windows 1"}));
  EXPECT_EQ(logs.size(), 1);
  EXPECT_EQ(layer.space(), 42u);
}

// With hasSpace off, the layer logs the same message on each call and never reaches the server. A
// null server takes the same path.
TEST_F(LockLayer, MissingSpaceLogsAtEveryCall) {
  server->hasSpace = false;
  EXPECT_FALSE(layer.moveToLockScreenSpace(window));
  EXPECT_FALSE(layer.moveToLockScreenSpace(window));
  EXPECT_EQ(logs, (QStringList{"SkyLight symbols missing", "SkyLight symbols missing"}));
  EXPECT_TRUE(server->calls.isEmpty());

  LockScreenLayer none(nullptr, [this](const QString& m) { logs << m; });
  EXPECT_FALSE(none.moveToLockScreenSpace(window));
  EXPECT_EQ(logs.size(), 3);
}

TEST_F(LockLayer, FailedCreationAnswersFalseQuietlyAndIsTriedAgain) {
  // A created space of 0 means no space. The sequence stops after the level call with no show, no
  // add and no log line, and the space is not remembered.
  server->nextSpace = 0;
  EXPECT_FALSE(layer.moveToLockScreenSpace(window));
  EXPECT_EQ(server->calls, (QStringList{"connection", "create 7 1 0", "level 7 0 400"}));
  EXPECT_TRUE(logs.isEmpty());

  server->calls.clear();
  server->nextSpace = 9;
  EXPECT_TRUE(layer.moveToLockScreenSpace(window));
  EXPECT_EQ(server->calls.first(), "connection");
  EXPECT_EQ(server->calls.at(1), "create 7 1 0");
  EXPECT_EQ(logs, (QStringList{"lock screen layer 9, add result 0"}));
}

TEST(OverlayOffReason, ReasonsInPriorityOrder) {
  const QString safe = "Safe mode: the lock screen overlay is off.";
  const QString disabled = "Lock screen overlay is turned off in Settings.";
  const QString untested = "Lock screen overlay is off: not yet tested on macOS 28. The wallpaper still works.";
  const QString unavailable = "Lock screen overlay is unavailable on this computer. The wallpaper still works.";
  struct Case {
    OverlayOffInputs in;
    std::optional<QString> reason;
  };
  // Safe mode outranks the disabled setting, which outranks the untested version, which outranks
  // unavailable. Every case whose last field is false yields no reason. At version 27 the untested
  // reason gives way to unavailable.
  const Case cases[] = {
      {{}, std::nullopt},
      {{true, true, 28, false, true}, safe},
      {{false, true, 28, false, true}, disabled},
      {{false, false, 28, false, true}, untested},
      {{false, false, 28, true, true}, unavailable},
      {{false, false, 27, false, true}, unavailable},
      {{false, false, 26, false, false}, std::nullopt},
      {{false, false, 28, true, false}, std::nullopt},
      {{false, false, 0, false, false}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason.value_or("-").toStdString());
    EXPECT_EQ(overlayOffReason(c.in), c.reason);
  }
  // With every other field at its default, version 31 alone yields the untested reason, and the
  // version number appears in the text.
  OverlayOffInputs later;
  later.systemMajorVersion = 31;
  EXPECT_EQ(overlayOffReason(later),
            "Lock screen overlay is off: not yet tested on macOS 31. The wallpaper still works.");
}

}  // namespace
}  // namespace qo::test
