/*
 * These tests check the Player outside demo mode. parseReading turns a status line of at least ten
 * fields split on 0x1F into a Reading, and the command builders produce script texts. apply picks
 * one reading and anchors the position as basePos at baseTime, which later calls interpolate and
 * clamp. Commands and polls run scripts through a fake host for the followed app, and a poll
 * follows each command. Polls check running apps first, fold while one waits, drop readings that
 * arrive after the app has gone and report refused automation per app. The fixture records the
 * three beat-meter hooks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "nowplaying/player.h"
#include "platform/musicscripts.h"
#include "support/eventloop.h"
#include "support/fakescripthost.h"
#include "support/manualclock.h"

using namespace qo;
using qo::test::FakeRunningApps;
using qo::test::FakeScriptHost;
using qo::test::ManualClock;

namespace {

// The separator parseReading splits fields on.
const QChar sep(0x1F);

QString line(const QStringList& fields) { return fields.join(sep); }

// Builds a status line in the parser's field order: id, name, artist, album, duration, position,
// state, cover address, repeat and shuffle.
QString statusLine(const QString& id, const QString& state, double duration = 200, double position = 10,
                   const QString& art = {}) {
  return line({id, "Title " + id, "Artist", "Album", QString::number(duration), QString::number(position), state, art,
               "false", "false"});
}

// Builds a Reading directly for apply, skipping the parser; artist and album stay empty.
Player::Reading reading(Source s, const QString& id, bool playing, double pos = 10, double duration = 200) {
  Player::Reading r;
  r.source = s;
  r.track.id = id;
  r.track.name = "Title " + id;
  r.track.duration = duration;
  r.track.source = s;
  r.playing = playing;
  r.position = pos;
  return r;
}

struct Fixture {
  std::shared_ptr<FakeScriptHost> host = std::make_shared<FakeScriptHost>();
  std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
  ManualClock clock;
  std::unique_ptr<Player> player;
  QStringList targets;
  QList<bool> playingCalls;
  int sinceTrackResets = 0;

  // Demo mode is off unless asked for.
  explicit Fixture(bool demo = false) {
    player = std::make_unique<Player>(host, apps, clock, demo);
    player->setBeatMeterHooks({[this](bool p) { playingCalls << p; }, [this](const QString& b) { targets << b; },
                               [this] { ++sinceTrackResets; }});
    // Sets a short delay for the poll that follows a command, so the tests wait only briefly.
    player->commandPollDelayMs = 20;
  }
  // Marks the app as running by its bundle identifier.
  void run(Source s) { apps->running.insert(bundleIdentifier(s)); }
};

}  // namespace

// ---- Parse ----------------------------------------------------------------------------

TEST(PlayerParse, NoReadingForMissingEmptyOrShortText) {
  // A missing text, an empty text, nine fields or text with no separators all give no reading.
  EXPECT_FALSE(Player::parseReading(std::nullopt, Source::spotify));
  EXPECT_FALSE(Player::parseReading(QString(), Source::spotify));
  EXPECT_FALSE(Player::parseReading(line({"a", "b", "c", "d", "1", "2", "playing", "", "false"}), Source::spotify));
  EXPECT_FALSE(Player::parseReading(QStringLiteral("just some text"), Source::music));
}

TEST(PlayerParse, TenFieldsBecomeAReading) {
  // Fields after the tenth are ignored, and field text is kept untrimmed, as the artist shows.
  const auto r = Player::parseReading(line({"spotify:track:1", "Name", " Artist ", "Album", "215.373", "12.5", "playing",
                                            "https://i.example.com/a.jpg", "true", "true", "extra", "more"}),
                                      Source::spotify);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->source, Source::spotify);
  EXPECT_EQ(r->track.source, Source::spotify);
  EXPECT_EQ(r->track.id, "spotify:track:1");
  EXPECT_EQ(r->track.name, "Name");
  EXPECT_EQ(r->track.artist, " Artist ");
  EXPECT_EQ(r->track.album, "Album");
  EXPECT_EQ(r->track.duration, 215.373);
  EXPECT_EQ(r->position, 12.5);
  EXPECT_TRUE(r->playing);
  EXPECT_EQ(r->track.artworkURL, QUrl("https://i.example.com/a.jpg"));
  EXPECT_TRUE(r->repeating);
  EXPECT_TRUE(r->shuffling);
}

TEST(PlayerParse, NumberFields) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"215,5", 215.5}, {"215.5", 215.5}, {" 3", 0},   {"3 ", 0},    {"1e2", 100}, {"", 0},
               {"nan", 0},       {"inf", 0},       {"-inf", 0}, {"1e999", 0}, {"abc", 0},   {"12,5,1", 0}};
  for (const Case& c : cases) {
    // The same text goes in both the duration and the position field, so both parse paths are
    // checked at once.
    const auto r = Player::parseReading(
        line({"id", "n", "a", "b", c.text, c.text, "paused", "", "off", "false"}), Source::music);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->track.duration, c.value) << c.text;
    EXPECT_EQ(r->position, c.value) << c.text;
    EXPECT_TRUE(std::isfinite(r->track.duration));
  }
}

TEST(PlayerParse, StateRepeatShuffleAndCoverAddress) {
  struct Case {
    Source source;
    const char* state;
    const char* art;
    const char* repeat;
    const char* shuffle;
    bool playing, hasArt, repeating, shuffling;
  } cases[] = {
      {Source::spotify, "playing", "", "true", "true", true, false, true, true},
      {Source::spotify, "Playing", "not a url at all", "all", "yes", false, false, false, false},
      {Source::spotify, "paused", "http://exa mple.com/x", "false", "false", false, false, false, false},
      {Source::music, "playing", "", "all", "false", true, false, true, false},
      {Source::music, "paused", "", "one", "true", false, false, true, true},
      {Source::music, "paused", "", "", "true", false, false, true, true},
      {Source::music, "paused", "", "off", "true", false, false, false, true},
  };
  for (const Case& c : cases) {
    const auto r = Player::parseReading(line({"id", "n", "a", "b", "1", "1", c.state, c.art, c.repeat, c.shuffle}),
                                        c.source);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->playing, c.playing) << c.state;
    EXPECT_EQ(r->track.artworkURL.has_value(), c.hasArt) << c.art;
    EXPECT_EQ(r->repeating, c.repeating) << c.repeat;
    EXPECT_EQ(r->shuffling, c.shuffling) << c.shuffle;
  }
}

TEST(PlayerParse, CommandTexts) {
  // Whole numbers keep one decimal place: 3 becomes "3.0".
  EXPECT_EQ(Player::seekCommand(12.5), "set player position to 12.5");
  EXPECT_EQ(Player::seekCommand(3), "set player position to 3.0");
  EXPECT_EQ(Player::seekCommand(0.1), "set player position to 0.1");
  EXPECT_EQ(Player::repeatCommand(Source::spotify, true), "set repeating to true");
  // Music's repeat takes all or off rather than a boolean.
  EXPECT_EQ(Player::repeatCommand(Source::music, true), "set song repeat to all");
  EXPECT_EQ(Player::repeatCommand(Source::music, false), "set song repeat to off");
  EXPECT_EQ(Player::shuffleCommand(Source::spotify, false), "set shuffling to false");
  EXPECT_EQ(Player::shuffleCommand(Source::music, true), "set shuffle enabled to true");
  EXPECT_EQ(musicscripts::command("Spotify", "next track"), "tell application \"Spotify\" to next track");
}

// ---- Choosing and applying readings -------------------------------------------------

TEST(PlayerApply, ChoosesAmongReadings) {
  // Each case states the app followed before, the readings, and which source and track should win.
  struct Case {
    const char* name;
    Source followed;
    QList<Player::Reading> readings;
    Source expectSource;
    const char* expectId;
  } cases[] = {
      {"both play, Music followed", Source::music,
       {reading(Source::spotify, "s", true), reading(Source::music, "m", true)}, Source::music, "m"},
      {"followed pauses, other plays", Source::music,
       {reading(Source::spotify, "s", true), reading(Source::music, "m", false)}, Source::spotify, "s"},
      {"neither plays: the followed app", Source::music,
       {reading(Source::spotify, "s", false), reading(Source::music, "m", false)}, Source::music, "m"},
      {"neither plays, only the other has a track", Source::music, {reading(Source::spotify, "s", false)},
       Source::spotify, "s"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // A fresh Player follows Spotify; one paused Music reading makes Music the followed app first.
    if (c.followed == Source::music) f.player->apply({reading(Source::music, "first", false)}, 0);
    ASSERT_EQ(f.player->source(), c.followed);
    // Only the target report from the second apply counts.
    f.targets.clear();
    f.player->apply(c.readings, 0);
    EXPECT_EQ(f.player->source(), c.expectSource) << c.name;
    ASSERT_TRUE(f.player->track()) << c.name;
    EXPECT_EQ(f.player->track()->id, c.expectId) << c.name;
    // The second hook receives the new source's bundle identifier only when the followed app
    // changes.
    if (c.expectSource != c.followed)
      EXPECT_EQ(f.targets, QStringList{bundleIdentifier(c.expectSource)}) << c.name;
    else
      EXPECT_TRUE(f.targets.isEmpty()) << c.name;
  }
}

// Each apply compares the reading with the interpolated position and re-anchors only when they
// differ by enough.
TEST(PlayerApply, AnchorMovesOnlyBeyondTolerance) {
  Fixture f;
  f.player->apply({reading(Source::spotify, "t", true, 10)}, 0);
  f.clock.advance(2);
  // 10 s anchored, plus 2 s elapsed while playing, gives 12.
  EXPECT_DOUBLE_EQ(f.player->position(), 12);
  const double baseTime = f.player->baseTime();

  // 12.3 is within the tolerance, so baseTime stays and the position still reads 12.
  f.player->apply({reading(Source::spotify, "t", true, 12.3)}, 0);  // 0.3 s away
  EXPECT_EQ(f.player->baseTime(), baseTime);
  EXPECT_DOUBLE_EQ(f.player->position(), 12);

  // 12.5 is beyond it, so the anchor moves to now at 12.5.
  f.player->apply({reading(Source::spotify, "t", true, 12.5)}, 0);  // 0.5 s away
  EXPECT_EQ(f.player->baseTime(), f.clock.now());
  EXPECT_DOUBLE_EQ(f.player->position(), 12.5);

  f.clock.advance(1);  // at 13.5 by interpolation; a pause reading there re-anchors anyway
  f.player->apply({reading(Source::spotify, "t", false, 13.5)}, 0);
  EXPECT_EQ(f.player->baseTime(), f.clock.now());
  EXPECT_FALSE(f.player->isPlaying());
  f.clock.advance(5);
  // While paused the position stays at 13.5 as the clock runs.
  EXPECT_DOUBLE_EQ(f.player->position(), 13.5);
}

TEST(PlayerApply, LatencyIsAddedWhilePlaying) {
  Fixture f;
  // While playing, the 0.25 s latency is added to the anchor: 10 + 0.25 = 10.25.
  f.player->apply({reading(Source::spotify, "t", true, 10)}, 0.25);
  EXPECT_DOUBLE_EQ(f.player->basePos(), 10.25);
  // A paused reading gets no latency.
  f.player->apply({reading(Source::spotify, "u", false, 10)}, 0.25);
  EXPECT_DOUBLE_EQ(f.player->basePos(), 10);
}

// A changed field on the same track id emits trackChanged without a track reset or a second cover
// fetch.
TEST(PlayerApply, SameTrackWithNewFieldsIsReplacedWithoutReload) {
  Fixture f;
  f.run(Source::music);
  f.player->apply({reading(Source::music, "m", true, 10, 200)}, 0);
  EXPECT_EQ(f.sinceTrackResets, 1);
  // The first Music track fetches its cover once.
  ASSERT_TRUE(qo::test::waitUntil([&] { return f.host->countExecuted(musicscripts::musicCover()) == 1; }));

  int trackChanges = 0;
  QObject::connect(f.player.get(), &Player::trackChanged, [&] { ++trackChanges; });
  f.player->apply({reading(Source::music, "m", true, 10, 250)}, 0);
  EXPECT_EQ(trackChanges, 1);
  EXPECT_EQ(f.player->track()->duration, 250);
  EXPECT_EQ(f.sinceTrackResets, 1);

  // An identical reading emits nothing.
  f.player->apply({reading(Source::music, "m", true, 10, 250)}, 0);  // nothing differs
  EXPECT_EQ(trackChanges, 1);
  qo::test::spin(50);
  EXPECT_EQ(f.host->countExecuted(musicscripts::musicCover()), 1);
}

TEST(PlayerApply, EmptyReadingsClearTrackAndCoverButKeepPalette) {
  Fixture f;
  int artChanges = 0;
  QObject::connect(f.player.get(), &Player::artworkChanged, [&] { ++artChanges; });
  // With no track or cover yet, an empty apply only clears the play state.
  f.player->apply({}, 0);  // nothing set yet: only isPlaying would change
  EXPECT_EQ(artChanges, 0);

  f.player->setArtwork(QImage(QSize(40, 40), QImage::Format_RGB32));
  f.player->setTrack(reading(Source::spotify, "x", true).track);
  f.player->setIsPlaying(true);
  const auto palette = f.player->palette();
  // basePos 42 survives the clear, as the later check shows.
  f.player->setBasePos(42);
  f.player->apply({}, 0);
  EXPECT_FALSE(f.player->track());
  EXPECT_TRUE(f.player->artwork().isNull());
  EXPECT_TRUE(f.player->blurredArtwork().isNull());
  EXPECT_FALSE(f.player->isPlaying());
  EXPECT_EQ(f.player->palette(), palette);
  EXPECT_EQ(f.player->basePos(), 42);
  // true comes from setIsPlaying and false from the clear.
  EXPECT_EQ(f.playingCalls, (QList<bool>{true, false}));
}

// With no track the position is 0.
TEST(PlayerApply, PositionIsClampedAndZeroWithoutTrack) {
  Fixture f;
  EXPECT_EQ(f.player->position(), 0);
  f.player->apply({reading(Source::spotify, "t", true, 195, 200)}, 0);
  f.clock.advance(30);
  // 195 + 30 = 225 is clamped to the 200 s duration.
  EXPECT_EQ(f.player->position(), 200);
  f.player->apply({reading(Source::spotify, "u", false, -5, 200)}, 0);
  // A negative position reads 0.
  EXPECT_EQ(f.player->position(), 0);
  f.player->apply({reading(Source::spotify, "v", false, 5, -1)}, 0);
  // With a negative duration the position reads 0.
  EXPECT_EQ(f.player->position(), 0);
}

// A hook call happens only when the play state actually changes; repeats and a setIsPlaying(true)
// while already playing add nothing.
TEST(PlayerApply, PlayStateChangesReachTheBeatMeterOnce) {
  Fixture f;
  f.player->apply({reading(Source::spotify, "t", true)}, 0);
  f.player->apply({reading(Source::spotify, "t", true)}, 0);
  f.player->setIsPlaying(true);
  f.player->apply({reading(Source::spotify, "t", false)}, 0);
  EXPECT_EQ(f.playingCalls, (QList<bool>{true, false}));
}

// ---- Toggles and commands -----------------------------------------------------------

TEST(PlayerCommands, TogglePlayPauseFreezesAndResumes) {
  Fixture f;
  f.run(Source::spotify);
  f.player->apply({reading(Source::spotify, "t", true, 10)}, 0);
  f.clock.advance(3);
  f.player->togglePlayPause();
  EXPECT_FALSE(f.player->isPlaying());
  f.clock.advance(10);
  // Paused after 3 s, the position freezes at 10 + 3 = 13 however long the clock runs.
  EXPECT_DOUBLE_EQ(f.player->position(), 13);
  f.player->togglePlayPause();
  f.clock.advance(2);
  // Resuming continues from 13, so 2 s later it reads 15.
  EXPECT_DOUBLE_EQ(f.player->position(), 15);
  // Each toggle also runs playpause on Spotify.
  ASSERT_TRUE(qo::test::waitUntil(
      [&] { return f.host->countExecuted("tell application \"Spotify\" to playpause") == 2; }));
}

TEST(PlayerCommands, CommandsGoToTheFollowedAppAndAPollFollows) {
  Fixture f;
  f.run(Source::music);
  f.player->apply({reading(Source::music, "m", false)}, 0);
  f.player->toggleRepeat();
  f.player->toggleShuffle();
  // Repeat and shuffle flip locally at once, before any script answers.
  EXPECT_TRUE(f.player->repeating());
  EXPECT_TRUE(f.player->shuffling());
  f.player->seek(42.25);
  // A seek re-anchors at the new position and the current time.
  EXPECT_EQ(f.player->basePos(), 42.25);
  EXPECT_EQ(f.player->baseTime(), f.clock.now());
  // Waits for the status poll that follows the commands, then checks the command scripts ran for
  // Music.
  ASSERT_TRUE(qo::test::waitUntil([&] { return f.host->countExecuted(musicscripts::musicStatus()) >= 1; }));
  const QStringList ran = f.host->executedScripts();
  EXPECT_TRUE(ran.contains("tell application \"Music\" to set song repeat to all"));
  EXPECT_TRUE(ran.contains("tell application \"Music\" to set shuffle enabled to true"));
  EXPECT_TRUE(ran.contains("tell application \"Music\" to set player position to 42.25"));
}

TEST(PlayerCommands, DroppedWhenTheFollowedAppDoesNotRun) {
  Fixture f;
  f.run(Source::music);  // Spotify, the followed app, does not run
  f.player->send("next track");
  // Spins well past the 20 ms poll delay to show that nothing at all runs.
  qo::test::spin(80);
  EXPECT_TRUE(f.host->executedScripts().isEmpty());
}

TEST(PlayerCommands, AFailedScriptStillBringsThePoll) {
  Fixture f;
  f.run(Source::spotify);
  // Creating the next-track script fails, yet the status poll after it still runs.
  f.host->failCreate = [](const QString& s) { return s.contains(" to next track"); };
  f.player->send("next track");
  ASSERT_TRUE(qo::test::waitUntil([&] { return f.host->countExecuted(musicscripts::spotifyStatus()) == 1; }));
}

// ---- Polls --------------------------------------------------------------------------

TEST(PlayerPoll, NothingRunningClearsAtOnce) {
  // With no running apps, the poll clears the track synchronously and creates no script.
  Fixture f;
  f.player->setTrack(reading(Source::spotify, "x", true).track);
  f.player->poll();
  EXPECT_FALSE(f.player->track());
  EXPECT_EQ(f.host->createCount(), 0);
}

TEST(PlayerPoll, ReadsOnlyRunningAppsAndMeasuresTheFollowedOne) {
  Fixture f;
  f.run(Source::music);
  // Only Music's status answers, advancing the clock 0.2 s to stand for the script's run time; any
  // other script returns an empty result.
  f.host->respond = [&](const QString& source) {
    if (source == musicscripts::musicStatus()) {
      f.clock.advance(0.2);  // the script takes 0.2 s
      ScriptHost::Result r;
      r.text = statusLine("music:A1", "playing", 200, 10);
      return r;
    }
    return ScriptHost::Result{};
  };
  f.player->poll();  // Spotify is followed: latency 0
  ASSERT_TRUE(qo::test::waitUntil([&] { return f.player->track().has_value(); }));
  EXPECT_EQ(f.host->countExecuted(musicscripts::spotifyStatus()), 0);
  EXPECT_EQ(f.player->source(), Source::music);
  // Spotify is followed while Music is read, so no latency is added and basePos stays 10.
  EXPECT_DOUBLE_EQ(f.player->basePos(), 10);

  f.host->respond = [&](const QString& source) {
    ScriptHost::Result r;
    if (source != musicscripts::musicStatus()) return r;
    f.clock.advance(0.2);
    r.text = statusLine("music:B2", "playing", 200, 20);
    return r;
  };
  f.player->poll();  // now Music is followed: half of 0.2 s
  ASSERT_TRUE(qo::test::waitUntil([&] { return f.player->track()->id == "music:B2"; }));
  // Music is followed now, so half the measured 0.2 s is added: 20 + 0.1 = 20.1.
  EXPECT_NEAR(f.player->basePos(), 20.1, 1e-9);
  // The status script is made once; each new track makes its own cover script.
  ASSERT_TRUE(qo::test::waitUntil([&] { return f.host->countExecuted(musicscripts::musicCover()) == 2; }));
  // One status script is created and reused, and each of the two tracks adds a cover script.
  EXPECT_EQ(f.host->createCount(), 1 + 2);
}

TEST(PlayerPoll, StoppedOrFailedAppsGiveNoReading) {
  Fixture f;
  f.run(Source::spotify);
  f.run(Source::music);
  f.player->setTrack(reading(Source::spotify, "old", true).track);
  // An error result and an empty text both give no reading, so the old track is cleared.
  f.host->setResult(musicscripts::spotifyStatus(), std::nullopt, ScriptHost::errNoSuchObject);
  f.host->setResult(musicscripts::musicStatus(), QString());
  f.player->poll();
  ASSERT_TRUE(qo::test::waitUntil([&] { return !f.player->track(); }));
}

TEST(PlayerPoll, RefusedAutomationIsReportedPerApp) {
  Fixture f;
  f.run(Source::spotify);
  f.run(Source::music);
  // Both apps refuse automation; each should be reported on its own, Spotify first, then Music.
  f.host->setResult(musicscripts::spotifyStatus(), std::nullopt, ScriptHost::errAutomationRefused);
  f.host->setResult(musicscripts::musicStatus(), std::nullopt, ScriptHost::errAutomationRefused);
  QList<Source> blocked;
  QObject::connect(f.player.get(), &Player::automationBlocked, [&](Source s) { blocked << s; });
  f.player->poll();
  ASSERT_TRUE(qo::test::waitUntil([&] { return blocked.size() == 2; }));
  EXPECT_EQ(blocked, (QList<Source>{Source::spotify, Source::music}));
}

// Makes every status script wait for `release`, then answer a playing track.
void holdStatusUntil(Fixture& f, const std::atomic<bool>& release) {
  // Runs on the script's thread and polls every 1 ms until the test releases it.
  f.host->respond = [&release](const QString&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ScriptHost::Result r;
    r.text = statusLine("s1", "playing");
    return r;
  };
}

TEST(PlayerPoll, PollsMadeWhileOneWaitsFoldIntoIt) {
  Fixture f;
  f.run(Source::spotify);
  std::atomic<bool> release{false};
  holdStatusUntil(f, release);
  f.player->poll();  // runs and blocks in the script
  ASSERT_TRUE(qo::test::waitUntil([&] { return f.host->countExecuted(musicscripts::spotifyStatus()) == 1; }));
  // Five polls made while the first waits collapse into a single waiting poll.
  for (int i = 0; i < 5; ++i) f.player->poll();  // one waiting poll at most
  release = true;
  ASSERT_TRUE(qo::test::waitUntil([&] { return f.host->countExecuted(musicscripts::spotifyStatus()) == 2; }));
  qo::test::spin(50);
  // Exactly two runs: the blocked one and the one folded poll.
  EXPECT_EQ(f.host->countExecuted(musicscripts::spotifyStatus()), 2);
}

TEST(PlayerPoll, AReadingOlderThanTheAppsGoingAwayIsDropped) {
  Fixture f;
  f.run(Source::spotify);
  std::atomic<bool> release{false};
  holdStatusUntil(f, release);
  f.player->poll();  // reads while the app still runs
  ASSERT_TRUE(qo::test::waitUntil([&] { return f.host->countExecuted(musicscripts::spotifyStatus()) == 1; }));
  // With the app gone, the next poll clears at once without a script.
  f.apps->running.clear();  // the app quits: the next poll clears at once
  f.player->poll();
  EXPECT_FALSE(f.player->track());
  // The reading started before the quit arrives last and must not restore the track or its play
  // state.
  release = true;  // the slow read answers last
  qo::test::spin(100);
  EXPECT_FALSE(f.player->track());
  EXPECT_FALSE(f.player->isPlaying());
}

TEST(PlayerPoll, NotificationsAndTimerPoll) {
  Fixture f;
  f.run(Source::spotify);
  f.host->setResult(musicscripts::spotifyStatus(), QString());
  f.player->start();
  // start() begins observing notifications and polls once.
  EXPECT_TRUE(f.host->observing);
  ASSERT_TRUE(qo::test::waitUntil([&] { return f.host->countExecuted(musicscripts::spotifyStatus()) == 1; }));
  f.host->post(musicscripts::musicNotification);
  // The Music notification triggers one more poll.
  ASSERT_TRUE(qo::test::waitUntil([&] { return f.host->countExecuted(musicscripts::spotifyStatus()) == 2; }));
  // A notification with another name starts no poll, as the count of 3 after setPolling shows.
  f.host->post("com.example.other");
  f.player->setPolling(true);  // polls at once
  ASSERT_TRUE(qo::test::waitUntil([&] { return f.host->countExecuted(musicscripts::spotifyStatus()) == 3; }));
  ASSERT_TRUE(f.player->timer);
  // The poll timer fires every 4000 ms.
  EXPECT_EQ(f.player->timer->interval(), 4000);
  f.player->setPolling(true);  // a timer already runs: nothing
  f.player->setPolling(false);
  // Turning polling off deletes the timer, leaving it null.
  EXPECT_FALSE(f.player->timer);
  qo::test::spin(30);
  // No poll ran after the timer was removed.
  EXPECT_EQ(f.host->countExecuted(musicscripts::spotifyStatus()), 3);
}

TEST(PlayerPoll, DemoModeReachesNoMusicApp) {
  // Demo mode, with Spotify marked running so that only the mode keeps the scripts away.
  Fixture f(true);
  f.run(Source::spotify);
  f.player->start();
  f.player->setPolling(true);
  f.player->poll();
  f.player->send("next track");
  f.player->togglePlayPause();
  qo::test::spin(60);
  EXPECT_FALSE(f.host->observing);
  ASSERT_TRUE(f.player->timer);  // the demo tick, not a poll timer
  EXPECT_EQ(f.player->timer->interval(), 16);
  // Polls, commands and toggles in demo mode create no script.
  EXPECT_EQ(f.host->createCount(), 0);
  EXPECT_FALSE(f.player->isPlaying());  // the demo plays; the local toggle still works
}
