/*
 * These tests check a Player built in demo mode (last constructor argument true) on a hand-moved
 * clock. start() puts demo song 0 on with its cover, palette and a 16 ms tick timer. Each demoTick
 * reads the clock and steps to the next of six songs once 6 s have played, wrapping after the last
 * one. Pausing freezes the position, and an attached LyricsModel follows the current song's two
 * lines. The fixture records the first and third beat-meter hooks and ignores the second.
 */
#include <gtest/gtest.h>

#include "lyrics/lyricsmodel.h"
#include "nowplaying/demo.h"
#include "nowplaying/demoart.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "support/eventloop.h"
#include "support/fakescripthost.h"
#include "support/manualclock.h"
#include "support/manualscheduler.h"

using namespace qo;

namespace {

// A demo player on a hand-moved clock, its beat-meter calls recorded.
struct DemoFixture {
  std::shared_ptr<test::FakeScriptHost> host = std::make_shared<test::FakeScriptHost>();
  std::shared_ptr<test::FakeRunningApps> apps = std::make_shared<test::FakeRunningApps>();
  test::ManualClock clock;
  std::unique_ptr<Player> player;
  // Each bool that the first beat-meter hook receives, in call order.
  QList<bool> playingCalls;
  // Counts calls to the third hook: one from start(), then one per song change in these tests.
  int sinceTrackResets = 0;

  DemoFixture() {
    player = std::make_unique<Player>(host, apps, clock, true);
    // Hook order is play state, followed-app target (unused in demo mode) and track-position
    // reset.
    player->setBeatMeterHooks({[this](bool p) { playingCalls << p; }, [](const QString&) {},
                               [this] { ++sinceTrackResets; }});
  }
  // Returns an empty string while no track is set, so comparisons never dereference a missing
  // track.
  QString id() const { return player->track() ? player->track()->id : QString(); }
  // One tick after `seconds` of media-clock time.
  void after(double seconds) {
    // The clock moves before the tick because demoTick takes its position from the clock's current
    // time.
    clock.advance(seconds);
    player->demoTick();
  }
};

TEST(DemoPlayer, StartsWithTheFirstSongPlaying) {
  DemoFixture f;
  // The counter is read before start() so the later check measures only the change that start()
  // itself makes.
  const std::int64_t changes = demoSongChanges();
  f.player->start();

  ASSERT_TRUE(f.player->track());
  const Track& t = *f.player->track();
  EXPECT_EQ(t.id, "demo-0");
  EXPECT_EQ(t.name, "Neon Coastline");
  EXPECT_EQ(t.artist, "Synthwave");
  EXPECT_EQ(t.album, "Quorvane Orbel demo");
  EXPECT_EQ(t.duration, 6.0);
  EXPECT_FALSE(t.artworkURL);
  EXPECT_EQ(t.source, Source::music);
  EXPECT_TRUE(f.player->isPlaying());
  EXPECT_EQ(f.playingCalls, (QList<bool>{true, true}));  // the change, then the explicit call
  EXPECT_EQ(f.sinceTrackResets, 1);
  EXPECT_EQ(currentDemoSong(), 0);
  EXPECT_EQ(demoSongChanges(), changes + 1);

  EXPECT_EQ(f.player->artwork(), DemoArt::image(0));
  EXPECT_FALSE(f.player->blurredArtwork().isNull());
  // The palette is the one extracted from the song-0 cover, so it changes whenever the cover
  // changes.
  EXPECT_EQ(f.player->palette(), Player::extractPalette(DemoArt::image(0)));
  EXPECT_EQ(f.player->palette().size(), 4);

  ASSERT_TRUE(f.player->timer);
  EXPECT_TRUE(f.player->timer->isActive());
  // The demo tick runs every 16 ms, and no poll timer is created.
  EXPECT_EQ(f.player->timer->interval(), 16);
  // No music app is ever addressed.
  EXPECT_EQ(f.host->createCount(), 0);
}

TEST(DemoPlayer, SongsChangeEverySixSecondsAndWrapAround) {
  DemoFixture f;
  f.player->start();
  // At 5.99 s the first song is still on; one more 0.01 s reaches 6.0 s and the switch.
  f.after(5.99);
  EXPECT_EQ(f.id(), "demo-0");
  EXPECT_NEAR(f.player->position(), 5.99, 1e-9);

  const char* titles[] = {"Concrete Garden", "Static Bloom", "Rain on Tuesday", "Luna de Agosto", "Golden Hour Heart",
                          "Neon Coastline"};
  QVector<PaletteColor> lastPalette = f.player->palette();
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    // The first step of 0.01 s completes song 0's six seconds. After that each 6 s step starts
    // from 3 s into a song, reaching 9 s, and the tick still lands on the next song at position 0.
    f.after(i == 1 ? 0.01 : 6.0);
    // i % 6 wraps the sixth change back to demo-0.
    EXPECT_EQ(f.id(), QStringLiteral("demo-") + QString::number(i % 6));
    EXPECT_EQ(f.player->track()->name, titles[i - 1]);
    EXPECT_EQ(f.player->position(), 0.0);
    // One reset from start() plus one for each of the i changes so far.
    EXPECT_EQ(f.sinceTrackResets, i + 1);
    EXPECT_NE(f.player->palette(), lastPalette);  // every cover brings its own colours
    lastPalette = f.player->palette();
    f.after(3.0);
    // Three seconds into a song the same song is still on.
    EXPECT_EQ(f.id(), QStringLiteral("demo-") + QString::number(i % 6));
  }
}

