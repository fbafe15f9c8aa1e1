/*
 * Drives LyricsModel end to end against a local HTTP test server that plays scripted answers for
 * the get and search endpoints. A ScriptedFeed or a real Player supplies tracks, a manual clock
 * supplies time, and a scheduler captures retry work instead of running it. Tests cover caching
 * per track, dropping stale results, retries and rate limits, the line timer that follows
 * playback, user timings merged into untimed lyrics, and demo and odd inputs. Ticks and pending
 * retries are run by hand, so each test controls exactly when the model steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "lyrics/lyricsfetcher.h"
#include "lyrics/lyricsmodel.h"
#include "lyrics/timingstore.h"
#include "platform/defaults.h"
#include "state/settings.h"
#include "support/eventloop.h"
#include "support/httptestserver.h"
#include "support/lyricsprinters.h"
#include "support/manualclock.h"
#include "support/scriptedfeed.h"
#include "ui/animation.h"

namespace qo {
namespace {

namespace F = LyricsFetcher;
using Answer = test::HttpTestServer::Answer;
using Status = LyricsModel::Status;
using test::ScriptedFeed;
using test::song;

const QString kGet = "/api/get";
const QString kSearch = "/api/search";

// The LRC is pasted unescaped into a JSON string, so callers write line breaks as the JSON escape
// \n. delayMs holds the answer back on the server.
Answer synced(const QByteArray& lrc, int delayMs = 0) {
  Answer a = Answer::json("{\"syncedLyrics\":\"" + lrc + "\"}");
  a.delayMs = delayMs;
  return a;
}

class ModelTest : public ::testing::Test {
 protected:
  // Each test points the fetcher at its own server and clears any rate-limit window left behind.
  // Search answers an empty list unless a test scripts otherwise.
  void SetUp() override {
    F::setBaseURL(server.baseURL());
    F::setRateLimitUntil(-std::numeric_limits<double>::infinity());
    defaults->set(keys::lyricsEnabled, true);
    server.script(kSearch, {Answer::json("[]")});
  }
  // The rate-limit window is set through the fetcher namespace, not per model, so a 429 in one
  // test must not hold up the next.
  void TearDown() override { F::setRateLimitUntil(-std::numeric_limits<double>::infinity()); }

  std::unique_ptr<LyricsModel> makeModel(bool demo = false) {
    LyricsModel::Options o;
    o.defaults = defaults;
    o.clock = &clock;
    o.demo = demo;
    o.scheduler = &retries;
    return std::make_unique<LyricsModel>(o);
  }

  // Records every wait and keeps the newest waiting work in `pending`, to run by hand.
  class RecordingScheduler final : public Scheduler {
   public:
    explicit RecordingScheduler(ModelTest& t) : t_(t) {}
    TimerHandle after(double seconds, std::function<void()> work) override {
      t_.delays.append(seconds);
      auto handle = std::make_shared<Handle>();
      // The wrapper runs the work only if the handle was not cancelled meanwhile, then marks it
      // spent, so a cancelled retry run by hand does nothing.
      t_.pending = [handle, work] {
        if (handle->active) work();
        handle->active = false;
      };
      return handle;
    }
    // Repeating timers are recorded like one-shot ones, so runPending runs them once.
    TimerHandle every(double seconds, std::function<void()> work) override { return after(seconds, std::move(work)); }

   private:
    struct Handle final : ScheduledTimer {
      bool active = true;
      void cancel() override { active = false; }
      bool isActive() const override { return active; }
    };
    ModelTest& t_;
  };

  // Runs the retry that is waiting, if any.
  void runPending() {
    // pending is cleared before the call so that work scheduling the next retry leaves its new
    // entry in place.
    auto fn = std::move(pending);
    pending = nullptr;
    if (fn) fn();
  }

  bool settle(LyricsModel& m, Status s) {
    return test::waitUntil([&] { return m.status() == s; });
  }

  test::HttpTestServer server;
  std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>("");
  test::ManualClock clock;
  ScriptedFeed feed;
  QVector<double> delays;
  std::function<void()> pending;
  RecordingScheduler retries{*this};
};

TEST_F(ModelTest, LoadsTheTrackAndCachesIt) {
  server.script(kGet, {synced("[00:01.00]A\\n[00:02.00]B")});
  auto m = makeModel();
  int statusChanges = 0;
  QObject::connect(m.get(), &LyricsModel::statusChanged, [&] { ++statusChanges; });
  feed.setTrack(song("1"));
  m->attach(&feed);
  EXPECT_EQ(m->status(), Status::loading);
  ASSERT_TRUE(settle(*m, Status::synced));
  EXPECT_EQ(m->lines(), (LyricLines{{0, 1, "A"}, {1, 2, "B"}}));
  EXPECT_EQ(m->current(), -1);
  EXPECT_FALSE(m->timedByYou());
  EXPECT_EQ(server.count(kGet), 1);

  // The same id again (a duration update) does not reload.
  Track longer = song("1", 201);
  feed.setTrack(longer);
  test::spin(50);
  EXPECT_EQ(server.count(kGet), 1);
  // Only loading and synced were signalled; the same-id update emitted nothing.
  EXPECT_EQ(statusChanges, 2);

  // Another track and back: the cache by then holds the other one.
  server.script(kGet, {Answer::withStatus(404)});
  feed.setTrack(song("2"));
  ASSERT_TRUE(test::waitUntil([&] { return server.count(kGet) == 2 && m->status() == Status::missing; }));
  feed.setTrack(song("1"));
  ASSERT_TRUE(test::waitUntil([&] { return server.count(kGet) == 3 && m->status() == Status::missing; }));

  // No track: idle, nothing fetched.
  feed.setTrack(std::nullopt);
  ASSERT_TRUE(settle(*m, Status::idle));
  EXPECT_TRUE(m->lines().isEmpty());
  EXPECT_EQ(server.count(kGet), 3);
}

TEST_F(ModelTest, CacheHitWhenTheSwitchComesBackOn) {
  server.script(kGet, {synced("[00:01.00]A")});
  auto m = makeModel();
  feed.setTrack(song("1"));
  m->attach(&feed);
  ASSERT_TRUE(settle(*m, Status::synced));
  // Switching off empties the cache, so switching on looks the song up again.
  defaults->set(keys::lyricsEnabled, false);
  ASSERT_TRUE(settle(*m, Status::idle));
  defaults->set(keys::lyricsEnabled, true);
  ASSERT_TRUE(settle(*m, Status::loading));
  ASSERT_TRUE(settle(*m, Status::synced));
  EXPECT_EQ(server.count(kGet), 2);
  // A load of the cached track is served from the cache.
  m->load(song("1"));
  EXPECT_EQ(m->status(), Status::synced);
  EXPECT_EQ(server.count(kGet), 2);
}

TEST_F(ModelTest, LateResultOfAnEarlierTrackIsDropped) {
  // The first answer is held 300 ms, past the second track's answer, and the 450 ms spin lets it
  // arrive so the test sees it ignored.
  server.script(kGet, {synced("[00:01.00]old", 300), synced("[00:01.00]new")});
  auto m = makeModel();
  feed.setTrack(song("1"));
  m->attach(&feed);
  ASSERT_TRUE(test::waitUntil([&] { return server.count(kGet) == 1; }));
  feed.setTrack(song("2"));
  ASSERT_TRUE(settle(*m, Status::synced));
  test::spin(450);
  EXPECT_EQ(m->lines(), (LyricLines{{0, 1, "new"}}));
}

TEST_F(ModelTest, SwitchedOffWhileLookingUp) {
  server.script(kGet, {synced("[00:01.00]slow", 300)});
  auto m = makeModel();
  feed.setTrack(song("1"));
  m->attach(&feed);
  ASSERT_TRUE(test::waitUntil([&] { return server.count(kGet) == 1; }));
  defaults->set(keys::lyricsEnabled, false);
  ASSERT_TRUE(settle(*m, Status::idle));
  // The slow answer lands during this spin and must not bring the lyrics back.
  test::spin(450);
  EXPECT_EQ(m->status(), Status::idle);
  EXPECT_TRUE(m->lines().isEmpty());
}

TEST_F(ModelTest, RetriesThreeTimesThenShowsMissing) {
  server.script(kGet, {Answer::withStatus(500)});
  server.script(kSearch, {Answer::withStatus(500)});
  auto m = makeModel();
  feed.setTrack(song("1"));
  m->attach(&feed);
  // Each failed round records the next wait before its retry runs: 30, 60, then 90 s. retries()
  // counts 1 to 3 while the status stays loading.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(test::waitUntil([&] { return delays.size() == i; })) << i;
    EXPECT_EQ(m->status(), Status::loading);
    EXPECT_EQ(m->retries(), i);
    runPending();
  }
  ASSERT_TRUE(settle(*m, Status::missing));
  EXPECT_EQ(delays, (QVector<double>{30, 60, 90}));
  // One first attempt plus three retries, after which nothing more is scheduled.
  EXPECT_EQ(server.count(kGet), 4);
  EXPECT_FALSE(pending);

  // The next track starts again.
  feed.setTrack(song("2"));
  ASSERT_TRUE(test::waitUntil([&] { return delays.size() == 4; }));
  EXPECT_EQ(m->retries(), 1);
  EXPECT_EQ(delays.back(), 30);
  // A new load cancels a waiting retry.
  feed.setTrack(std::nullopt);
  ASSERT_TRUE(settle(*m, Status::idle));
  test::spin(20);
  // The new load cancelled this retry's handle, so running it fetches nothing and the count stays
  // at 5.
  runPending();
  test::spin(50);
  EXPECT_EQ(server.count(kGet), 5);
}

TEST_F(ModelTest, RetryWaitsForTheRateLimitWindow) {
  server.script(kGet, {Answer::withStatus(429).header("Retry-After", "200")});
  auto m = makeModel();
  feed.setTrack(song("1"));
  m->attach(&feed);
  ASSERT_TRUE(test::waitUntil([&] { return delays.size() == 1; }));
  // Retry-After 200 stretches the wait to the rate-limit window instead of 30 s, with a margin for
  // elapsed time.
  EXPECT_GE(delays[0], 199);
  EXPECT_LE(delays[0], 260);
  EXPECT_EQ(m->status(), Status::loading);
}

TEST_F(ModelTest, LineTimerFollowsThePosition) {
  server.script(kGet, {synced("[00:00.00]a\\n[00:10.00]b\\n[00:20.00]c")});
  auto m = makeModel();
  feed.setTrack(song("1"));
  m->attach(&feed);
  ASSERT_TRUE(settle(*m, Status::synced));
  // Not live means no interval, and going live arms an immediate step of 0.001.
  EXPECT_FALSE(m->timerInterval());
  m->setLive(true);
  EXPECT_EQ(m->timerInterval(), 0.001);

  struct Step {
    double pos;
    bool playing;
    int current;
    double next;
  } steps[] = {{0, true, 0, 1.0},     {9.5, true, 0, 0.25}, {9.749, true, 0, 0.01}, {9.75, true, 1, 1.0},
               {19.5, false, 1, 1.0}, {25, true, 2, 1.0},   {0, true, 0, 1.0}};
  // The next interval is the time to the next switch, which comes 0.25 s before each stamp (9.75
  // for 10). It is bounded to at least 0.01 and at most 1 s, and paused playback always waits 1 s.
  for (const auto& s : steps) {
    feed.pos = s.pos;
    feed.playing = s.playing;
    m->tick();
    EXPECT_EQ(m->current(), s.current) << s.pos;
    ASSERT_TRUE(m->timerInterval()) << s.pos;
    EXPECT_NEAR(*m->timerInterval(), s.next, 1e-9) << s.pos;
  }

  m->setLive(false);
  EXPECT_FALSE(m->timerInterval());
  EXPECT_EQ(m->current(), 0);  // kept until the next load or step
}

TEST_F(ModelTest, CurrentLineRunsAQuarterSecondAhead) {
  server.script(kGet, {synced("[00:05.00]x\\n[00:10.00]y")});
  auto m = makeModel();
  feed.setTrack(song("1"));
  m->attach(&feed);
  ASSERT_TRUE(settle(*m, Status::synced));
  // The first stamp at 5 s gets a leading blank line, so x is index 1 and becomes current from
  // 4.75.
  ASSERT_EQ(m->lines().size(), 3);
  m->setLive(true);
  feed.pos = 4.76;
  m->tick();
  EXPECT_EQ(m->current(), 1);
  feed.pos = 4.74;
  m->tick();
  EXPECT_EQ(m->current(), 0);
}

TEST_F(ModelTest, PlayerChangesRestartTheTimer) {
  server.script(kGet, {synced("[00:01.00]a")});
  auto m = makeModel();
  feed.setTrack(song("1"));
  m->attach(&feed);
  ASSERT_TRUE(settle(*m, Status::synced));
  m->setLive(true);
  feed.pos = 1;
  m->tick();
  EXPECT_EQ(m->timerInterval(), 1.0);
  // willChange makes the model re-arm an immediate step, and the event loop is run so its handling
  // completes.
  emit feed.willChange();
  test::spin(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(m->timerInterval(), 0.001);
}

TEST_F(ModelTest, UntimedLyricsAndTheUserTiming) {
  const QByteArray plain = "one\\n\\n two ";
  server.script(kGet, {Answer::json("{\"plainLyrics\":\"" + plain + "\"}")});
  auto m = makeModel();
  const Track t = song("1");
  feed.setTrack(t);
  m->attach(&feed);
  ASSERT_TRUE(settle(*m, Status::plain));
  EXPECT_EQ(m->plainText(), "one\n\n two ");
  EXPECT_EQ(m->lines().size(), 3);
  m->setLive(true);
  feed.pos = 50;
  m->tick();
  // Untimed lyrics have no current line and the timer polls once a second.
  EXPECT_EQ(m->current(), -1);
  EXPECT_EQ(m->timerInterval(), 1.0);

  // A timing stored meanwhile is picked up by the timer's re-check.
  saveUserTiming({3, 8}, t, *m->plainText(), *defaults);
  clock.advance(2.5);
  m->tick();
  EXPECT_EQ(m->status(), Status::synced);
  EXPECT_TRUE(m->timedByYou());
  // The tick that applies the timing leaves current at -1; only the following tick places position
  // 50 after the 8 s line.
  EXPECT_EQ(m->current(), -1);
  EXPECT_EQ(m->plainText(), "one\n\n two ");
  EXPECT_EQ(m->lines(), (LyricLines{{0, 3, "one"}, {1, 8, "two"}}));
  m->tick();
  EXPECT_EQ(m->current(), 1);

  // The cache keeps the untimed result; the timing is merged in on every use.
  m->load(t);
  EXPECT_EQ(m->status(), Status::synced);
  EXPECT_TRUE(m->timedByYou());
  // Removing the stored timing and re-applying falls back to the plain lyrics, still with no
  // second fetch.
  defaults->remove(timingstore::key);
  m->applyUserTimings();
  EXPECT_EQ(m->status(), Status::plain);
  EXPECT_FALSE(m->timedByYou());
  EXPECT_EQ(server.count(kGet), 1);
}

TEST_F(ModelTest, StoredTimingAppliesWhenTheLyricsArrive) {
  const Track t = song("1");
  saveUserTiming({1, 2}, t, "a\nb", *defaults);
  server.script(kGet, {Answer::json(R"({"plainLyrics":"a\nb"})")});
  auto m = makeModel();
  feed.setTrack(t);
  m->attach(&feed);
  ASSERT_TRUE(settle(*m, Status::synced));
  EXPECT_TRUE(m->timedByYou());
  EXPECT_EQ(m->plainText(), "a\nb");
}

TEST_F(ModelTest, PublishedLyricsAnimate) {
  server.script(kGet, {synced("[00:01.00]a")});
  auto m = makeModel();
  std::optional<ui::Animation> seen;
  // The handler runs inside the emission, so currentAnimation reports the animation the lines were
  // published under.
  QObject::connect(m.get(), &LyricsModel::linesChanged, [&] { seen = ui::currentAnimation(); });
  feed.setTrack(song("1"));
  m->attach(&feed);
  ASSERT_TRUE(settle(*m, Status::synced));
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, ui::Animation::easeOut(0.4));
}

TEST_F(ModelTest, DemoModeNeverLooksUp) {
  // With lyrics switched off, demo tracks are still synced at once, and no request reaches the
  // server.
  defaults->set(keys::lyricsEnabled, false);
  auto m = makeModel(true);
  feed.setTrack(song("demo-1"));
  m->attach(&feed);
  EXPECT_EQ(m->status(), Status::synced);
  feed.setTrack(song("demo-2"));
  test::spin(50);
  EXPECT_EQ(m->status(), Status::synced);
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ModelTest, OddDurationsDoNotStopTheModel) {
  server.script(kSearch, {Answer::json(R"([{"syncedLyrics":"[00:01.00]x"}])")});
  auto m = makeModel();
  // A NaN duration skips the get request, and the scripted search hit supplies synced lyrics.
  feed.setTrack(song("1", std::nan("")));
  m->attach(&feed);
  ASSERT_TRUE(settle(*m, Status::synced));
  EXPECT_EQ(server.count(kGet), 0);  // no whole-second duration to ask with
  feed.setTrack(song("2", -5));
  ASSERT_TRUE(test::waitUntil([&] { return server.count(kGet) == 1 && m->status() == Status::synced; }));
  // Request 1 is the get for track 2, sent with the negative duration as is. The final tick only
  // has to run without failing.
  EXPECT_TRUE(server.requests()[1].target.endsWith("&duration=-5"));
  m->setLive(true);
  m->tick();
}

TEST_F(ModelTest, FollowsTheRealPlayerUntilItIsGone) {
  auto m = makeModel();
  auto* player = new Player();
  m->attach(player);
  EXPECT_EQ(m->status(), Status::idle);
  m->setLive(true);
  m->tick();
  EXPECT_EQ(m->timerInterval(), 1.0);
  // The model outlives the Player it was attached to.
  delete player;
  // The weak reference is empty now: the next step arms nothing.
  m->setLive(false);
  m->setLive(true);
  EXPECT_TRUE(test::waitUntil([&] { return !m->timerInterval(); }));
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ModelTest, WithoutAPlayerNothingTicks) {
  auto m = makeModel();
  m->setLive(true);
  EXPECT_EQ(m->timerInterval(), 0.001);
  // The step finds no player and arms nothing more.
  EXPECT_TRUE(test::waitUntil([&] { return !m->timerInterval(); }));
  // A settings change with no player leaves the model idle.
  m->settingsChanged();
  EXPECT_EQ(m->status(), Status::idle);
}

}  // namespace
}  // namespace qo
