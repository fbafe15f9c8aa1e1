/*
 * Drives the lock delegate through LockFixture. A fake session lock sends lock and unlock notices
 * and answers polls, a fake window server records calls, a manual scheduler runs delayed steps,
 * and state_ holds the presentation flags. The tests cover the lock sequence, the fade and
 * order-out after unlock, the audio probe one second after unlock, and the paths where the overlay
 * stays off. They also cover the poll, which keeps a single query in flight and acts only when its
 * answer disagrees with the state. After the delegate is reset, delayed steps and late answers
 * must change nothing.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "state/overlayoff.h"
#include "state/settings.h"
#include "support/eventloop.h"
#include "support/lockfixture.h"

namespace qo::test {
namespace {

using LockOverlay = LockFixture;

// A single lock notice moves the panel, by its window id, into a newly created space and shows it
// with the settings closed.
TEST_F(LockOverlay, LockShowsThePanelInTheLockScreenSpace) {
  lock_->sendLocked();

  EXPECT_EQ(state_.presentation(), Presentation::lock);
  EXPECT_TRUE(state_.active());
  EXPECT_TRUE(state_.onLockScreen());
  EXPECT_TRUE(state_.uiVisible());
  EXPECT_FALSE(state_.showSettings());
  EXPECT_FALSE(delegate_->lockedWithoutOverlay());
  EXPECT_TRUE(panel().isVisible());
  EXPECT_FALSE(overlayUnavailable.load());
  ASSERT_EQ(server_->lastWindows.size(), 1);
  EXPECT_EQ(server_->lastWindows[0], static_cast<std::int64_t>(panel().winId()));
  EXPECT_TRUE(server_->calls.contains(QStringLiteral("create 7 1 0")));
}

TEST_F(LockOverlay, LayoutFollowsPlayStateAndLockOpens) {
  struct Case {
    bool playing;
    const char* lockOpens;  // nullptr: not set
    bool expanded;
  };
  // The panel expands only while playing, except when lockOpens is "widget". "fullScreen" does not
  // expand a paused player, and an unknown value behaves as if the key were unset.
  const Case cases[] = {
      {false, nullptr, false}, {false, "fullScreen", false}, {true, nullptr, true},
      {true, "fullScreen", true}, {true, "widget", false},   {true, "bogus", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.playing << " " << (c.lockOpens ? c.lockOpens : "-"));
    player_.setPlaying(c.playing);
    if (c.lockOpens)
      defaults_->set(keys::lockOpens, QString::fromLatin1(c.lockOpens));
    else
      defaults_->remove(keys::lockOpens);
    // Settings are opened before each lock so the test can check that the lock closes them.
    state_.setShowSettings(true);
    lock_->sendLocked();  // a second lock runs the whole sequence again
    EXPECT_EQ(state_.expanded(), c.expanded);
    EXPECT_FALSE(state_.showSettings());
    EXPECT_EQ(state_.presentation(), Presentation::lock);
  }
  // One space for the run; the panel is moved into it at every lock.
  EXPECT_EQ(server_->calls.filter(QStringLiteral("create")).size(), 1);
  // Six locks produce six adds but only one create, because the layer reuses its space.
  EXPECT_EQ(server_->calls.filter(QStringLiteral("add")).size(), 6);
}

TEST_F(LockOverlay, OffReasonKeepsThePanelDownUntilUnlock) {
  // With the overlay disabled, the lock leaves the panel hidden, the scene inactive and the space
  // never queried.
  defaults_->set(keys::lockOverlayDisabled, true);
  state_.setPresentation(Presentation::desktop);

  lock_->sendLocked();
  EXPECT_TRUE(delegate_->lockedWithoutOverlay());
  EXPECT_FALSE(panel().isVisible());
  EXPECT_EQ(server_->spaceQueries, 0);
  EXPECT_FALSE(state_.active());

  // onLockScreen is set by hand to show that this unlock only clears the locked-without-overlay
  // flag and schedules no delayed step.
  state_.setOnLockScreen(true);
  lock_->sendUnlocked();
  EXPECT_FALSE(delegate_->lockedWithoutOverlay());
  EXPECT_TRUE(state_.onLockScreen());  // only the flag is cleared
  EXPECT_EQ(scheduler_.pending(), 0u);
}

TEST_F(LockOverlay, FailedMoveMarksTheOverlayUnavailableForTheRun) {
  // Without a space the move fails. The run is then marked unavailable and the presentation falls
  // back to none.
  server_->hasSpace = false;
  player_.setPlaying(true);

  lock_->sendLocked();
  EXPECT_TRUE(overlayUnavailable.load());
  EXPECT_TRUE(delegate_->lockedWithoutOverlay());
  EXPECT_FALSE(panel().isVisible());
  EXPECT_EQ(state_.presentation(), Presentation::none);
  EXPECT_FALSE(state_.active());
  EXPECT_FALSE(state_.onLockScreen());
  EXPECT_TRUE(state_.expanded());  // as computed before the move
  EXPECT_TRUE(state_.uiVisible());
  // After the failure, the argument-free form reports the unavailable reason.
  EXPECT_EQ(overlayOffReason(),
            QStringLiteral("Lock screen overlay is unavailable on this computer. The wallpaper still works."));

  lock_->sendUnlocked();
  EXPECT_FALSE(delegate_->lockedWithoutOverlay());

  // spaceQueries stays at 1 because the unavailable mark stops later locks from trying again.
  server_->hasSpace = true;  // no later lock tries again
  lock_->sendLocked();
  EXPECT_EQ(server_->spaceQueries, 1);
  EXPECT_TRUE(delegate_->lockedWithoutOverlay());
}

TEST_F(LockOverlay, UnlockFadesThenOrdersThePanelOut) {
  player_.setPlaying(true);
  lock_->sendLocked();
  // Mouse events are turned on here so the test can see the unlock turn them off again.
  panel().setIgnoresMouseEvents(false);

  lock_->sendUnlocked();
  EXPECT_FALSE(state_.onLockScreen());
  EXPECT_FALSE(state_.active());
  EXPECT_FALSE(state_.expanded());
  EXPECT_FALSE(state_.showSettings());
  EXPECT_TRUE(panel().ignoresMouseEvents());
  EXPECT_EQ(state_.presentation(), Presentation::lock);
  EXPECT_TRUE(panel().isVisible());

  // The panel is still shown at 0.29 s and ordered out by 0.31 s, when the presentation drops to
  // none, so the fade ends between the two.
  scheduler_.advance(0.29);
  EXPECT_TRUE(panel().isVisible());
  scheduler_.advance(0.02);
  EXPECT_FALSE(panel().isVisible());
  EXPECT_EQ(state_.presentation(), Presentation::none);
}

TEST_F(LockOverlay, LockWithinTheFadeKeepsThePanel) {
  lock_->sendLocked();
  lock_->sendUnlocked();
  // A lock 0.1 s into the fade cancels the pending order-out, so a full second later the panel and
  // lock state are still in place.
  scheduler_.advance(0.1);
  lock_->sendLocked();
  scheduler_.advance(1.0);
  EXPECT_TRUE(panel().isVisible());
  EXPECT_EQ(state_.presentation(), Presentation::lock);
  EXPECT_TRUE(state_.active());
  EXPECT_TRUE(state_.onLockScreen());
}

TEST_F(LockOverlay, UnlockWithNothingShownStillClearsTheScene) {
  state_.setOnLockScreen(true);
  state_.setActive(true);
  state_.setExpanded(true);
  state_.setShowSettings(true);
  state_.setPresentation(Presentation::desktop);
  panel().setIgnoresMouseEvents(false);

  lock_->sendUnlocked();
  EXPECT_FALSE(state_.onLockScreen());
  EXPECT_FALSE(state_.active());
  EXPECT_FALSE(state_.expanded());
  EXPECT_FALSE(state_.showSettings());
  EXPECT_TRUE(panel().ignoresMouseEvents());
  scheduler_.advance(1.5);
  // probes_ is 1 because the audio probe still runs one second after the unlock.
  EXPECT_EQ(state_.presentation(), Presentation::desktop);  // the finish finds no lock presentation
  EXPECT_EQ(probes_, 1);
}

TEST_F(LockOverlay, UnlockProbesAudioOneSecondLaterUntilGranted) {
  // The probe fires at one second: none at 0.99 s, one at 1.01 s.
  lock_->sendUnlocked();
  scheduler_.advance(0.99);
  EXPECT_EQ(probes_, 0);
  scheduler_.advance(0.02);
  EXPECT_EQ(probes_, 1);

  // Once audioTapGranted is set, a later unlock schedules no probe, so the count stays at 1.
  defaults_->set(keys::audioTapGranted, true);
  lock_->sendLocked();
  lock_->sendUnlocked();
  scheduler_.advance(2.0);
  EXPECT_EQ(probes_, 1);
}

TEST_F(LockOverlay, DelayedStepsDoNothingOnceTheDelegateIsGone) {
  lock_->sendLocked();
  lock_->sendUnlocked();
  // Resetting the delegate before its fade and probe run means advancing past both does nothing.
  delegate_.reset();
  scheduler_.advance(2.0);
  EXPECT_EQ(probes_, 0);
}

TEST_F(LockOverlay, PollShowsAndHidesOnDisagreementOnly) {
  // The poll answers locked while the state is unlocked. That disagreement shows the overlay,
  // giving one add.
  lock_->isLocked = true;
  delegate_->pollLockState();
  ASSERT_TRUE(waitUntil([&] { return !delegate_->lockCheckInFlight(); }));
  EXPECT_EQ(state_.presentation(), Presentation::lock);
  EXPECT_EQ(server_->calls.filter(QStringLiteral("add")).size(), 1);

  delegate_->pollLockState();  // agrees: nothing more
  ASSERT_TRUE(waitUntil([&] { return !delegate_->lockCheckInFlight(); }));
  EXPECT_EQ(server_->calls.filter(QStringLiteral("add")).size(), 1);

  lock_->isLocked = false;
  delegate_->pollLockState();
  ASSERT_TRUE(waitUntil([&] { return !delegate_->lockCheckInFlight(); }));
  EXPECT_FALSE(state_.onLockScreen());
  // An unlocked answer that disagrees goes through the same unlock fade, so the presentation is
  // none after 0.3 s.
  scheduler_.advance(0.3);
  EXPECT_EQ(state_.presentation(), Presentation::none);
}

TEST_F(LockOverlay, PollLeavesLockedWithoutOverlayAlone) {
  defaults_->set(keys::lockOverlayDisabled, true);
  lock_->sendLocked();
  ASSERT_TRUE(delegate_->lockedWithoutOverlay());
  // Re-enabling the overlay does not make the poll show it, because the delegate already counts
  // itself locked.
  defaults_->set(keys::lockOverlayDisabled, false);

  lock_->isLocked = true;
  delegate_->pollLockState();
  ASSERT_TRUE(waitUntil([&] { return !delegate_->lockCheckInFlight(); }));
  EXPECT_EQ(state_.presentation(), Presentation::none);  // the poll did not show
  lock_->sendLocked();                                   // the notification does
  EXPECT_EQ(state_.presentation(), Presentation::lock);
}

TEST_F(LockOverlay, PollUnlockedEndsLockedWithoutOverlay) {
  defaults_->set(keys::lockOverlayDisabled, true);
  lock_->sendLocked();
  // The fake's answer here ends the locked-without-overlay state without any unlock notice.
  delegate_->pollLockState();
  ASSERT_TRUE(waitUntil([&] { return !delegate_->lockCheckInFlight(); }));
  EXPECT_FALSE(delegate_->lockedWithoutOverlay());
}

TEST_F(LockOverlay, PollKeepsOneQueryInFlight) {
  // hold keeps each query pending until release. The poll ticks every two seconds: no query at 1.9
  // s, one by 2.1 s.
  lock_->hold();
  delegate_->startLockPoll();
  scheduler_.advance(1.9);
  EXPECT_EQ(lock_->queries.load(), 0);
  scheduler_.advance(0.2);
  ASSERT_TRUE(waitUntil([&] { return lock_->queries.load() == 1; }));
  scheduler_.advance(10.0);  // five more ticks while the query hangs
  delegate_->pollLockState();
  // Five more ticks and a manual poll start no second query while the first one hangs.
  EXPECT_TRUE(delegate_->lockCheckInFlight());
  lock_->isLocked = true;
  lock_->release();
  ASSERT_TRUE(waitUntil([&] { return !delegate_->lockCheckInFlight(); }));
  EXPECT_EQ(lock_->queries.load(), 1);
  EXPECT_EQ(state_.presentation(), Presentation::lock);

  // Once the answer has landed, the next tick may query again.
  scheduler_.advance(2.0);  // the next tick queries again
  ASSERT_TRUE(waitUntil([&] { return lock_->queries.load() == 2 && !delegate_->lockCheckInFlight(); }));
}

TEST_F(LockOverlay, AnswerArrivingAfterTheDelegateIsGoneIsDropped) {
  lock_->isLocked = true;
  delegate_->pollLockState();
  delegate_.reset();  // waits for the queue; the answer is still queued
  // Spinning the event loop lets a queued answer arrive, yet the presentation stays none.
  spin(50);
  EXPECT_EQ(state_.presentation(), Presentation::none);
}

TEST_F(LockOverlay, ScreenChangeRefitsThePanel) {
  panel().setGeometry(10, 10, 20, 20);
  delegate_->fitWindowsToScreen();
  // fitWindowsToScreen sets the panel's geometry to the primary screen's full geometry.
  EXPECT_EQ(panel().geometry(), QGuiApplication::primaryScreen()->geometry());
}

class LockOverlayWithoutSessionLock : public LockFixture {
  void customise(Platform& p) override { p.sessionLock.reset(); }
};

// With no session lock, a poll still completes and reads unlocked, so nothing is shown.
TEST_F(LockOverlayWithoutSessionLock, PollReadsUnlocked) {
  delegate_->pollLockState();
  ASSERT_TRUE(waitUntil([&] { return !delegate_->lockCheckInFlight(); }));
  EXPECT_EQ(state_.presentation(), Presentation::none);
}

class LockOverlayWithoutWindowServer : public LockFixture {
  void customise(Platform& p) override { p.windowServer.reset(); }
};

// With no window server, a lock takes the failed-move path: the overlay is marked unavailable and
// the delegate stays locked without it.
TEST_F(LockOverlayWithoutWindowServer, LockEndsLockedWithoutOverlay) {
  lock_->sendLocked();
  EXPECT_TRUE(overlayUnavailable.load());
  EXPECT_TRUE(delegate_->lockedWithoutOverlay());
}

}  // namespace
}  // namespace qo::test
