#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/appdelegate.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "state/appinfo.h"
#include "state/appstate.h"
#include "support/fakesessionlock.h"
#include "support/fakewindowserver.h"
#include "support/manualscheduler.h"

namespace qo::test {

// A player whose play state the test sets.
class TestPlayer final : public Player {
 public:
  void setPlaying(bool playing) { isPlaying_ = playing; }
};

// A delegate with its lock panel and lock observers on a platform of doubles, in-memory
// settings and a hand-moved scheduler. The process's platform comes back afterwards.
class LockFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Platform::current();
    Platform p;
    p.defaults = defaults_;
    p.sessionLock = lock_;
    p.windowServer = server_;
    customise(p);
    Platform::install(p);
    overlayUnavailable = false;
    delegate_ = std::make_unique<AppDelegate>(state_, player_);
    delegate_->setScheduler(scheduler_);
    delegate_->permissionProbe = [this] { ++probes_; };
    delegate_->sceneEnv = [this] {
      SceneEnv env;
      env.state = &state_;
      env.player = &player_;
      env.defaults = defaults_.get();
      return env;
    };
    delegate_->makeLockPanel();
    delegate_->registerLockObservers();
  }
  void TearDown() override {
    delegate_.reset();
    Platform::install(saved_);
    overlayUnavailable = false;
  }
  // Lets a test change the platform before the delegate is made.
  virtual void customise(Platform&) {}

  LockPanel& panel() { return *delegate_->lockPanel(); }

  Platform saved_;
  std::shared_ptr<Defaults> defaults_ = std::make_shared<Defaults>(QString());
  std::shared_ptr<FakeSessionLock> lock_ = std::make_shared<FakeSessionLock>();
  std::shared_ptr<FakeWindowServer> server_ = std::make_shared<FakeWindowServer>();
  ManualScheduler scheduler_;
  AppState state_;
  TestPlayer player_;
  std::unique_ptr<AppDelegate> delegate_;
  int probes_ = 0;
};

}  // namespace qo::test
