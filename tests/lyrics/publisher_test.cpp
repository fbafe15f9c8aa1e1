/*
 * Tests LRCLIBPublisher's publish flow against a local HTTP server. A POST to the challenge path
 * returns a prefix and a hex target, the puzzle solver finds a nonce, and a second POST sends the
 * lyrics as compact JSON with "prefix:nonce" in the x-publish-token header. run() starts one
 * publish and waits for its callback, which gets an empty optional on success or a Failure
 * carrying an errorDescription. The tests cover request shapes, which statuses count as success,
 * error texts, bad challenges, transport failures, timeouts, invalid addresses, unusable song
 * lengths and deleting a publish mid-solve. The fixture sets static solver and timeout settings,
 * and TearDown puts them back so they do not carry over into later tests.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>
#include <optional>

#include "lyrics/lrclibpublisher.h"
#include "lyrics/lyricsfetcher.h"
#include "support/eventloop.h"
#include "support/httptestserver.h"
#include "support/qstringprinter.h"

namespace qo {
namespace {

namespace P = LRCLIBPublisher;
using Answer = test::HttpTestServer::Answer;

const QString kChallenge = "/api/request-challenge";
const QString kPublish = "/api/publish";
// A target of two zero hex digits followed by f digits, which the first nonce whose SHA-256 digest
// starts with a zero byte meets (checked below).
const QByteArray kEasy = "00" + QByteArray(62, 'f');

// The default length of 99.6 s goes out as 100.0. The quotes in the name test JSON escaping, and
// the album is deliberately empty.
Track song(double duration = 99.6) {
  Track t;
  t.id = "spotify:track:1";
  t.name = "Song \"one\"";
  t.artist = "Artist";
  t.album = "";
  t.duration = duration;
  return t;
}

Answer challenge(const QByteArray& prefix, const QByteArray& target) {
  // The extra field must be ignored. Prefix and target are pasted in raw, so tests can feed the
  // parser malformed targets.
  return Answer::json("{\"prefix\":\"" + prefix + "\",\"target\":\"" + target + "\",\"extra\":1}");
}

class PublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LyricsFetcher::setBaseURL(server.baseURL());
    puzzle::Options o;
    o.threads = 2;
    P::setSolverOptions(o);
  }
  void TearDown() override {
    P::setRequestTimeoutMs(20000);
    P::setSolverOptions({});
  }

  // Runs one publish to its end; the outer optional is empty when it never ended.
  std::optional<std::optional<P::Failure>> run(const Track& track = song()) {
    std::optional<std::optional<P::Failure>> result;
    P::publish(track, "one\ntwo", "[00:01.00]one\n[00:02.50]two", [&](std::optional<P::Failure> f) { result = f; });
    // The result of waitUntil is ignored. If the publish never ends in time, result stays empty,
    // which is what the outer optional reports.
    test::waitUntil([&] { return result.has_value(); });
    return result;
  }

  QString failureText(const Track& track = song()) {
    const auto r = run(track);
    // Both a publish that never ended and one that succeeded give this text, so callers that
    // expect a message fail visibly.
    if (!r || !*r) return "<no failure>";
    return (*r)->errorDescription;
  }

  test::HttpTestServer server;
};

TEST_F(PublisherTest, SolvesThePuzzleAndSendsTheTimingWithItsToken) {
  server.script(kChallenge, {challenge("abc123", kEasy)});
  server.script(kPublish, {Answer::withStatus(201)});
  const auto r = run();
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);

  ASSERT_EQ(server.requests().size(), 2);
  const auto& ask = server.requests()[0];
  EXPECT_EQ(ask.method, "POST");
  EXPECT_EQ(ask.path(), kChallenge);
  EXPECT_EQ(ask.headers.value("user-agent"), LyricsFetcher::userAgent().toUtf8());
  // The challenge request carries no token and an empty body. Only the publish request is signed.
  EXPECT_FALSE(ask.headers.contains("x-publish-token"));
  EXPECT_TRUE(ask.body.isEmpty());

  const auto& pub = server.requests()[1];
  EXPECT_EQ(pub.method, "POST");
  EXPECT_EQ(pub.path(), kPublish);
  EXPECT_EQ(pub.headers.value("user-agent"), LyricsFetcher::userAgent().toUtf8());
  EXPECT_EQ(pub.headers.value("content-type"), "application/json");
  const QByteArray token = pub.headers.value("x-publish-token");
  ASSERT_TRUE(token.startsWith("abc123:"));
  // Seven characters are skipped, the six of "abc123" and the colon, which leaves the decimal
  // nonce.
  const QByteArray nonce = token.mid(7);
  // The token's nonce is the first one that meets the target.
  for (int n = 0; n < nonce.toInt(); ++n)
    ASSERT_NE(QCryptographicHash::hash("abc123" + QByteArray::number(n), QCryptographicHash::Sha256).at(0), 0);
  EXPECT_EQ(QCryptographicHash::hash("abc123" + nonce, QCryptographicHash::Sha256).at(0), 0);

  const QJsonObject body = QJsonDocument::fromJson(pub.body).object();
  // Exactly six fields: track, artist, album, duration and the two lyric forms, with nothing more.
  EXPECT_EQ(body.size(), 6);
  EXPECT_EQ(body.value("trackName").toString(), "Song \"one\"");
  EXPECT_EQ(body.value("artistName").toString(), "Artist");
  EXPECT_EQ(body.value("albumName").toString(), "");
  // 99.6 is rounded to the nearest whole second before it is sent.
  EXPECT_EQ(body.value("duration").toDouble(), 100.0);
  EXPECT_EQ(body.value("plainLyrics").toString(), "one\ntwo");
  EXPECT_EQ(body.value("syncedLyrics").toString(), "[00:01.00]one\n[00:02.50]two");
  EXPECT_FALSE(pub.body.contains('\n'));  // compact
}

TEST_F(PublisherTest, AnyTwoHundredAnswerIsSuccess) {
  // Success rests on a 2xx status, even when the body is empty or is not JSON.
  for (const Answer& a : {Answer::withStatus(200), Answer::withStatus(204), Answer::json("not json at all", 201)}) {
    server.clear();
    // An all-F upper-case target is the largest possible, so nonce 0 meets it at once, and
    // upper-case hex is accepted.
    server.script(kChallenge, {challenge("p", QByteArray(64, 'F'))});
    server.script(kPublish, {a});
    const auto r = run();
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r) << a.status;
  }
}

TEST_F(PublisherTest, ErrorAnswersGiveTheirTexts) {
  struct Case {
    Answer answer;
    QString text;
  };
  // A string message gets a period added and is kept as it stands, HTML included. A null, missing
  // or non-string message, or a body that is not JSON, falls back to the status text.
  const Case cases[] = {
      {Answer::json("{\"message\":\"Too many requests\"}", 429), "Too many requests."},
      {Answer::json("{\"message\":\"Invalid token.\"}", 400), "Invalid token."},
      {Answer::json("{\"message\":\"<b>bold</b>\"}", 400), "<b>bold</b>."},
      {Answer::json("{\"message\":null}", 400), "LRCLIB answered with error 400."},
      {Answer::json("{\"code\":7}", 500), "LRCLIB answered with error 500."},
      {Answer::json("{\"message\":42}", 500), "LRCLIB answered with error 500."},
      {Answer{503, "Service down", {}}, "LRCLIB answered with error 503."},
      {Answer::withStatus(404), "LRCLIB answered with error 404."},
      {Answer{418, "{}", {}}, "LRCLIB answered with error 418."},
      // A message larger than any answer read is cut off, so its status speaks.
      {Answer::json("{\"message\":\"" + QByteArray(400 * 1024, 'x') + "\"}", 500), "LRCLIB answered with error 500."},
  };
  // Each case runs twice: first as the challenge answer, then as the publish answer after a
  // challenge that solves at once.
  for (const Case& c : cases) {
    // The failing step may be either request.
    server.clear();
    server.script(kChallenge, {c.answer});
    EXPECT_EQ(failureText(), c.text) << c.answer.status;
    server.clear();
    server.script(kChallenge, {challenge("p", QByteArray(64, 'f'))});
    server.script(kPublish, {c.answer});
    EXPECT_EQ(failureText(), c.text) << c.answer.status;
  }
}

TEST_F(PublisherTest, BadChallengesEndThePublishBeforeAnythingIsSent) {
  // Answers that cannot be read as a challenge object with string fields, including one too big to
  // read, give the decoding text. A target that is not exactly 64 ASCII hex digits gives the
  // puzzle text.
  const QString decoding = P::decodingErrorText();
  const QString puzzle = "LRCLIB sent a puzzle this app doesn't understand.";
  const std::pair<Answer, QString> cases[] = {
      {Answer::json("prefix=abc&target=fff"), decoding},
      {Answer::json("[\"abc\", \"fff\"]"), decoding},
      {Answer::json("{\"prefix\":\"abc\"}"), decoding},
      {Answer::json("{\"prefix\":1,\"target\":\"" + QByteArray(64, 'f') + "\"}"), decoding},
      {Answer::json("{\"prefix\":\"" + QByteArray(300 * 1024, 'a') + "\",\"target\":\"f\"}"), decoding},
      {challenge("abc", QByteArray(63, 'f')), puzzle},
      {challenge("abc", QByteArray(65, 'f')), puzzle},
      {challenge("abc", QByteArray(63, 'f') + "g"), puzzle},
      {challenge("abc", QByteArray(63, 'f') + "\xef\xbc\xa6"), puzzle},  // full-width F
  };
  for (const auto& [answer, text] : cases) {
    server.clear();
    server.script(kChallenge, {answer});
    EXPECT_EQ(failureText(), text);
    // A bad challenge never reaches the publish request.
    EXPECT_EQ(server.count(kPublish), 0);
  }
}

TEST_F(PublisherTest, TransportFailuresPassThroughWithTheirDescriptions) {
  Answer drop;
  drop.drop = true;
  // A dropped answer fails in transport, so its text comes from the network layer, not from an
  // LRCLIB status.
  server.script(kChallenge, {drop});
  const QString dropped = failureText();
  EXPECT_FALSE(dropped.isEmpty());
  EXPECT_FALSE(dropped.startsWith("LRCLIB answered")) << dropped.toStdString();

  // A 200 ms timeout against a 3000 ms delay makes the challenge request time out.
  P::setRequestTimeoutMs(200);
  Answer slow = challenge("p", kEasy);
  slow.delayMs = 3000;
  server.script(kChallenge, {slow});
  EXPECT_EQ(failureText(), "The request timed out.");
}

TEST_F(PublisherTest, AnAddressThatIsNotValidFailsWithoutAnyRequest) {
  // A non-HTTP scheme and an empty URL are both refused before any request is made.
  LyricsFetcher::setBaseURL(QUrl("ftp://example.com"));
  EXPECT_EQ(failureText(), "LRCLIB's address in this build is not valid.");
  LyricsFetcher::setBaseURL(QUrl());
  EXPECT_EQ(failureText(), "LRCLIB's address in this build is not valid.");
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(PublisherTest, ASongWithoutAWholeSecondLengthIsNeverSent) {
  server.script(kChallenge, {challenge("p", kEasy)});
  // NaN, infinity and 1e300 have no usable whole-second value, and the check comes before the
  // challenge, since the server sees no request.
  for (double d : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_EQ(failureText(song(d)), "This song has no length LRCLIB could use.");
  }
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(PublisherTest, DeletingAPublishMidSolveStopsItWithoutACallback) {
  // An all-zero target keeps the solver busy until something stops it.
  server.script(kChallenge, {challenge("p", QByteArray(64, '0'))});  // nobody meets it
  bool called = false;
  auto* p = P::publish(song(), "a", "[00:00.00]a", [&](std::optional<P::Failure>) { called = true; });
  QPointer<P::Publish> guard(p);
  ASSERT_TRUE(test::waitUntil([&] { return server.count(kChallenge) == 1; }));
  test::spin(100);  // the solve is under way
  delete p;         // returns within a block of nonces
  test::spin(50);
  // Deleting the publish suppresses the callback, and no publish request follows.
  EXPECT_FALSE(called);
  EXPECT_EQ(server.count(kPublish), 0);
}

}  // namespace
}  // namespace qo
