/*
 * Tests how the battery saver setting, low power mode and battery state combine into a PowerLevel
 * at three layers. computePowerLevel is the pure rule. PowerMonitor reads a fake power source and
 * Defaults and reports source changes through its onChange callback, queued on the event loop.
 * AppDelegate::applyPower publishes the monitor's level to AppState, emitting powerChanged only on
 * a change and inside an animation.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/appdelegate.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "state/appstate.h"
#include "state/powermonitor.h"
#include "state/settings.h"
#include "support/eventloop.h"
#include "support/fakepowersource.h"
#include "ui/animation.h"

namespace qo {
namespace {

// For example auto, unplugged and without low power mode gives reduced, and on with low power mode
// gives minimal whatever the battery.
TEST(PowerLevelTest, TableOfSaverLowPowerAndBattery) {
  struct Case {
    BatterySaver saver;
    bool lowPower, battery;
    PowerLevel want;
  };
  const Case cases[] = {
      // Off ignores everything else.
      {BatterySaver::off, false, false, PowerLevel::full},
      {BatterySaver::off, true, true, PowerLevel::full},
      {BatterySaver::off, true, false, PowerLevel::full},
      {BatterySaver::off, false, true, PowerLevel::full},
      // Auto follows the battery; low power mode wins.
      {BatterySaver::auto_, false, false, PowerLevel::full},
      {BatterySaver::auto_, false, true, PowerLevel::reduced},
      {BatterySaver::auto_, true, false, PowerLevel::minimal},
      {BatterySaver::auto_, true, true, PowerLevel::minimal},
      // On is reduced on mains too.
      {BatterySaver::on, false, false, PowerLevel::reduced},
      {BatterySaver::on, false, true, PowerLevel::reduced},
      {BatterySaver::on, true, false, PowerLevel::minimal},
  };
  for (const Case& c : cases)
    EXPECT_EQ(computePowerLevel(c.saver, c.lowPower, c.battery), c.want)
        << toRaw(c.saver).toStdString() << " lowPower=" << c.lowPower << " battery=" << c.battery;
}

struct PowerMonitorTest : ::testing::Test {
  std::shared_ptr<test::FakePowerSource> source = std::make_shared<test::FakePowerSource>();
  std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(QString());
  // source and defaults are declared first, so they are already built when monitor is initialised
  // from them.
  PowerMonitor monitor{source, defaults};
};

// With battery and low power mode both true, every unreadable setting falls back to off and full:
// "AUTO" and "On" differ in case, "" and "1" are not names, and an integer is not text. Only the
// exact "on" gives minimal here.
TEST_F(PowerMonitorTest, SettingTextsAndMissingSource) {
  source->setOnBattery(true);
  source->setLowPowerMode(true);
  EXPECT_EQ(monitor.level(), PowerLevel::full);  // absent setting is off
  for (const char* text : {"off", "AUTO", "On", "", "1"}) {
    defaults->set(keys::batterySaver, QString::fromLatin1(text));
    EXPECT_EQ(monitor.level(), PowerLevel::full) << text;
  }
  defaults->set(keys::batterySaver, 1);  // not a text
  EXPECT_EQ(monitor.level(), PowerLevel::full);
  defaults->set(keys::batterySaver, QStringLiteral("on"));
  EXPECT_EQ(monitor.level(), PowerLevel::minimal);

  // A monitor without a source can still start; it reads as on mains without low power mode, so
  // "on" gives reduced.
  PowerMonitor bare(nullptr, defaults);
  bare.start();
  EXPECT_FALSE(bare.onBattery());
  EXPECT_EQ(bare.level(), PowerLevel::reduced);  // on, mains, no low power mode
}

// A second start does not start the source again.
TEST_F(PowerMonitorTest, AutoFollowsUnplugAndLowPowerThroughOnChange) {
  defaults->set(keys::batterySaver, QStringLiteral("auto"));
  std::vector<PowerLevel> seen;
  monitor.onChange = [&] { seen.push_back(monitor.level()); };
  monitor.start();
  EXPECT_EQ(source->starts, 1);
  monitor.start();  // once only
  EXPECT_EQ(source->starts, 1);
  EXPECT_EQ(monitor.level(), PowerLevel::full);

  source->setOnBattery(true);
  EXPECT_TRUE(seen.empty()) << "delivered after the current main-queue work, not inside the notification";
  // waitUntil runs the event loop until the queued callback arrives; each of the three source
  // changes below yields exactly one callback, giving reduced, minimal and then reduced again
  // because the battery is still in use.
  ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen.back(), PowerLevel::reduced);

  source->setLowPowerMode(true);
  ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen.back(), PowerLevel::minimal);

  source->setLowPowerMode(false);
  ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen.back(), PowerLevel::reduced);

  // No handler set: a notification is harmless.
  monitor.onChange = nullptr;
  // A notification with no handler, followed by a short spin of the event loop so any queued
  // delivery actually runs.
  source->notify();
  test::spin(20);
}

// The slot records ui::currentAnimation while powerChanged is being emitted, which shows the
// animation the change is published in.
TEST_F(PowerMonitorTest, ApplyPowerPublishesOnlyChangesWithTheirAnimation) {
  AppState state;
  Player player;
  AppDelegate delegate(state, player);
  delegate.setPowerMonitor(&monitor);

  int changes = 0;
  ui::Animation during;
  QObject::connect(&state, &AppState::powerChanged, [&](PowerLevel) {
    ++changes;
    during = ui::currentAnimation();
  });

  // The level is already full, so nothing is emitted.
  delegate.applyPower();  // full already
  EXPECT_EQ(changes, 0);

  defaults->set(keys::batterySaver, QStringLiteral("on"));
  delegate.applyPower();
  EXPECT_EQ(state.power(), PowerLevel::reduced);
  EXPECT_EQ(changes, 1);
  // Off to on on mains gives reduced, published inside easeInOut(0.6).
  EXPECT_EQ(during, ui::Animation::easeInOut(0.6));

  source->setOnBattery(true);  // on stays reduced on battery
  delegate.applyPower();
  // Still reduced on battery under on, so no second signal.
  EXPECT_EQ(changes, 1);

  source->setLowPowerMode(true);
  delegate.applyPower();
  EXPECT_EQ(state.power(), PowerLevel::minimal);
  EXPECT_EQ(changes, 2);
  // After applyPower returns, no animation is current any more.
  EXPECT_TRUE(ui::currentAnimation().isNone());

  // A settings change takes effect at once.
  defaults->set(keys::batterySaver, QStringLiteral("off"));
  // defaultsChanged recomputes and publishes at once, without a separate applyPower call.
  delegate.defaultsChanged();
  EXPECT_EQ(state.power(), PowerLevel::full);
}

}  // namespace
}  // namespace qo
