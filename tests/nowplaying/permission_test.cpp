/*
 * These tests check how automation permission is read and reported. checkAutomation is probed on a
 * worker queue against a fake MPRIS player on a private D-Bus daemon, whose calls the main thread
 * serves. The fake answers, denies, hangs or vanishes, and each case maps to an AutomationState.
 * Numeric system codes are mapped to states too, and an app that has quit is never asked.
 * PermissionStatus::refresh runs its checker off the main thread and publishes both apps together.
 * AutomationBlockedAlert shows one alert per source and none while the lock screen is shown.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>

#include "base/serialqueue.h"
#include "nowplaying/permissionstatus.h"
#include "platform/linux/mprisbridge.h"
#include "state/appstate.h"
#include "support/dbusdaemon.h"
#include "support/eventloop.h"
#include "support/fakempris.h"
#include "support/fakescripthost.h"
#include "support/recordingalerts.h"

namespace qo {
namespace {

using test::FakeMprisPlayer;

// The app identifiers passed to checkAutomation and to isRunning.
const QString spotifyId = QStringLiteral("com.spotify.client");
const QString musicId = QStringLiteral("com.apple.Music");
// The bus name the bridge is given for the Music player; the fake Music player registers under it.
const QString musicBus = QStringLiteral("org.mpris.MediaPlayer2.testmusic");

// The check on a private bus against a fake player, run off the main thread while
// the main thread serves the fake.
struct AutomationProbeTest : ::testing::Test {
  test::DBusDaemon bus;
  std::unique_ptr<MprisBridge> bridge;
  // The serial worker runs the blocking check so the main thread stays free to serve the fake
  // player.
  SerialQueue worker{"test.permission"};

  void SetUp() override {
    ASSERT_TRUE(bus.ok());
    bridge = std::make_unique<MprisBridge>(bus.address(), musicBus, 1500);
    bridge->startObserving();
  }
  // The result starts at -1, which no state value uses. It lives in a shared_ptr copied into the
  // task, so the task can still write to it after this call returns on a timeout. The bridge
  // serves as both arguments: the running-app list and the script host.
  AutomationState check(const QString& id) {
    auto result = std::make_shared<std::atomic<int>>(-1);
    MprisBridge* b = bridge.get();
    worker.async([=] { *result = int(checkAutomation(id, b, b)); });
    // Spins the main thread until the worker stores a state.
    EXPECT_TRUE(test::waitUntil([&] { return *result >= 0; }));
    return AutomationState(result->load());
  }
  // The bridge learns of new bus owners asynchronously, so this waits until its running view
  // matches.
  bool seenRunning(const QString& id, bool running) {
    return test::waitUntil([&] { return bridge->isRunning(id) == running; });
  }
};

TEST_F(AutomationProbeTest, AnswersDenialsAbsenceAndSilence) {
  // No player is registered yet, so the app counts as not running.
  EXPECT_EQ(check(spotifyId), AutomationState::appNotRunning);

  // Registers the fake under Spotify's bus name; Music stays unregistered and keeps reading not
  // running.
  FakeMprisPlayer spotify(bus.address(), MprisBridge::spotifyBusName());
  ASSERT_TRUE(spotify.isRegistered());
  ASSERT_TRUE(seenRunning(spotifyId, true));
  EXPECT_EQ(check(spotifyId), AutomationState::allowed);
  EXPECT_EQ(check(musicId), AutomationState::appNotRunning);

  // The same running player now refuses the call, which reads as denied.
  spotify.mode = FakeMprisPlayer::Mode::deny;
  EXPECT_EQ(check(spotifyId), AutomationState::denied);

  // A player that never answers reads unknown once the check's bound has passed.
  spotify.mode = FakeMprisPlayer::Mode::hang;
  EXPECT_EQ(check(spotifyId), AutomationState::unknown);

  // Gone between the listing and the probe: the bus says there is no owner.
  FakeMprisPlayer music(bus.address(), musicBus);
  ASSERT_TRUE(seenRunning(musicId, true));
  music.mode = FakeMprisPlayer::Mode::vanish;
  const AutomationState vanished = check(musicId);
  // The owner can disappear before or during the probe, so either state is accepted here.
  EXPECT_TRUE(vanished == AutomationState::appNotRunning || vanished == AutomationState::unknown);
  // Once the owner is gone, every later check reads not running.
  EXPECT_EQ(check(musicId), AutomationState::appNotRunning);
}

// Maps system codes: 0 means allowed, two codes mean denied and not asked, one means not running,
// and the other two tested here fall back to unknown.
TEST(AutomationState, CodesOfTheSystemQuery) {
  EXPECT_EQ(automationStateForCode(0), AutomationState::allowed);
  EXPECT_EQ(automationStateForCode(-1743), AutomationState::denied);
  EXPECT_EQ(automationStateForCode(-1744), AutomationState::notAsked);
  EXPECT_EQ(automationStateForCode(-600), AutomationState::appNotRunning);
  EXPECT_EQ(automationStateForCode(-1712), AutomationState::unknown);
  EXPECT_EQ(automationStateForCode(-1708), AutomationState::unknown);

  // A quit app is never asked.
  test::FakeScriptHost host;
  test::FakeRunningApps apps;
  // With no running apps the host is never probed.
  EXPECT_EQ(checkAutomation(spotifyId, &apps, &host), AutomationState::appNotRunning);
  EXPECT_TRUE(host.probed.isEmpty());
  apps.running << spotifyId;
  host.permission = -1743;
  // Once the app runs, the host's code -1743 goes through the same mapping and gives denied.
  EXPECT_EQ(checkAutomation(spotifyId, &apps, &host), AutomationState::denied);
}

// Both rows change together, on the main thread, after the checks ran elsewhere.
TEST(PermissionStatus, RefreshPublishesBothAppsTogether) {
  // This stays true only if the checker never runs on the main thread.
  std::atomic<bool> offMain{true};
  const Qt::HANDLE mainThread = QThread::currentThreadId();
  PermissionStatus status([&](const QString& id) {
    if (QThread::currentThreadId() == mainThread) offMain = false;
    return id == spotifyId ? AutomationState::denied : AutomationState::appNotRunning;
  });
  // Both rows read unknown until a refresh has published results.
  EXPECT_EQ(status.spotify(), AutomationState::unknown);
  EXPECT_EQ(status.music(), AutomationState::unknown);
  int announcements = 0;
  QList<std::pair<AutomationState, AutomationState>> seen;
  QObject::connect(&status, &PermissionStatus::willChange, [&] { ++announcements; });
  // When musicChanged fires, the Spotify row must already hold its new value, which shows both
  // rows change together.
  QObject::connect(&status, &PermissionStatus::musicChanged, [&] { seen.append({status.spotify(), status.music()}); });
  status.refresh();
  ASSERT_TRUE(test::waitUntil([&] { return !seen.isEmpty(); }));
  EXPECT_TRUE(offMain);
  // One willChange announcement covers both changes.
  EXPECT_EQ(announcements, 1);
  EXPECT_EQ(seen.first(), std::make_pair(AutomationState::denied, AutomationState::appNotRunning));
}

struct BlockedAlertTest : ::testing::Test {
  AppState state;
  std::shared_ptr<test::RecordingAlerts> alerts = std::make_shared<test::RecordingAlerts>();
  // The alert reads the lock-screen flag from the state and shows its alerts through the recorder.
  AutomationBlockedAlert alert{state, alerts};
};

TEST_F(BlockedAlertTest, OncePerAppAndRunAndNeverOnTheLockScreen) {
  state.setOnLockScreen(true);
  alert.show(Source::spotify);
  EXPECT_TRUE(alerts->shown.isEmpty());
  // A call suppressed by the lock screen does not count as alerted, so the source can still be
  // alerted later.
  EXPECT_TRUE(alert.alertedSources().empty());

  state.setOnLockScreen(false);
  alert.show(Source::spotify);
  // The repeated Spotify call is dropped, so two alerts remain, one per source.
  alert.show(Source::spotify);
  alert.show(Source::music);
  ASSERT_EQ(alerts->shown.size(), 2);
  EXPECT_EQ(alerts->shown[0].message, QStringLiteral("Quorvane Orbel can't see what Spotify is playing"));
  EXPECT_EQ(alerts->shown[1].message, QStringLiteral("Quorvane Orbel can't see what Music is playing"));
  EXPECT_TRUE(alerts->shown[0].informativeText.startsWith(QStringLiteral("Your system is blocking Quorvane Orbel from Spotify. ")));
  EXPECT_TRUE(alerts->shown[0].informativeText.endsWith(QStringLiteral("Then quit and reopen Quorvane Orbel.")));
  EXPECT_FALSE(alerts->shown[0].informativeText.contains(QStringLiteral("macOS")));
  EXPECT_EQ(alerts->shown[0].buttons, QStringList{QStringLiteral("OK")});
}

}  // namespace
}  // namespace qo
