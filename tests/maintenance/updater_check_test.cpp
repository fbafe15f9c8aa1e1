/*
 * Tests the updater's check flow against a scripted local HTTP server. Each test scripts the
 * answers for the manifest path and calls check, passing true for a user's check and false for an
 * automatic one. It then waits until the updater is no longer busy and inspects the status text,
 * the recorded alerts and the stored defaults. The fixture mixes gtest's Test with UpdaterTestEnv,
 * so SetUp builds a fresh Updater from env() for every test. It covers bad manifests, version
 * comparison, skipping a version, the lock screen, overlapping checks, the launch timer and
 * reading the last-checked value.
 */
#include <gtest/gtest.h>

#include "maintenance/updater.h"
#include "maintenance/updatertestenv.h"

namespace qo {
namespace {

using Answer = test::HttpTestServer::Answer;
// A single U+2026 character; the busy status is "Checking" followed by this one character, not
// three dots.
const QString kEllipsis = QString(QChar(0x2026));
// 64 hex characters, the length of a hex SHA-256 digest, so this is a well-formed digest the
// updater accepts.
const QString kDigest = QString(64, QLatin1Char('a'));

struct UpdaterCheckTest : ::testing::Test, test::UpdaterTestEnv {
  std::unique_ptr<Updater> updater;
  void SetUp() override { updater = std::make_unique<Updater>(env()); }

  // The smallest manifest the updater accepts: a version, an https address on the test server's
  // own host, and a digest. Tests change only the version or add single keys on top of it.
  QJsonObject fields(const QString& version = "1.3") {
    return {{"version", version}, {"url", url("https", "/Quorvane%20Orbel-1.3.tar.xz")}, {"sha256", kDigest}};
  }
  // Replaces the script for the manifest path with one JSON answer, so each call discards what the
  // previous test step served.
  void serve(const QByteArray& body) { server.script("/latest.json", {Answer::json(body)}); }
  void serve(const QJsonObject& o) { serve(manifest(o)); }

  // Starts a check and blocks until busy() turns false. The ASSERT returns only from this helper,
  // so a timeout is recorded but the calling test goes on.
  void run(bool userInitiated) {
    updater->check(userInitiated);
    ASSERT_TRUE(waitIdle(*updater));
  }
};

// Every case must give the same status and alert, and must not store a last-checked time, so no
// failure path can be told apart from another.
TEST_F(UpdaterCheckTest, EveryBadManifestEndsTheSameWayAndIsNotRemembered) {
  QByteArray big = manifest(fields());
  // Pads a notes field in right after the opening brace. The 11 covers the quoted key, the colon,
  // both quotes and the comma. With a 150-byte manifest the pad is 20000 - 150 - 11 = 19839,
  // giving exactly 20000 bytes, which must be rejected.
  big.insert(1, "\"notes\":\"" + QByteArray(20000 - big.size() - 11, 'n') + "\",");
  ASSERT_EQ(big.size(), 20000);
  QJsonObject upper = fields();

  struct Case {
    const char* name;
    QList<Answer> answers;
  };
  // Copies the valid fields and changes one key. Passing an undefined value removes the key
  // instead, which is how the missing-url case is built.
  auto with = [&](const char* key, const QJsonValue& v) {
    QJsonObject o = fields();
    if (v.isUndefined())
      o.remove(key);
    else
      o[key] = v;
    return QList<Answer>{Answer::json(manifest(o))};
  };
  // The digest cases include Arabic-Indic and fullwidth characters, so only ASCII hex passes, even
  // where a Unicode-aware digit check would accept them. The redirect points at plain http, and
  // the size check runs at exactly 20000 bytes, while 19999 passes in the next test.
  const QList<Case> cases{
      {"not found", {Answer::withStatus(404)}},
      {"server error", {Answer::withStatus(500)}},
      {"20,000 bytes", {Answer::json(big)}},
      {"not JSON", {Answer::json("{\"version\":")}},
      {"an array", {Answer::json("[]")}},
      {"no url", with("url", QJsonValue::Undefined)},
      {"size as text", with("size", "12")},
      {"size with a fraction", with("size", 1.5)},
      {"notes as a number", with("notes", 5)},
      {"signature as a number", with("ed25519", 5)},
      {"short digest", with("sha256", QString(63, 'a'))},
      {"long digest", with("sha256", QString(65, 'a'))},
      {"digest with a g", with("sha256", QString(63, 'a') + "g")},
      {"digest of Arabic-Indic zeros", with("sha256", QString(64, QChar(0x0660)))},
      {"digest with a fullwidth digit", with("sha256", QString(63, 'a') + QChar(0xFF11))},
      {"digest with a fullwidth a", with("sha256", QString(63, 'a') + QChar(0xFF41))},
      {"empty version piece", with("version", "1..3")},
      {"letter in version", with("version", "1.3b")},
      {"http", with("url", url("http", "/a.tar.xz"))},
      {"another host", with("url", "https://orbel.example/a.tar.xz")},
      {"relative url", with("url", "/a.tar.xz")},
      {"redirect to another host",
       {Answer::withStatus(302).header("Location", "http://localhost:" +
                                                       QByteArray::number(server.baseURL().port()) + "/moved.json")}},
  };
  // The redirect target serves a valid manifest, so following the redirect would succeed. The
  // count after the loop shows it is never fetched.
  server.script("/moved.json", {Answer::json(manifest(fields()))});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so the size check counts only this case's alert.
    alerts->shown.clear();
    server.script("/latest.json", c.answers);
    run(true);
    EXPECT_EQ(updater->status(), "Couldn't check for updates.");
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown[0].message, "Couldn't check for updates");
    EXPECT_EQ(alerts->shown[0].informativeText,
              "Check your internet connection and try again. If it keeps happening, email help@orbel.example.");
    EXPECT_FALSE(Updater::lastChecked(*defaults));
  }
  EXPECT_EQ(server.count("/moved.json"), 0);

