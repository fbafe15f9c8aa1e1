/*
 * Checks SyncInvite, the card that offers to time a song's plain lyrics, and SessionLockFlag.
 * cardFrame and chooseScreen are tested as pure functions. InviteTest wires the invite to the
 * fixture's player, lyrics model and settings, a manual scheduler and clock, and a manual frame
 * clock. Each test then plays songs and moves time on to see when the card shows. Every test
 * relies on the 6 s still wait and the ten-minute spacing between offers.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QTest>

#include "lyrics/timingstore.h"
#include "platform/sessionlock.h"
#include "state/appstate.h"
#include "support/fakesessionlock.h"
#include "support/manualscheduler.h"
#include "support/qstringprinter.h"
#include "support/syncfixture.h"
#include "sync/syncinvite.h"
#include "ui/button.h"
#include "ui/frameclock.h"

namespace qo {
namespace {

using namespace synctest;
using Screen = SyncInvite::Options::Screen;

const QRect kScreen(0, 0, 1440, 900);
// kScreen minus a 28-point panel at the top.
const QRect kAvailable(0, 28, 1440, 872);  // below a top panel
const QRect kIcon(1000, 2, 24, 24);

class InviteTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // Animations advance only when settleFrames or frames.step drive them.
    frames.setManual(true);
  }

  // A fresh invite over the fixture; `icon` is what the tray reports on every call, and `settings`
  // replaces the fixture's defaults when given.
  std::unique_ptr<SyncInvite> makeInvite(std::optional<QRect> icon = kIcon, bool demo = false,
                                         std::shared_ptr<Defaults> settings = nullptr) {
    SyncInvite::Options o;
    o.lyrics = model.get();
    o.player = player.get();
    o.appState = &appState;
    o.defaults = settings ? settings : defaults;
    o.demo = demo;
    // Read at each call, so a case can lock the screen after the invite is made.
    o.screenIsLocked = [this] { return locked; };
    o.scheduler = &scheduler;
    o.clock = &clock;
    o.frames = &frames;
    o.openTiming = [this] { ++opened; };
    // A 1280x1024 screen wholly left of the main one, with no panel, then the main screen below
    // its top panel.
    o.screens = [] { return QList<Screen>{{QRect(-1280, 0, 1280, 1024), QRect(-1280, 0, 1280, 1024)}, {kScreen, kAvailable}}; };
    o.pointer = [] { return QPoint(700, 500); };
    return std::make_unique<SyncInvite>([icon] { return icon; }, o);
  }

  // Lets queued deliveries land, then moves the scheduler on.
  void wait(double seconds) {
    // Queued signal deliveries must reach the invite before its timers run, or the wait would
    // start late.
    QCoreApplication::processEvents();
    scheduler.advance(seconds);
  }
  void settleFrames() {
    // 40 steps of 1/60 s, about 0.67 s of animation.
    for (int i = 0; i < 40; ++i) frames.step(1.0 / 60);
  }
  bool cardShown(SyncInvite& i) { return i.panel() && i.panel()->isVisible(); }

  AppState appState;
  test::ManualScheduler scheduler;
  ui::FrameClock frames;
  bool locked = false;
  int opened = 0;
};

TEST(SyncInvitePlacement, UnderTheIconInsideTheAvailableArea) {
  const QSize card(346, 160);
  // Centred under the icon: 1012 − 346/2 = 839; y is 34 with or without an icon.
  EXPECT_EQ(SyncInvite::cardFrame(kIcon, kAvailable, card), QRect(1012 - 173, 34, 346, 160));
  // Near the right edge the card stays 8 points inside.
  EXPECT_EQ(SyncInvite::cardFrame(QRect(1420, 2, 20, 20), kAvailable, card).right() + 1, 1440 - 8);
  // Near the left edge too, unless the area is narrower than the card: the right limit wins.
  EXPECT_EQ(SyncInvite::cardFrame(QRect(0, 2, 20, 20), kAvailable, card).x(), 8);
  // The area is 300 wide: the left limit asks for x = 8, the right for 300 − 346 − 8 = −54, and
  // −54 is kept.
  EXPECT_EQ(SyncInvite::cardFrame(QRect(0, 2, 20, 20), QRect(0, 28, 300, 500), card).x(), 300 - 346 - 8);
  // No icon: the top right.
  EXPECT_EQ(SyncInvite::cardFrame(std::nullopt, kAvailable, card), QRect(1440 - 8 - 346, 34, 346, 160));

  const QList<Screen> screens{{QRect(-1280, 0, 1280, 1024), QRect(-1280, 0, 1280, 1024)}, {kScreen, kAvailable}};
  EXPECT_EQ(SyncInvite::chooseScreen(kIcon, screens, std::nullopt)->frame, kScreen);
  // An icon on no screen falls back to the first one listed.
  EXPECT_EQ(SyncInvite::chooseScreen(QRect(5000, 0, 10, 10), screens, std::nullopt)->frame, screens[0].frame);
  EXPECT_EQ(SyncInvite::chooseScreen(std::nullopt, screens, QPoint(700, 500))->frame, kScreen);
  // Without an icon the pointer decides; (−5, 5) lies on the left screen.
  EXPECT_EQ(SyncInvite::chooseScreen(std::nullopt, screens, QPoint(-5, 5))->frame, screens[0].frame);
  EXPECT_FALSE(SyncInvite::chooseScreen(kIcon, {}, std::nullopt));
}

TEST_F(InviteTest, InvitesOnceAfterTheLyricsStateStoodStillForSixSeconds) {
  play(song("1"), "a\nb");
  defaults->set(keys::syncReminders, true);
  auto invite = makeInvite();
  // 5.9 s of stillness is not enough, 6.1 s is.
  wait(5.9);
  EXPECT_FALSE(cardShown(*invite));
  wait(0.2);
  ASSERT_TRUE(cardShown(*invite));
  // asked() holds the song ids offered so far.
  EXPECT_TRUE(invite->asked().contains("1"));
  settleFrames();
  // Once settled, the card sits where cardFrame puts it on the main screen's available area, fully
  // opaque.
  EXPECT_EQ(invite->panel()->geometry(), SyncInvite::cardFrame(kIcon, kAvailable, invite->panel()->size()));
  EXPECT_DOUBLE_EQ(invite->panel()->windowOpacity(), 1.0);

  const QImage img = invite->card()->grab().toImage();
  // QO_SAVE_RENDERS names a folder to keep the card's image in.
  const QByteArray dir = qgetenv("QO_SAVE_RENDERS");
  if (!dir.isEmpty()) img.save(QDir(QString::fromLocal8Bit(dir)).filePath("invite.png"));

  // Left alone, it fades out after 20 s.
  wait(20);
  settleFrames();
  EXPECT_FALSE(cardShown(*invite));

  // The same song is not offered again in this run.
  model->applyUserTimings();
  wait(10);
  EXPECT_FALSE(invite->pending());
}

TEST_F(InviteTest, EachChangeRestartsTheWaitAndTheNextSongWaitsTenMinutes) {
  play(song("1"), "a\nb");
  auto invite = makeInvite();
  defaults->set(keys::lyricsEnabled, true);
  wait(5);
  // Turning reminders on is a settings change too, and restarts the wait.
  defaults->set(keys::syncReminders, true);
  play(song("2"), "c\nd");  // loading, then plain: each restarts the 6 s
  wait(5);
  EXPECT_FALSE(cardShown(*invite));
  wait(1.1);
  ASSERT_TRUE(cardShown(*invite));
  EXPECT_EQ(invite->asked(), QSet<QString>{"2"});
  // "Later" closes the card.
  QTest::mouseClick(invite->card()->laterButton(), Qt::LeftButton);
  settleFrames();
  EXPECT_FALSE(cardShown(*invite));

  // Within ten minutes the next song gets nothing and is not remembered.
  play(song("3"), "e");
  wait(7);
  EXPECT_FALSE(cardShown(*invite));
  EXPECT_FALSE(invite->asked().contains("3"));
  // Past the spacing, a new change of its lyrics state brings the card.
  clock.advance(601);
  defaults->set(keys::lyricsEnabled, false);
  // Turning lyrics off and on reloads them, giving the fresh change of state that starts the wait.
  defaults->set(keys::lyricsEnabled, true);
  ASSERT_TRUE(test::waitUntil([&] { return model->status() == LyricsStatus::plain; }));
  wait(6.1);
  EXPECT_TRUE(cardShown(*invite));
  EXPECT_TRUE(invite->asked().contains("3"));
}

TEST_F(InviteTest, NoCardWhenTheSongNeedsNoneOrNobodyCanSeeIt) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  // Every case but the one with no arrange must keep the card away.
  const Case cases[] = {
      {"paused", [this] { player->setIsPlaying(false); }},
      {"screen locked", [this] { locked = true; }},
      {"overlay on the lock screen", [this] { appState.setOnLockScreen(true); }},
      {"reminders off", [this] { defaults->set(keys::syncReminders, false); }},
      {"reminders not a boolean: on", nullptr},
      {"lyrics off", [this] { defaults->set(keys::lyricsEnabled, false); }},
      {"timed by the user",
       [this] {
         // Stores a user timing of one mark for the current track and text, then makes the model
         // apply it.
         saveUserTiming({1}, player->track().value(), *model->plainText(), *defaults);
         model->applyUserTimings();
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    locked = false;
    appState.setOnLockScreen(false);
    // Each case starts from reminders set to a non-boolean, which the null case shows counts as
    // on.
    defaults->set(keys::syncReminders, QStringLiteral("maybe"));
    defaults->set(keys::lyricsEnabled, true);
    ++n;
    // A new song id and a fresh invite for each case, so no earlier offer hides the card.
    play(song(QString::number(n)), "line " + QString::number(n));
    auto invite = makeInvite();
    if (c.arrange) c.arrange();
    wait(7);
    EXPECT_EQ(cardShown(*invite), c.arrange == nullptr);
  }
  // Synced lyrics from LRCLIB.
  server.script(kGet, {Answer::json("{\"syncedLyrics\":\"[00:01.00]x\"}")});
  player->setTrack(song("synced"));
  ASSERT_TRUE(test::waitUntil([&] { return model->status() == LyricsStatus::synced; }));
  auto invite = makeInvite();
  wait(7);
  EXPECT_FALSE(cardShown(*invite));
}

TEST_F(InviteTest, PressingPlayAloneBringsNoCard) {
  // Starts paused; starting playback later is no change of lyrics state, so no card.
  play(song("1"), "a", false);
  auto invite = makeInvite();
  wait(7);
  EXPECT_FALSE(cardShown(*invite));
  player->setIsPlaying(true);
  wait(7);
  EXPECT_FALSE(cardShown(*invite));
}

TEST_F(InviteTest, TheCardsButtons) {
  play(song("1"), "a");
  // No icon, so the card goes to the top right of the available area.
  auto invite = makeInvite(std::nullopt);  // a tray that tells nothing
  wait(6.1);
  ASSERT_TRUE(cardShown(*invite));
  settleFrames();
  EXPECT_EQ(invite->panel()->geometry(), SyncInvite::cardFrame(std::nullopt, kAvailable, invite->panel()->size()));
  EXPECT_EQ(SyncInviteView::message("Song 1"),
            "\u201CSong 1\u201D has lyrics, but nobody's timed them yet, so they won't follow along. Time them in one "
            "listen, then share them with LRCLIB so everyone gets them.");
  QAccessibleInterface* sync = QAccessible::queryAccessibleInterface(invite->card()->syncButton());
  EXPECT_EQ(sync->role(), QAccessible::Button);
  EXPECT_EQ(sync->text(QAccessible::Name), "Sync now");
  QTest::mouseClick(invite->card()->syncButton(), Qt::LeftButton);
  // "Sync now" calls openTiming once and closes the card.
  EXPECT_EQ(opened, 1);
  settleFrames();
  EXPECT_FALSE(cardShown(*invite));

  // "Never remind me again" stores the setting, and nothing is offered after it.
  clock.advance(601);
  play(song("2"), "b");
  wait(6.1);
  ASSERT_TRUE(cardShown(*invite));
  QTest::mouseClick(invite->card()->neverButton(), Qt::LeftButton);
  // "Never" writes false to the reminders setting; song 3 then gets no pending offer at all.
  EXPECT_EQ(defaults->object(keys::syncReminders), QVariant(false));
  settleFrames();
  EXPECT_FALSE(cardShown(*invite));
  clock.advance(601);
  play(song("3"), "c");
  wait(7);
  EXPECT_FALSE(invite->pending());
  EXPECT_FALSE(cardShown(*invite));
}

TEST_F(InviteTest, DemoModeDoesNotAskForTheLyricsSetting) {
  play(song("1"), "a");
  // The invitation reads settings where lyrics are off (the demo shows lyrics anyway).
  auto invite = makeInvite(kIcon, true, std::make_shared<Defaults>(""));
  wait(6.1);
  EXPECT_TRUE(cardShown(*invite));
  auto notDemo = makeInvite(kIcon, false, std::make_shared<Defaults>(""));
  wait(6.1);
  EXPECT_FALSE(notDemo->pending());
  EXPECT_FALSE(cardShown(*notDemo));
}

TEST(SessionLockFlag, FollowsTheSignalsAndStartsFromOneQuery) {
  auto lock = std::make_shared<test::FakeSessionLock>();
  lock->isLocked = true;
  SessionLockFlag flag(lock);
  // The first query is answered later, so the flag starts unlocked.
  EXPECT_FALSE(flag.locked());  // never waits for the answer
  ASSERT_TRUE(test::waitUntil([&] { return flag.locked(); }));
  lock->sendUnlocked();
  EXPECT_FALSE(flag.locked());
  lock->sendLocked();
  EXPECT_TRUE(flag.locked());

  // A signal that comes before the first answer wins.
  auto slow = std::make_shared<test::FakeSessionLock>();
  // hold() keeps the query's answer back until release().
  slow->hold();
  slow->isLocked = false;
  SessionLockFlag late(slow);
  slow->sendLocked();
  slow->release();
  ASSERT_TRUE(test::waitUntil([&] { return slow->queries == 1; }));
  test::spin(50);
  // The stale answer "unlocked" arrives after the locked signal and must not undo it; 50 ms lets
  // any late delivery land.
  EXPECT_TRUE(late.locked());
}

}  // namespace
}  // namespace qo
