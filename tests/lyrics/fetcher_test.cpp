/*
 * Tests LyricsFetcher against a local HTTP test server. The fetcher first makes an exact lookup on
 * /api/get by title, artist, album and duration in whole seconds, then searches /api/search by
 * title and artist and then by title alone. It also keeps a shared rate-limit window and a
 * per-request timeout, and can hand answer processing to a replaceable worker. FetcherTest points
 * the fetcher at the server and resets these global settings around every test. run() starts one
 * fetch and waits on the event loop for its result; holdWork() and runHeld() let a test decide
 * when answer processing runs, and on which thread.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "buildconfig.h"
#include "base/clock.h"
#include "lyrics/lyricsfetcher.h"
#include "state/appinfo.h"
#include "support/eventloop.h"
#include "support/httptestserver.h"
#include "support/lyricsprinters.h"
#include "support/titlesearchanswer.h"

namespace qo {
namespace {

namespace F = LyricsFetcher;
using Answer = test::HttpTestServer::Answer;

const QString kGet = "/api/get";
const QString kSearch = "/api/search";

// A track whose name, duration and album the tests vary. Its id and artist stay fixed.
Track song(const QString& name = "Song", double duration = 200, const QString& album = "Album") {
  Track t;
  t.id = "spotify:track:1";
  t.name = name;
  t.artist = "Artist";
  t.album = album;
  t.duration = duration;
  return t;
}

// Wraps the given fields in braces to form one JSON object.
QByteArray record(const QByteArray& fields) { return "{" + fields + "}"; }

class FetcherTest : public ::testing::Test {
 protected:
  // An end time in the infinite past means no rate-limit window is open.
  void SetUp() override {
    F::setBaseURL(server.baseURL());
    F::setRateLimitUntil(-std::numeric_limits<double>::infinity());
    F::setRequestTimeoutMs(8000);
  }
  // Restores the global settings, including the default worker, so one test's settings do not leak
  // into the next.
  void TearDown() override {
    F::setRateLimitUntil(-std::numeric_limits<double>::infinity());
    F::setRequestTimeoutMs(8000);
    F::setWorker({});
  }

  // Work on answers is held here until the test lets it run on a thread of its own.
  void holdWork() {
    // The worker only stores each job. Nothing runs until runHeld.
    F::setWorker([this](std::function<void()> work) { held.push_back(std::move(work)); });
  }
  // Runs held job i on a new thread and joins it, so the work happens off the main thread while
  // the test blocks.
  void runHeld(std::size_t i) {
    std::thread worker(held.at(i));
    worker.join();
  }
  // Every result handed back to the main thread so far has been delivered.
  static void flushMainQueue() {
    // A queued call runs after everything already queued for the main thread. Once it has run, any
    // result posted earlier has been delivered.
    bool flushed = false;
    QMetaObject::invokeMethod(qApp, [&] { flushed = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(test::waitUntil([&] { return flushed; }));
  }

  // Keeps the fetch alive until its result arrives. If the wait times out, a default FetchResult
  // is returned after the failed expectation.
  F::FetchResult run(const Track& t) {
    std::optional<F::FetchResult> result;
    std::unique_ptr<F::Fetch> f(F::fetch(t, [&](F::FetchResult r) { result = std::move(r); }));
    EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    return result.value_or(F::FetchResult{});
  }

  test::HttpTestServer server;
  std::vector<std::function<void()>> held;
};

TEST_F(FetcherTest, ExactLookupWithTimedLyricsAsksOnce) {
  server.script(kGet, {Answer::json(record(R"("syncedLyrics":"[00:01.00]Hi","plainLyrics":"Hi","duration":90.5)"))});
  const F::FetchResult r = run(song("Song", 90.5));
  EXPECT_EQ(r.status, LyricsStatus::synced);
  EXPECT_TRUE(r.definitive);
  EXPECT_FALSE(r.plainText);
  EXPECT_EQ(r.lines, (LyricLines{{0, 1.0, "Hi"}}));
  // Timed lyrics from the exact lookup are final, so no search follows.
  ASSERT_EQ(server.requests().size(), 1);
  const auto& req = server.requests()[0];
  EXPECT_EQ(req.method, "GET");
  // The duration is rounded to whole seconds: 90.5 goes out as 91 here, and 90.4 as 90 below.
  EXPECT_EQ(req.target, "/api/get?track_name=Song&artist_name=Artist&album_name=Album&duration=91");
  EXPECT_EQ(req.headers.value("user-agent"), F::userAgent().toUtf8());
  EXPECT_EQ(F::userAgent(), "Quorvane Orbel v" + appVersion() + " (" QO_MAKER_SITE_URL ")");
  // The protocol's own headers and the user agent: no cookie, and no cache directive
  // that would send every lookup past the service's caches.
  for (const QByteArray& name : req.headers.keys())
    EXPECT_TRUE((QList<QByteArray>{"host", "connection", "accept-encoding", "accept-language", "user-agent"}.contains(name)))
        << name.constData();
  EXPECT_FALSE(req.headers.contains("cookie"));
  EXPECT_FALSE(req.headers.contains("cache-control"));
  EXPECT_FALSE(req.headers.contains("pragma"));
}

TEST_F(FetcherTest, QueryValuesArePercentEncodedOneByOne) {
  // The reserved characters /, &, +, =, #, ? and % are encoded inside each value, and é goes out
  // as its UTF-8 bytes, so each value parses back exactly.
  Track t = song("AC/DC & Co", 90.4, "100% Pure");
  t.artist = QString::fromUtf8("C++ =#? Caf\u00e9");
  server.script(kGet, {Answer::withStatus(404)});
  server.script(kSearch, {Answer::json("[]")});
  run(t);
  // The 404 and the two empty searches make three requests.
  ASSERT_EQ(server.requests().size(), 3);
  const auto& get = server.requests()[0];
  EXPECT_EQ(get.target,
            "/api/get?track_name=AC%2FDC%20%26%20Co&artist_name=C%2B%2B%20%3D%23%3F%20Caf%C3%A9"
            "&album_name=100%25%20Pure&duration=90");
  EXPECT_EQ(get.query("track_name"), t.name);
  EXPECT_EQ(get.query("artist_name"), t.artist);
  EXPECT_EQ(get.query("album_name"), t.album);
  EXPECT_EQ(server.requests()[1].target, "/api/search?track_name=AC%2FDC%20%26%20Co&artist_name=C%2B%2B%20%3D%23%3F%20Caf%C3%A9");
  // The second search drops the artist.
  EXPECT_EQ(server.requests()[2].target, "/api/search?track_name=AC%2FDC%20%26%20Co");
}

TEST_F(FetcherTest, EmptyFieldsAreSentAsEmptyValues) {
  Track t = song("", 0, "");
  t.artist = "";
  server.script(kGet, {Answer::withStatus(404)});
  server.script(kSearch, {Answer::json("[]")});
  const F::FetchResult r = run(t);
  // Empty strings still appear as keys with empty values.
  EXPECT_EQ(server.requests()[0].target, "/api/get?track_name=&artist_name=&album_name=&duration=0");
  // Nothing found, with every request answered, is a definitive miss.
  EXPECT_EQ(r.status, LyricsStatus::missing);
  EXPECT_TRUE(r.definitive);
}

TEST_F(FetcherTest, PlainRecordOfTheExactLookupStandsWhenSearchesFindNoTimedLyrics) {
  server.script(kGet, {Answer::json(record(R"("plainLyrics":"one\ntwo","duration":200,"syncedLyrics":null)"))});
  // The search is rate-limited with a 30-second wait. The plain record from the exact lookup
  // stands, and the result is still definitive.
  server.script(kSearch, {Answer::withStatus(429).header("Retry-After", "30")});
  const F::FetchResult r = run(song());
  EXPECT_EQ(r.status, LyricsStatus::plain);
  EXPECT_TRUE(r.definitive);
  EXPECT_EQ(r.plainText, "one\ntwo");
  EXPECT_EQ(r.lines, (LyricLines{{0, -1, "one"}, {1, -1, "two"}}));
  EXPECT_EQ(server.count(kSearch), 1);  // the title search waited for the window
}

TEST_F(FetcherTest, FirstKeptSearchRecordWhenTheExactLookupHasNone) {
  server.script(kGet, {Answer::withStatus(404)});
  // The first record is 100 s off and is skipped. The second, at 201 s, is close enough to the
  // 200-second track, so it wins over the later exact match.
  server.script(kSearch, {Answer::json(R"([{"plainLyrics":"far","duration":300},{"plainLyrics":"first kept","duration":201},{"plainLyrics":"second","duration":200}])"),
                          Answer::json("[]")});
  const F::FetchResult r = run(song());
  EXPECT_EQ(r.status, LyricsStatus::plain);
  EXPECT_EQ(r.plainText, "first kept");
  EXPECT_TRUE(r.definitive);
  EXPECT_EQ(server.count(kSearch), 2);
}

TEST_F(FetcherTest, SearchKeepsRecordsWithinFourSeconds) {
  struct Case {
    QByteArray duration;
    bool kept;
  } cases[] = {{"204", false}, {"196", false}, {"203.99", true}, {"196.01", true}, {"null", true}};
  for (const auto& c : cases) {
    server.clear();
    server.script(kGet, {Answer::json(record(R"("plainLyrics":"from get")"))});
    server.script(kSearch, {Answer::json("[{\"syncedLyrics\":\"[00:01.00]timed\",\"duration\":" + c.duration + "}]"),
                            Answer::json("[]")});
    const F::FetchResult r = run(song());
    EXPECT_EQ(r.status, c.kept ? LyricsStatus::synced : LyricsStatus::plain) << c.duration.data();
    EXPECT_EQ(server.count(kSearch), c.kept ? 1 : 2) << c.duration.data();
  }
}

TEST_F(FetcherTest, TitleSearchTakesTheFirstSameSong) {
  server.script(kGet, {Answer::withStatus(404)});
  // The first record's title folds equal but its album differs. The second folds to "cafe" and
  // "album" once trimmed, case-folded and stripped of marks, so it is taken before the later one.
  server.script(kSearch, {Answer::json("[]"),
                          Answer::json(QString::fromUtf8(
                                           R"([{"trackName":"Cafe","albumName":"Other","syncedLyrics":"[00:01.00]no","duration":200},
                                               {"trackName":"  CAF\u00c9 \n","albumName":"album ","syncedLyrics":"[00:01.00]yes","duration":201},
                                               {"trackName":"Cafe","albumName":"Album","syncedLyrics":"[00:01.00]later","duration":200}])")
                                           .toUtf8())});
  const F::FetchResult r = run(song(QString::fromUtf8("Caf\u00e9")));
  EXPECT_EQ(r.status, LyricsStatus::synced);
  EXPECT_EQ(r.lines, (LyricLines{{0, 1.0, "yes"}}));
}

TEST(SameSong, StrictTest) {
  const Track t = song(QString::fromUtf8("Caf\u00e9"), 100, "Album");
  const std::optional<F::LRCResult> none;
  const std::optional<F::LRCResult> plainBest = F::LRCResult{{}, {}, {}, QStringLiteral("we will rock you now"), {}};
  // Builds a record with no plain lyrics, from only a title, an album, timed text and a duration.
  auto cand = [](std::optional<QString> title, std::optional<QString> album, std::optional<QString> synced,
                 std::optional<double> duration) { return F::LRCResult{title, album, synced, std::nullopt, duration}; };
  const QString lrc = "[00:01.00]x";
  // The duration must be strictly under 3 s off: 103 fails and 102.99 passes. With no record
  // duration, only the 2.5-second track passes. A differing album is forgiven when the candidate's
  // words overlap the best record's plain lyrics enough.
  struct Case {
    const char* what;
    F::LRCResult c;
    Track track;
    std::optional<F::LRCResult> best;
    bool same;
  } cases[] = {
      {"title and album fold equal", cand(" cafe ", "ALBUM", lrc, 101), t, none, true},
      {"album differs, no plain lyrics", cand("Cafe", "Other", lrc, 100), t, none, false},
      {"no synced lyrics", cand("Cafe", "Album", std::nullopt, 100), t, none, false},
      {"three seconds off", cand("Cafe", "Album", lrc, 103), t, none, false},
      {"just under three", cand("Cafe", "Album", lrc, 102.99), t, none, true},
      {"no duration, long track", cand("Cafe", "Album", lrc, std::nullopt), t, none, false},
      {"no duration, short track", cand("Cafe", "Album", lrc, std::nullopt), song(QString::fromUtf8("Caf\u00e9"), 2.5, "Album"), none, true},
      {"no title on record", cand(std::nullopt, "Album", lrc, 100), t, none, false},
      {"empty track title", cand("", "Album", lrc, 100), song("", 100, "Album"), none, false},
      {"other title", cand("Cafes", "Album", lrc, 100), t, none, false},
      {"empty track album", cand("Cafe", "", lrc, 100), song(QString::fromUtf8("Caf\u00e9"), 100, ""), none, false},
      {"lyrics overlap", cand("Cafe", "Other", "[00:01.00]We will, we will rock you\n[00:02.00]now", 100), t, plainBest, true},
      {"lyrics overlap too small", cand("Cafe", "Other", "[00:01.00]We will go home", 100), t, plainBest, false},
      {"no words in candidate", cand("Cafe", "Other", "[00:01.00]1 2 3", 100), t, plainBest, false},
  };
  // firstSameSong on a one-record list gives index 0 on a match and -1 otherwise.
  for (const auto& c : cases) {
    EXPECT_EQ(F::sameSong(c.c, c.track, c.best), c.same) << c.what;
    EXPECT_EQ(F::firstSameSong({c.c}, c.track, c.best), c.same ? 0 : -1) << c.what;
  }
}

// The fold as Qt's own normalisation gives it.
QString referenceFold(const QString& text) {
  // Decomposes to form D, drops non-spacing marks, then case-folds and trims: "É " gives "e".
  QString out;
  for (char32_t c : text.normalized(QString::NormalizationForm_D).toUcs4())
    if (QChar::category(c) != QChar::Mark_NonSpacing) out.append(QString::fromUcs4(&c, 1));
  return out.toCaseFolded().trimmed();
}

TEST(TitleFold, MatchesTheCanonicalDecompositionWithoutMarks) {
  // Letters that decompose (recursively, or into marks only), marks of several classes,
  // spacing marks that carry a class, Hangul, lone surrogates, spaces.
  const char32_t pieces[] = {U'a',     U'A',     U'\u00e9', U'\u0301', U'\u0316', U'\u0323', U'\u0344', U'\u1e69',
                             U'\uac01', U'\u0f73', U'\u034f', U'\u0130', U'\u212b', U'\u00df', U' ',     U'\u00a0',
                             0x1D165, 0x1D16D, 0x1D15E, 0x1D16E, U'\u302e', U'\u1b44', U'\u05b0', U'\u0591'};
  // A fixed seed makes the 4000 random strings the same on every run. Two picks beyond the table
  // add lone high and low surrogates.
  QRandomGenerator rng(17);
  for (int round = 0; round < 4000; ++round) {
    QString s;
    const int n = static_cast<int>(rng.bounded(14));
    for (int i = 0; i < n; ++i) {
      const quint32 pick = rng.bounded(static_cast<quint32>(std::size(pieces)) + 2);
      if (pick == std::size(pieces))
        s.append(QChar(0xD800));
      else if (pick == std::size(pieces) + 1)
        s.append(QChar(0xDC00));
      else
        s.append(QString::fromUcs4(&pieces[pick], 1));
    }
    // On failure, the string is printed as UTF-8 hex.
    ASSERT_EQ(F::foldForComparison(s), referenceFold(s)) << s.toUtf8().toHex().constData();
  }
}

TEST(TitleFold, LongTextsAndLongRunsOfMarksCostOnePass) {
  // Qt's normalisation sorts a run of marks by insertion and grows the text one
  // decomposition at a time: both take minutes at these sizes.
  QString marks;
  for (int i = 0; i < 400'000; ++i) marks.append(QChar(i % 2 ? 0x0301 : 0x0316));
  // 400,000 alternating marks after É fold away, leaving "eb".
  EXPECT_EQ(F::foldForComparison(QString::fromUtf8("\u00c9") + marks + QStringLiteral("b ")), "eb");
  // Two million precomposed é become two million plain e.
  EXPECT_EQ(F::foldForComparison(QString::fromUtf8("\u00e9").repeated(2'000'000)), QString(2'000'000, u'e'));
}

TEST_F(FetcherTest, RateLimitOpensTheSharedWindow) {
  struct Case {
    std::optional<QByteArray> header;
    double low, high;
  } cases[] = {{"0.5", 1, 1.3}, {"120", 120, 156}, {"7200", 3600, 4680}, {std::nullopt, 60, 78}};
  // Both 429 and 503 open the window.
  for (int status : {429, 503}) {
    for (const auto& c : cases) {
      server.clear();
      F::setRateLimitUntil(-std::numeric_limits<double>::infinity());
      Answer a = Answer::withStatus(status);
      if (c.header) a.header("Retry-After", *c.header);
      server.script(kGet, {a});
      const double before = uptime();
      const F::FetchResult r = run(song());
      const double after = uptime();
      EXPECT_EQ(r.status, LyricsStatus::missing);
      EXPECT_FALSE(r.definitive);
      EXPECT_EQ(server.count(kSearch), 0);  // both searches returned at once
      // The window opened at some moment between before and after.
      EXPECT_GE(F::rateLimitUntil() - before, c.low - 1e-6);
      EXPECT_LE(F::rateLimitUntil() - after, c.high + 1e-6);
    }
  }
  // Inside the window nothing is sent at all.
  server.clear();
  // The window from the last case is still open, so this fetch sends no request.
  run(song());
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST(RetryAfter, Wait) {
  // Values that are not numbers (a date, nan, empty) fall back to 60. Numbers are clamped to
  // 1..3600, with infinity and huge exponents at 3600 and negative or tiny values at 1. 2.5e2
  // reads as 250.
  struct Case {
    std::optional<QByteArray> header;
    double wait;
  } cases[] = {{std::nullopt, 60}, {"Wed, 21 Oct 2015 07:28:00 GMT", 60}, {"nan", 60}, {"", 60}, {"0", 1},
               {"-5", 1},          {"1", 1},                              {"1.5", 1.5}, {"3600", 3600},
               {"3600.5", 3600},   {"inf", 3600},                         {"1e999", 3600}, {"1e-999", 1}, {"2.5e2", 250}};
  for (const auto& c : cases) EXPECT_EQ(F::retryAfterWait(c.header), c.wait) << (c.header ? c.header->data() : "none");
}

TEST_F(FetcherTest, FailedRequestsAreNotAnswers) {
  // A JSON array padded past 9 MiB is listed with the failures.
  const QByteArray big = "[" + QByteArray(9 * 1024 * 1024, ' ') + "]";
  // Undecodable bodies, wrong field types, a string or number array, the oversized body, server
  // errors and a dropped connection. Each leaves the result missing and not definitive, yet both
  // searches are still sent.
  const Answer failures[] = {
      Answer::json("not json"),
      Answer::json(record(R"("syncedLyrics":5)")),
      Answer::json(record(R"("duration":"200")")),
      Answer::json("\"a string\""),
      Answer::json("[1,2]"),
      Answer::json(big),
      Answer::withStatus(500),
      Answer::withStatus(400),
      Answer{200, {}, {}, 0, true},  // dropped connection
  };
  for (const Answer& failure : failures) {
    server.clear();
    server.script(kGet, {failure});
    server.script(kSearch, {failure});
    const F::FetchResult r = run(song());
    EXPECT_EQ(r.status, LyricsStatus::missing) << failure.body.left(40).data();
    EXPECT_FALSE(r.definitive) << failure.body.left(40).data();
    EXPECT_EQ(server.count(kSearch), 2);
  }
  // Only a decodable 200 or a 404 is an answer; one failure in the first two requests is enough.
  server.clear();
  server.script(kGet, {Answer::withStatus(404)});
  server.script(kSearch, {Answer::json("[]")});
  EXPECT_TRUE(run(song()).definitive);
  // A failed search after the 404 is enough to make the miss non-definitive.
  server.script(kSearch, {Answer::withStatus(500), Answer::json("[]")});
  EXPECT_FALSE(run(song()).definitive);
  // The title search's failure does not count.
  server.script(kSearch, {Answer::json("[]"), Answer::withStatus(500)});
  EXPECT_TRUE(run(song()).definitive);
}

TEST_F(FetcherTest, SlowServerTimesOut) {
  // The answer would come two minutes later: a fetch back within one gave up on it.
  F::setRequestTimeoutMs(200);
  server.script(kGet, {Answer{200, record(R"("syncedLyrics":"[00:01.00]late")"), {}, 120000}});
  server.script(kSearch, {Answer::json("[]")});
  QElapsedTimer clock;
  clock.start();
  const F::FetchResult r = run(song());
  // Far under the two-minute delay, so the 200 ms timeout cut the request short.
  EXPECT_LT(clock.elapsed(), 60000);
  EXPECT_EQ(r.status, LyricsStatus::missing);
  EXPECT_FALSE(r.definitive);
}

TEST_F(FetcherTest, TimedTextWithoutStampsFallsBackToItsPlainLyrics) {
  // Timed text with no stamps falls back to its plain lyrics, here empty, giving one empty untimed
  // line. The fallback is final, so no search is sent.
  server.script(kGet, {Answer::json(record(R"("syncedLyrics":"no stamps here","plainLyrics":"")"))});
  const F::FetchResult r = run(song());
  EXPECT_EQ(server.requests().size(), 1);
  EXPECT_EQ(r.status, LyricsStatus::plain);
  EXPECT_EQ(r.plainText, "");
  EXPECT_EQ(r.lines, (LyricLines{{0, -1, ""}}));
}

TEST_F(FetcherTest, DurationWithoutWholeSecondsSkipsTheExactLookup) {
  server.script(kSearch, {Answer::json(R"([{"syncedLyrics":"[00:01.00]x","duration":100}])"), Answer::json("[]")});
  // NaN, infinity and 1e300 cannot be rounded to whole seconds, so only the two searches go out.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
    server.clear();
    server.script(kSearch, {Answer::json("[]")});
    const F::FetchResult r = run(song("Song", bad));
    EXPECT_EQ(server.count(kGet), 0);
    EXPECT_EQ(server.count(kSearch), 2);
    EXPECT_EQ(r.status, LyricsStatus::missing);
    EXPECT_TRUE(r.definitive);
  }
}

TEST_F(FetcherTest, UnusableBaseAddressSendsNothing) {
  // Empty, unparseable, non-HTTP and host-less base addresses make the fetch fail at once, not
  // definitively, and nothing is sent.
  for (const char* base : {"", "not a url", "ftp://example.org", "http://"}) {
    F::setBaseURL(QUrl(QString::fromLatin1(base)));
    const F::FetchResult r = run(song());
    EXPECT_EQ(r.status, LyricsStatus::missing);
    EXPECT_FALSE(r.definitive);
  }
  EXPECT_TRUE(server.requests().isEmpty());
  F::setBaseURL(QUrl(QStringLiteral("https://lrclib.net")));
  // getURL encodes the space in "a b" as %20.
  EXPECT_EQ(F::getURL(song("a b", 1))->toEncoded(), "https://lrclib.net/api/get?track_name=a%20b&artist_name=Artist&album_name=Album&duration=1");
}

TEST_F(FetcherTest, DeletingAFetchDropsItsResult) {
  // The answer is delayed by 200 ms, which leaves time to delete the fetch while its request is in
  // flight.
  server.script(kGet, {Answer{200, record(R"("syncedLyrics":"[00:01.00]x")"), {}, 200}});
  bool called = false;
  auto* f = F::fetch(song(), [&](F::FetchResult) { called = true; });
  test::waitUntil([&] { return !server.requests().isEmpty(); });
  delete f;
  test::spin(400);
  EXPECT_FALSE(called);
}

// A title search whose answer holds many records of the same title and duration with no
// album: each is compared with the best record's lyrics before the last one matches.
// Its bytes are decoded and chosen from off the main thread, which stays free meanwhile.
TEST_F(FetcherTest, LargeTitleSearchAnswerIsWorkedOnOffTheMainThread) {
  const auto answer = test::titleSearchAnswer(13000, 1700, "Song", 200);
  const QByteArray getRecord =
      QJsonDocument(QJsonObject{{"plainLyrics", answer.plain}, {"duration", 200}}).toJson(QJsonDocument::Compact);
  const LyricLines wanted = parseLRC(answer.lastSynced);
  ASSERT_EQ(wanted.size(), 2);

  // Runs once with held work on threads the test makes, and once with the fetcher's default
  // worker.
  for (const bool hold : {true, false}) {
    SCOPED_TRACE(hold ? "held work" : "the fetcher's own threads");
    server.clear();
    server.script(kGet, {Answer::json(getRecord)});
    server.script(kSearch, {Answer::json("[]"), Answer::json(answer.json)});
    held.clear();
    if (hold)
      holdWork();
    else
      F::setWorker({});

    std::optional<F::FetchResult> result;
    std::unique_ptr<F::Fetch> f(F::fetch(song(), [&](F::FetchResult r) { result = std::move(r); }));
    if (hold) {
      // The get answer and both search answers each pass through the worker in turn, and each
      // waits until the test runs it.
      for (std::size_t answered = 1; answered <= 3; ++answered) {
        ASSERT_TRUE(test::waitUntil([&] { return held.size() == answered; }));
        // The main thread goes on while the answer waits for its worker.
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        // A 1 ms timer ticking three times shows the main loop keeps running while the job is
        // held.
        timer.start(1);
        ASSERT_TRUE(test::waitUntil([&] { return ticks >= 3; }));
        EXPECT_FALSE(result.has_value());
        EXPECT_EQ(server.requests().size(), static_cast<qsizetype>(answered));
        runHeld(answered - 1);
      }
    }
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->status, LyricsStatus::synced);
    EXPECT_EQ(result->lines, wanted);
    EXPECT_EQ(server.count(kSearch), 2);
  }
}

TEST_F(FetcherTest, DeletingAFetchWhileItsAnswerIsWorkedOnDropsTheResult) {
  server.script(kGet, {Answer::json(record(R"("syncedLyrics":"[00:01.00]x")"))});
  holdWork();
  bool called = false;
  auto* f = F::fetch(song(), [&](F::FetchResult) { called = true; });
  // The fetch is deleted while its answer sits in the worker. The job then runs anyway, and
  // flushMainQueue lets any result it posted arrive, yet the callback is never called.
  ASSERT_TRUE(test::waitUntil([&] { return held.size() == 1; }));
  delete f;
  runHeld(0);
  flushMainQueue();
  EXPECT_FALSE(called);
}

TEST(LRCResult, Decoding) {
  // Unknown keys are ignored and null fields read as absent. A wrong type in any known field
  // rejects the record, and a list fails if any element is not an object.
  const auto r = F::decodeRecord(R"({"trackName":"T","albumName":null,"syncedLyrics":"[00:01.00]a","duration":12,"id":7,"extra":[1]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->trackName, "T");
  EXPECT_FALSE(r->albumName);
  EXPECT_FALSE(r->plainLyrics);
  EXPECT_EQ(r->duration, 12.0);
  EXPECT_FALSE(F::decodeRecord("[]"));
  EXPECT_FALSE(F::decodeRecord(R"({"trackName":1})"));
  EXPECT_FALSE(F::decodeRecord(R"({"duration":true})"));
  EXPECT_TRUE(F::decodeRecords("[]"));
  EXPECT_FALSE(F::decodeRecords(R"([{}, null])"));
  EXPECT_FALSE(F::decodeRecords(R"({})"));
  EXPECT_EQ(F::decodeRecords(R"([{}, {"plainLyrics":"x"}])")->size(), 2);
}

}  // namespace
}  // namespace qo