  // An automatic check says nothing.
  alerts->shown.clear();
  // Reuses the last scripted case, the redirect. An automatic check fails the same way but shows
  // no alert.
  run(false);
  EXPECT_EQ(updater->status(), "Couldn't check for updates.");
  EXPECT_TRUE(alerts->shown.isEmpty());
}

// One byte under the limit, an upper-case digest, an explicit port on the same host, unknown keys
// and a null size must all be accepted.
TEST_F(UpdaterCheckTest, ManifestJustUnderTheLimitWithUpperCaseDigestAndPortIsOffered) {
  QJsonObject o = fields();
  o["sha256"] = QString(64, 'A');
  o["url"] = "https://" + host() + ":8443/Quorvane%20Orbel-1.3.tar.xz";
  o["minMacOS"] = "99.0";
  o["unknown"] = QJsonObject{{"x", 1}};
  o["size"] = QJsonValue::Null;
  QByteArray body = manifest(o);
  // The same padding arithmetic as above, targeting 19999 bytes.
  body.insert(1, "\"notes\":\"" + QByteArray(19999 - body.size() - 11, 'n') + "\",");
  ASSERT_EQ(body.size(), 19999);
  serve(body);
  // Going by the skip test, where answer 2 picks the third button, answer 1 picks "Not Now".
  // Nothing is installed.
  alerts->answers = {1};
  run(true);
  ASSERT_EQ(alerts->shown.size(), 1);
  EXPECT_EQ(alerts->shown[0].message, "Quorvane Orbel 1.3 is available");
  EXPECT_EQ(alerts->shown[0].buttons, (QStringList{"Install Update", "Not Now"}));
  // The notes come first in the informative text, and the fixed sentence naming the current
  // version is appended after a blank line.
  EXPECT_TRUE(alerts->shown[0].informativeText.startsWith("nnnn"));
  EXPECT_TRUE(alerts->shown[0].informativeText.endsWith(
      "\n\nYou have version 1.2.0. Would you like to install the update now? Quorvane Orbel will quit and reopen."));
  EXPECT_EQ(updater->status(), "Quorvane Orbel 1.3 is available.");
  EXPECT_TRUE(Updater::lastChecked(*defaults));
  // The time is stored as a string. That is the form lastChecked parses in the last test.
  EXPECT_EQ(defaults->object(keys::updateLastChecked).typeId(), QMetaType::QString);

  // The header names are looked up in lower case. The request must be a plain GET with a fixed
  // user agent and no cookie.
  const auto& req = server.requests().last();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.headers.value("user-agent"), "QuorvaneOrbel");
  EXPECT_FALSE(req.headers.contains("cookie"));
}

TEST_F(UpdaterCheckTest, SameOrOlderVersionIsUpToDate) {
  for (const char* v : {"1.2", "1.1.9", "1.2.0.0"}) {
    SCOPED_TRACE(v);
    alerts->shown.clear();
    // Removed on each pass, so every iteration proves a successful check stores the time again.
    defaults->remove(keys::updateLastChecked);
    serve(fields(v));
    run(true);
    EXPECT_EQ(updater->status(), "You're up to date (version 1.2.0).");
    ASSERT_EQ(alerts->messages(), QStringList{"You're up to date"});
    EXPECT_EQ(alerts->shown[0].informativeText, "Quorvane Orbel 1.2.0 is the newest version.");
    EXPECT_TRUE(Updater::lastChecked(*defaults));
  }
  alerts->shown.clear();
  // Being up to date on an automatic check stays silent.
  run(false);
  EXPECT_TRUE(alerts->shown.isEmpty());

  // A build that does not know its version is never offered anything.
  UpdaterEnv e = env();
  // "?" does not parse, and isNewer returns false whenever either side fails to parse, so even
  // version 99 is not offered.
  e.currentVersion = "?";
  Updater unknown(e);
  serve(fields("99"));
  unknown.check(false);
  ASSERT_TRUE(waitIdle(unknown));
  EXPECT_EQ(unknown.status(), "You're up to date (version ?).");
}

