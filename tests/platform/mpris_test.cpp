/*
 * Checks MprisBridge, which runs a closed set of script sources, as produced by musicscripts and
 * Player, as MPRIS calls over D-Bus against FakeMprisPlayer objects on a private bus started for
 * each test. The fixture owns the bus, a bridge that treats musicName as its second player, and a
 * serial queue; run() executes a script on that queue while the main thread spins in waitUntil,
 * which lets the players, served on the main thread, answer. Tests cover the status text and its
 * parsing, command mapping, rejection of any other source, absent, hung and vanishing players,
 * notifications, cover bytes from local files, and Player end to end.
 */
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "base/clock.h"
#include "base/serialqueue.h"
#include "nowplaying/player.h"
#include "platform/linux/mprisbridge.h"
#include "platform/musicscripts.h"
#include "support/dbusdaemon.h"
#include "support/eventloop.h"
#include "support/fakempris.h"

using namespace qo;
using qo::test::FakeMprisPlayer;
using qo::test::DBusDaemon;
using qo::test::waitUntil;

namespace {

// The bus name the bridge is told to treat as its second player, next to the one spotifyBusName()
// gives.
const QString musicName = QStringLiteral("org.mpris.MediaPlayer2.testmusic");
// Splits a status answer into its fields.
const QChar sep(0x1F);

class MprisTest : public ::testing::Test {
 protected:
  // Every test needs the private daemon; the assertion stops the test when it failed to start.
  void SetUp() override { ASSERT_TRUE(bus.ok()); }

  std::unique_ptr<FakeMprisPlayer> spotify() {
    auto p = std::make_unique<FakeMprisPlayer>(bus.address(), MprisBridge::spotifyBusName());
    // The helper returns a value, so it can only EXPECT the registration, not ASSERT it.
    EXPECT_TRUE(p->isRegistered());
    return p;
  }
  std::unique_ptr<FakeMprisPlayer> music() {
    auto p = std::make_unique<FakeMprisPlayer>(bus.address(), musicName);
    EXPECT_TRUE(p->isRegistered());
    return p;
  }

  // Runs a script on the script queue while the main thread keeps serving the fakes.
  ScriptHost::Result run(const QString& source, MprisBridge* host = nullptr) {
    // Shared ownership keeps the result valid if waitUntil gives up and run returns while the job
    // is still queued or running.
    struct State {
      std::atomic<bool> done{false};
      ScriptHost::Result result;
    };
    auto state = std::make_shared<State>();
    MprisBridge* h = host ? host : bridge.get();
    // create and execute both run on the queue's thread; execute waits for the players' answers,
    // which need the main loop turning.
    queue.async([state, h, source] {
      auto script = h->create(source);
      state->result = h->execute(*script);
      state->done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return state->done.load(); }));
    return state->result;
  }

  DBusDaemon bus;
  // Calls answer within milliseconds, or a few seconds on a busy machine; a test that
  // waits for the time-out makes a bridge of its own.
  std::unique_ptr<MprisBridge> bridge = std::make_unique<MprisBridge>(bus.address(), musicName, 20000);
  SerialQueue queue{"test.scripts"};
};

}  // namespace

TEST_F(MprisTest, SpotifyStatusBecomesTheTenFields) {
  auto fake = spotify();
  QVariantMap meta = fake->properties.value("Metadata").toMap();
  meta.insert("xesam:title", QString("Night") + sep + "Drive");  // must not shift the fields
  fake->properties.insert("Metadata", meta);

  // The separator planted in the title comes out as a space in the parsed name, so the answer
  // keeps exactly ten fields.
  const ScriptHost::Result r = run(musicscripts::spotifyStatus());
  EXPECT_EQ(r.errorNumber, 0);
  ASSERT_TRUE(r.text);
  EXPECT_EQ(r.text->split(sep).size(), 10);
  const auto reading = Player::parseReading(r.text, Source::spotify);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->track.id, "spotify:track:abc123");
  EXPECT_EQ(reading->track.name, "Night Drive");
  EXPECT_EQ(reading->track.artist, "Ada, Bo");
  EXPECT_EQ(reading->track.album, "Roads");
  EXPECT_DOUBLE_EQ(reading->track.duration, 215.373);
  EXPECT_DOUBLE_EQ(reading->position, 12.5);
  EXPECT_TRUE(reading->playing);
  EXPECT_EQ(reading->track.artworkURL, QUrl("https://i.example.com/image/abc"));
  EXPECT_FALSE(reading->repeating);
  EXPECT_TRUE(reading->shuffling);
  // One GetAll fetches every property the answer needs.
  EXPECT_EQ(fake->calls, QStringList{"GetAll"});
}

