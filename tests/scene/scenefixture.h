#pragma once

#include <QCoreApplication>

#include <memory>

#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "platform/musicscripts.h"
#include "scene/sceneenv.h"
#include "state/appstate.h"
#include "support/eventloop.h"
#include "support/fakescripthost.h"
#include "support/glharness.h"
#include "support/manualclock.h"
#include "ui/frameclock.h"
#include "ui/scenerenderer.h"

namespace qo::test {

// The shared objects a scene item reads, made for one test: presentation state,
// in-memory settings and a player on a script host of the test, whose music app runs.
struct SceneObjects {
  std::shared_ptr<FakeScriptHost> host = std::make_shared<FakeScriptHost>();
  std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
  ManualClock clock;
  AppState state;
  Defaults defaults{QString()};
  std::unique_ptr<Player> player;

  SceneObjects() {
    player = std::make_unique<Player>(host, apps, clock, false);
    player->commandPollDelayMs = 1000000;  // no status poll after a command
    apps->running.insert(bundleIdentifier(Source::spotify));
  }

  SceneEnv env(bool demo = false) {
    SceneEnv e;
    e.state = &state;
    e.player = player.get();
    e.defaults = &defaults;
    e.demo = demo;
    return e;
  }

  static Track track(const QString& id, double duration = 200, const QString& art = {}) {
    Track t;
    t.id = id;
    t.name = "Song " + id;
    t.artist = "Artist " + id;
    t.album = "Album";
    t.duration = duration;
    if (!art.isEmpty()) t.artworkURL = QUrl(art);
    return t;
  }

  // The command texts sent to the music app so far (waits for `count` of them).
  QStringList commands(int count) {
    waitUntil([&] { return host->executedScripts().size() >= count; });
    QStringList out;
    for (const QString& s : host->executedScripts())
      out << s.section(QStringLiteral(" to "), 1);
    return out;
  }
};

// Scene tests step animations by hand and render through the offscreen GL harness.
class SceneItemTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::FrameClock::shared().setManual(true); }
  void TearDown() override { ui::FrameClock::shared().setManual(false); }
  // Steps the frame clock in frames of 1/60 s.
  static void frames(int n) {
    for (int i = 0; i < n; ++i) ui::FrameClock::shared().step(1.0 / 60);
  }
  // Lets queued work (timer checks) run.
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  SceneObjects objects;
  ui::SceneRenderer scene;
};

}  // namespace qo::test