TEST_F(UpdaterCheckTest, SkippedVersionSilencesOnlyAutomaticChecksOfThatVersion) {
  serve(fields("1.3"));
  // Answer 2 picks "Skip This Version", which an automatic check offers as a third button. The
  // skipped version is stored.
  alerts->answers = {2};
  run(false);
  ASSERT_EQ(alerts->shown.size(), 1);
  EXPECT_EQ(alerts->shown[0].buttons, (QStringList{"Install Update", "Not Now", "Skip This Version"}));
  EXPECT_EQ(defaults->stringValue(keys::skippedUpdate), "1.3");

  alerts->shown.clear();
  // The next automatic check for the skipped version shows no prompt, yet the status still reports
  // the update.
  run(false);
  EXPECT_TRUE(alerts->shown.isEmpty());
  EXPECT_EQ(updater->status(), "Quorvane Orbel 1.3 is available.");

  alerts->answers = {1};
  // A user's check ignores the skip and offers only two buttons, with no Skip button.
  run(true);
  ASSERT_EQ(alerts->shown.size(), 1);
  EXPECT_EQ(alerts->shown[0].buttons.size(), 2);

  alerts->shown.clear();
  alerts->answers = {1};
  // A newer version than the skipped one prompts again on an automatic check. Answering "Not Now"
  // leaves the stored skip at 1.3.
  serve(fields("1.4"));
  run(false);
  EXPECT_EQ(alerts->shown.size(), 1);
  EXPECT_EQ(defaults->stringValue(keys::skippedUpdate), "1.3");
}

TEST_F(UpdaterCheckTest, NoPromptWhileTheOverlayIsOnTheLockScreen) {
  serve(fields("1.3"));
  onLockScreen = true;
  // Even a user's check shows no prompt on the lock screen, but the result still counts as a
  // completed check.
  run(true);
  EXPECT_TRUE(alerts->shown.isEmpty());
  EXPECT_EQ(updater->status(), "Quorvane Orbel 1.3 is available.");
  EXPECT_TRUE(Updater::lastChecked(*defaults));
}

TEST_F(UpdaterCheckTest, SecondCheckWhileOneRunsOrPromptsChangesNothing) {
  // The test needs the check to still be in flight when check returns, as the "Checking…" status
  // shows. The later calls then arrive while it runs.
  server.script("/latest.json", {Answer{200, manifest(fields("1.3")), {}, 300, false}});
  int prompts = 0;
  // Calls check again from inside the open prompt. The updater must still report busy and must
  // start nothing new.
  alerts->onShow = [&](const Alert&) {
    ++prompts;
    updater->check(true);  // while the prompt is open
    EXPECT_TRUE(updater->busy());
  };
  alerts->answers = {1};
  updater->check(true);
  EXPECT_EQ(updater->status(), "Checking" + kEllipsis);
  updater->check(true);
  updater->check(false);
  ASSERT_TRUE(waitIdle(*updater));
  // Four calls to check led to one request and one prompt.
  EXPECT_EQ(server.count("/latest.json"), 1);
  EXPECT_EQ(prompts, 1);
}

TEST_F(UpdaterCheckTest, LaunchCheckRunsOnceTenSecondsAfterLaunchUnlessLockedOrDemo) {
  serve(fields("1.2"));
  // The launch check runs on the manual scheduler, so only advance() moves its clock. Nothing
  // fires at 9.9 s, and the request goes out once 10 s have passed.
  updater->scheduleLaunchCheck();
  scheduler.advance(9.9);
  // Spins the event loop briefly so any stray request would have time to reach the server.
  test::spin(50);
  EXPECT_EQ(server.count("/latest.json"), 0);
  scheduler.advance(0.1);
  ASSERT_TRUE(waitIdle(*updater));
  EXPECT_EQ(server.count("/latest.json"), 1);
  // An hour later there is still only one request, because the launch check does not repeat.
  scheduler.advance(3600);
  test::spin(50);
  EXPECT_EQ(server.count("/latest.json"), 1);

  // Locked when the timer fires: the check is dropped and not retried after unlocking.
  onLockScreen = true;
  updater->scheduleLaunchCheck();
  scheduler.advance(10);
  onLockScreen = false;
  scheduler.advance(3600);
  test::spin(50);
  EXPECT_EQ(server.count("/latest.json"), 1);

  UpdaterEnv e = env();
  e.demo = true;
  Updater demo(e);
  demo.scheduleLaunchCheck();
  // A demo build schedules nothing at all.
  EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(UpdaterCheckTest, LastCheckedReadsTheStoredDateOnly) {
  EXPECT_FALSE(Updater::lastChecked(*defaults));
  // Text that is not a timestamp reads as unset. An ISO 8601 UTC value with milliseconds reads
  // back as that exact UTC time.
  defaults->set(keys::updateLastChecked, "yesterday");
  EXPECT_FALSE(Updater::lastChecked(*defaults));
  defaults->set(keys::updateLastChecked, "2025-03-01T10:00:00.000Z");
  EXPECT_EQ(Updater::lastChecked(*defaults), QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC));
}

}  // namespace
}  // namespace qo