TEST_F(MprisTest, MusicStatusRepeatAndNoCoverAddress) {
  auto fake = music();
  fake->properties.insert("PlaybackStatus", "Paused");
  fake->properties.insert("LoopStatus", "Track");
  const auto reading = Player::parseReading(run(musicscripts::musicStatus()).text, Source::music);
  ASSERT_TRUE(reading);
  // The id joins a music: prefix to the track's object path from the metadata.
  EXPECT_EQ(reading->track.id, "music:/com/spotify/track/abc123");
  EXPECT_FALSE(reading->playing);
  EXPECT_TRUE(reading->repeating);
  EXPECT_FALSE(reading->track.artworkURL);
}

TEST_F(MprisTest, StoppedAndTracklessPlayers) {
  auto s = spotify();
  auto m = music();
  s->properties.insert("PlaybackStatus", "Stopped");
  m->properties.insert("PlaybackStatus", "Stopped");
  for (const QString& script : {musicscripts::spotifyStatus(), musicscripts::musicStatus()}) {
    const auto r = run(script);
    EXPECT_EQ(r.errorNumber, 0);
    // Stopped players answer with an empty string and no error.
    EXPECT_EQ(r.text, QString(""));
  }
  // Playing but no current track: Spotify's script fails, Music's try block answers "".
  for (auto* p : {s.get(), m.get()}) {
    p->properties.insert("PlaybackStatus", "Playing");
    p->properties.insert("Metadata", QVariantMap{});
  }
  const auto rs = run(musicscripts::spotifyStatus());
  EXPECT_EQ(rs.errorNumber, ScriptHost::errNoSuchObject);
  EXPECT_FALSE(rs.text);
  EXPECT_EQ(run(musicscripts::musicStatus()).text, QString(""));
}

TEST_F(MprisTest, CommandsBecomeMprisCalls) {
  auto s = spotify();
  auto m = music();
  struct Case {
    FakeMprisPlayer* fake;
    QString script;
    QString call;
    QVariant value;  // the property's new value, if any
  } cases[] = {
      {s.get(), "tell application \"Spotify\" to playpause", "PlayPause", {}},
      {s.get(), "tell application \"Spotify\" to next track", "Next", {}},
      {m.get(), "tell application \"Music\" to previous track", "Previous", {}},
      {s.get(), "tell application \"Spotify\" to set repeating to true", "Set LoopStatus", "Playlist"},
      {m.get(), "tell application \"Music\" to set song repeat to off", "Set LoopStatus", "None"},
      {s.get(), "tell application \"Spotify\" to set shuffling to false", "Set Shuffle", false},
      {m.get(), "tell application \"Music\" to set shuffle enabled to true", "Set Shuffle", true},
  };
  // calls is cleared per case, so each script must produce exactly one call; for a setter, mid(4)
  // strips "Set ", so "Set LoopStatus" checks the LoopStatus property.
  for (const Case& c : cases) {
    c.fake->calls.clear();
    const auto r = run(c.script);
    EXPECT_EQ(r.errorNumber, 0) << c.script.toStdString();
    EXPECT_EQ(c.fake->calls, QStringList{c.call}) << c.script.toStdString();
    if (c.value.isValid()) {
      const QString prop = c.call.mid(4);
      EXPECT_EQ(c.fake->properties.value(prop), c.value) << c.script.toStdString();
    }
  }

  s->calls.clear();
  EXPECT_EQ(run("tell application \"Spotify\" to " + Player::seekCommand(42.25)).errorNumber, 0);
  // Seeking first reads the current track, whose object path SetPosition needs.
  ASSERT_EQ(s->calls, (QStringList{"Get", "SetPosition"}));
  const QVariantList args = s->args.last();
  ASSERT_EQ(args.size(), 2);
  EXPECT_EQ(args.at(0).value<QDBusObjectPath>().path(), "/com/spotify/track/abc123");
  // MPRIS positions are in microseconds: 42.25 s times 1,000,000 is 42250000.
  EXPECT_EQ(args.at(1).toLongLong(), 42250000);
}

