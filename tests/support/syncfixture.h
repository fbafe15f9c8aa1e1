/*
 * A gtest fixture that gives a test a real Player over a fake script host and fake running apps, a
 * manual clock, and an HTTP test server that answers for LRCLIB. SetUp points the lyrics fetcher
 * at that server, clears any rate limit, limits the publisher's solver and scripts an empty search
 * answer. play() then scripts the lyrics, makes and attaches the LyricsModel on its first call
 * only, sets the track, waits until the model holds the lyrics and makes a fresh LyricSyncSession.
 * Time moves only through after(), which advances the clock shared by model and player.
 */
#pragma once

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <memory>

#include "lyrics/lrclibpublisher.h"
#include "lyrics/lyricsfetcher.h"
#include "lyrics/lyricsmodel.h"
#include "lyrics/lyricsyncsession.h"
#include "platform/defaults.h"
#include "platform/musicscripts.h"
#include "state/settings.h"
#include "support/eventloop.h"
#include "support/fakescripthost.h"
#include "support/httptestserver.h"
#include "support/manualclock.h"
#include "support/scriptedfeed.h"

// A real player and lyrics model for the timing session and its window; the lyrics come
// from the test's LRCLIB.
namespace qo::synctest {

using Answer = test::HttpTestServer::Answer;
using Phase = LyricSyncSession::Phase;
using Status = LyricsModel::Status;

// The LRCLIB paths the test server answers; tests script answers under them.
const QString kGet = "/api/get";
const QString kSearch = "/api/search";
const QString kChallenge = "/api/request-challenge";
const QString kPublish = "/api/publish";
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using test::song;

// A JSON object with only plainLyrics; with `list` it is wrapped as a one-element array, the shape
// of a search answer: text "a" gives {"plainLyrics":"a"} or [{"plainLyrics":"a"}].
inline Answer plainAnswer(const QString& text, bool list = false) {
  const QJsonObject o{{"plainLyrics", text}};
  const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
  return Answer::json(list ? '[' + json + ']' : json);
}

// The script the player would run for command `c` on the Source::spotify player, for comparing
// with commandsSent().
inline QString command(const QString& c) { return musicscripts::command(scriptingName(Source::spotify), c); }

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LyricsFetcher::setBaseURL(server.baseURL());
    // A limit ending at minus infinity lies before any clock time, so no fetch is held back by it.
    LyricsFetcher::setRateLimitUntil(-std::numeric_limits<double>::infinity());
    puzzle::Options o;
    // The publisher's challenge solver runs on two threads here; TearDown puts back default
    // options so later tests do not inherit these.
    o.threads = 2;
    LRCLIBPublisher::setSolverOptions(o);
    apps->running.insert(bundleIdentifier(Source::spotify));
    player = std::make_unique<Player>(host, apps, clock, false);
    player->commandPollDelayMs = 1'000'000'000;  // the status polls after commands stay out
    // Until play() scripts other answers, a search finds nothing.
    server.script(kSearch, {Answer::json("[]")});
  }
  void TearDown() override { LRCLIBPublisher::setSolverOptions({}); }

  // Plays `track` whose LRCLIB lyrics are `plain`, and waits for the model to hold them.
  void play(const Track& track, const QString& plain, bool playing = true) {
    server.script(kGet, {plainAnswer(plain)});
    server.script(kSearch, {plainAnswer(plain, true)});  // a song without a length is only searched
    // The model is made and attached only once; later calls change the track of the same player it
    // is attached to.
    if (!model) {
      defaults->set(keys::lyricsEnabled, true);
      LyricsModel::Options mo;
      mo.defaults = defaults;
      mo.clock = &clock;
      model = std::make_unique<LyricsModel>(mo);
      player->setTrack(track);
      model->attach(player.get());
    } else {
      player->setTrack(track);
    }
    player->setIsPlaying(playing);
    // On a timeout the assertion fails the test and returns from play(), so no session is made.
    ASSERT_TRUE(test::waitUntil([&] { return model->plainText() == plain; }));
    // Each play replaces the session with a new one over the current player and model.
    session = std::make_unique<LyricSyncSession>(LyricSyncSession::Options{player.get(), model.get(), defaults});
  }

  void after(double seconds) { clock.advance(seconds); }

  // The scripts the host ran, without the status polls (any script naming "player state").
  QStringList commandsSent() {
    QStringList out;
    for (const QString& s : host->executedScripts())
      if (!s.contains("player state")) out << s;
    return out;
  }

  test::HttpTestServer server;
  std::shared_ptr<test::FakeScriptHost> host = std::make_shared<test::FakeScriptHost>();
  std::shared_ptr<test::FakeRunningApps> apps = std::make_shared<test::FakeRunningApps>();
  test::ManualClock clock;
  std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>("");
  std::unique_ptr<Player> player;
  std::unique_ptr<LyricsModel> model;
  std::unique_ptr<LyricSyncSession> session;
};

}  // namespace qo::synctest