TEST(DemoPlayer, PauseFreezesTheSong) {
  DemoFixture f;
  f.player->start();
  f.after(4.0);
  // The pause comes at 4.0 s, so the position should stay at 4.0 through the 30 s that follow.
  f.player->togglePlayPause();
  EXPECT_FALSE(f.player->isPlaying());
  f.after(30.0);
  EXPECT_EQ(f.id(), "demo-0");
  EXPECT_DOUBLE_EQ(f.player->position(), 4.0);
  EXPECT_EQ(f.host->createCount(), 0);  // the toggle reaches no music app

  f.player->togglePlayPause();
  // After resuming, 4.0 + 1.9 = 5.9 s keeps song 0; the next 0.1 s reaches 6.0 and demo-1.
  f.after(1.9);
  EXPECT_EQ(f.id(), "demo-0");
  f.after(0.1);
  EXPECT_EQ(f.id(), "demo-1");
  // Polling stays off in demo mode: the timer is still the demo tick.
  f.player->setPolling(false);
  ASSERT_TRUE(f.player->timer);
  EXPECT_EQ(f.player->timer->interval(), 16);
}

TEST(DemoPlayer, TheTimerDrivesTheTick) {
  DemoFixture f;
  f.player->start();
  // No demoTick call is made here, so only the player's own timer can notice that the clock passed
  // 6 s.
  f.clock.advance(6.0);
  EXPECT_TRUE(test::waitUntil([&] { return f.id() == "demo-1"; }));
}

TEST(DemoPlayer, LyricsShowTheTwoLinesOfTheCurrentSong) {
  DemoFixture f;
  LyricsModel::Options o;
  o.defaults = std::make_shared<Defaults>(QString());  // lyrics switched off by default
  o.clock = &f.clock;
  o.demo = true;
  test::ManualScheduler retries;  // never advanced: no retry runs
  o.scheduler = &retries;
  // The model is built in demo mode, so it reads its lines from the demo song table.
  LyricsModel lyrics(o);
  f.player->start();
  lyrics.attach(f.player.get());

  // Checks that both lines match the table entry for the song, with ids 0 and 1 and the table's
  // times and texts.
  const auto expectLines = [&](int song) {
    const auto& lines = demoSongs()[static_cast<std::size_t>(song)].lines;
    ASSERT_EQ(lyrics.lines().size(), 2);
    EXPECT_EQ(lyrics.status(), LyricsStatus::synced);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(lyrics.lines()[i].id, i);
      EXPECT_EQ(lyrics.lines()[i].time, lines[static_cast<std::size_t>(i)].first);
      EXPECT_EQ(lyrics.lines()[i].text, lines[static_cast<std::size_t>(i)].second);
    }
  };
  expectLines(0);
  f.after(6.0);
  // The test spins the event loop until the first line shows song 1's text before checking both
  // lines.
  ASSERT_TRUE(test::waitUntil([&] { return lyrics.lines().value(0).text == demoSongs()[1].lines[0].second; }));
  expectLines(1);
}

}  // namespace