TEST_F(MprisTest, UnknownScriptsFailToCompile) {
  auto s = spotify();
  const QString unknown[] = {
      "tell application \"Spotify\" to quit",
      "tell application \"Spotify\" to set song repeat to all",  // Music's wording
      "tell application \"Music\" to set repeating to true",      // Spotify's wording
      "tell application \"Spotify\" to set player position to nan",
      "tell application \"Spotify\" to set player position to 1; do shell script \"x\"",
      "tell application \"Spotify\" to playpause\ntell application \"Spotify\" to next track",
      "tell application \"Finder\" to playpause",
      "tell application \"Spotify\" to playpause\n",
      musicscripts::spotifyStatus() + "\n",
  };
  // Sources match only whole and exact: another player's wording, a NaN, an appended statement,
  // two commands or a trailing newline all fail with errSyntax, both when compiled and when run.
  for (const QString& source : unknown) {
    auto script = bridge->create(source);
    ASSERT_TRUE(script);
    EXPECT_EQ(bridge->compile(*script), ScriptHost::errSyntax) << source.toStdString();
    EXPECT_EQ(run(source).errorNumber, ScriptHost::errSyntax) << source.toStdString();
  }
  // Rejected sources never reach the player.
  EXPECT_TRUE(s->calls.isEmpty());
}

TEST_F(MprisTest, AbsentHungAndVanishingPlayers) {
  // Nobody owns the name.
  auto absent = run(musicscripts::spotifyStatus());
  // With no owner of the bus name, the answer is errAppNotRunning rather than a time-out or empty
  // text.
  EXPECT_EQ(absent.errorNumber, ScriptHost::errAppNotRunning);
  EXPECT_FALSE(absent.text);

  // Music stands for no player at all.
  MprisBridge noMusic(bus.address(), QString(), 1000);
  EXPECT_EQ(run(musicscripts::musicStatus(), &noMusic).errorNumber, ScriptHost::errAppNotRunning);
  EXPECT_FALSE(noMusic.isRunning("com.apple.Music"));

  // A player that never answers holds the queue only for the bridge's time-out (1 s),
  // not for the bus's default of 25 s; the ceiling leaves a busy machine its delays.
  auto fake = spotify();
  fake->mode = FakeMprisPlayer::Mode::hang;
  MprisBridge quick(bus.address(), musicName, 1000);
  QElapsedTimer t;
  t.start();
  const auto hung = run(musicscripts::spotifyStatus(), &quick);
  EXPECT_EQ(hung.errorNumber, ScriptHost::errTimedOut);
  EXPECT_FALSE(hung.text);
  EXPECT_LT(t.elapsed(), 15000);

  // A player that leaves the bus in the middle of a call.
  fake->mode = FakeMprisPlayer::Mode::vanish;
  const auto gone = run("tell application \"Spotify\" to " + Player::seekCommand(3));
  // The player leaves mid-call; only a non-zero error is required, not a particular code.
  EXPECT_NE(gone.errorNumber, 0);
  // Once the player is gone, the status answer no longer parses into a reading.
  EXPECT_FALSE(Player::parseReading(run(musicscripts::spotifyStatus()).text, Source::spotify));
}

TEST_F(MprisTest, OwnersAndPropertyChangesBecomeNotifications) {
  QStringList notes;
  QObject::connect(bridge.get(), &ScriptHost::notification, [&](const QString& n) { notes << n; });
  auto s = spotify();
  EXPECT_FALSE(bridge->isRunning("com.spotify.client"));  // nothing known before observing
  // Observing picks up an owner already on the bus and announces it with the same notification a
  // property change sends.
  bridge->startObserving();
  ASSERT_TRUE(waitUntil([&] { return bridge->isRunning("com.spotify.client"); }));
  EXPECT_EQ(notes, QStringList{musicscripts::spotifyNotification});
  EXPECT_FALSE(bridge->isRunning("com.apple.Music"));

  s->emitPropertiesChanged({{"PlaybackStatus", "Paused"}});
  // Each property change adds one notification, as does each owner arriving or leaving: 1 after
  // observing, 2 after this change, 3 when the second player arrives, 4 after its change.
  ASSERT_TRUE(waitUntil([&] { return notes.size() == 2; }));

  auto m = music();
  ASSERT_TRUE(waitUntil([&] { return bridge->isRunning("com.apple.Music"); }));
  EXPECT_EQ(notes.last(), musicscripts::musicNotification);
  m->emitPropertiesChanged({{"Shuffle", true}});
  ASSERT_TRUE(waitUntil([&] { return notes.size() == 4; }));
  EXPECT_EQ(notes.last(), musicscripts::musicNotification);

  s->leaveBus();
  ASSERT_TRUE(waitUntil([&] { return !bridge->isRunning("com.spotify.client"); }));
  EXPECT_EQ(notes.last(), musicscripts::spotifyNotification);
}

TEST_F(MprisTest, MusicCoverComesFromTheLocalFile) {
  auto m = music();
  const QString path = QStringLiteral(QO_TEST_DATA "/covers/flat40.png");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();

  QVariantMap meta = m->properties.value("Metadata").toMap();
  meta.insert("mpris:artUrl", QUrl::fromLocalFile(path).toString());
  m->properties.insert("Metadata", meta);
  // A file address pointing to a readable local file yields its exact bytes.
  EXPECT_EQ(run(musicscripts::musicCover()).data, bytes);

  // Remote addresses, a missing file, a directory and an empty address all give no bytes and no
  // error.
  for (const QString url : {"https://i.example.com/x.png", "file:///nonexistent/cover.png", "file:///tmp", ""}) {
    meta.insert("mpris:artUrl", url);
    m->properties.insert("Metadata", meta);
    const auto r = run(musicscripts::musicCover());
    EXPECT_EQ(r.errorNumber, 0);
    EXPECT_TRUE(r.data.isEmpty()) << url.toStdString();
  }
  m->mode = FakeMprisPlayer::Mode::vanish;
  // A player vanishing mid-call also yields no cover bytes.
  EXPECT_TRUE(run(musicscripts::musicCover()).data.isEmpty());
}

TEST_F(MprisTest, PlayerFollowsAFakePlayerEndToEnd) {
  auto s = spotify();
  // The bridge moves into a shared pointer passed as both of Player's first two arguments; the
  // fixture's bridge is null afterwards, so this test never calls run().
  auto host = std::shared_ptr<MprisBridge>(std::move(bridge));
  Player player(host, host, SteadyClock::instance(), false);
  player.setBeatMeterHooks({[](bool) {}, [](const QString&) {}, [] {}});
  player.commandPollDelayMs = 10;
  player.start();
  ASSERT_TRUE(waitUntil([&] { return player.track().has_value(); }));
  EXPECT_EQ(player.track()->name, "Night Drive");
  EXPECT_TRUE(player.isPlaying());
  EXPECT_TRUE(player.shuffling());

  player.togglePlayPause();
  // isPlaying flips at once, before the PlayPause call reaches the player.
  EXPECT_FALSE(player.isPlaying());
  ASSERT_TRUE(waitUntil([&] { return s->calls.contains("PlayPause"); }));

  // The app pauses by itself and says so.
  s->properties.insert("PlaybackStatus", "Playing");
  s->emitPropertiesChanged({{"PlaybackStatus", "Playing"}});
  ASSERT_TRUE(waitUntil([&] { return player.isPlaying(); }));

  s->leaveBus();
  // Leaving the bus clears both the track and the playing state.
  ASSERT_TRUE(waitUntil([&] { return !player.track().has_value(); }));
  EXPECT_FALSE(player.isPlaying());
}
