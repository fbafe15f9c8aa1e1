/*
 * Tests LyricSyncSession, which times plain lyrics as the user taps along. load() splits the
 * lyrics into trimmed lines and drops blank ones. start() rewinds the player, and plays it if
 * paused. Each tap() records a mark, and the last line's tap saves the timing in the timing store
 * and makes the model show it as synced. The SessionTest fixture supplies the player, model,
 * defaults and HTTP server, and after(s) lets s seconds of playback pass. commandsSent() lists the
 * player commands sent. Phases run ready, tapping and done, then sharing, failed or shared once
 * share() publishes the timing as LRC. Song changes, length rules, storage failures, stale shares,
 * large input and LRC stamps are covered too.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "lyrics/timingstore.h"
#include "support/qstringprinter.h"
#include "support/syncfixture.h"

namespace qo {
namespace {

using namespace synctest;

TEST_F(SessionTest, TimesEveryLineThenSavesAndShowsItAtOnce) {
  // The lyrics mix padding, a CRLF, a blank line and a tab, and all of it must trim down to three
  // lines. The false starts the song paused.
  play(song("1"), "  one \r\n\n\ttwo\nthree", false);
  ASSERT_TRUE(session->canSync());
  session->load();
  EXPECT_EQ(session->lines(), (QStringList{"one", "two", "three"}));
  EXPECT_EQ(session->phase(), Phase::ready);

  // Time before start() does not count, since marks are measured from the restart.
  after(30);
  session->start();  // paused: seek to 0, then play
  EXPECT_EQ(session->phase(), Phase::tapping);
  EXPECT_TRUE(player->isPlaying());
  ASSERT_TRUE(test::waitUntil([&] { return commandsSent().size() == 2; }));
  EXPECT_EQ(commandsSent(), (QStringList{command("set player position to 0.0"), command("playpause")}));

  after(0.05);
  // Marks are the time since the restart minus 0.12 s, floored at 0. This tap at 0.05 s would be
  // -0.07, so it becomes 0.
  session->tap();  // right after the restart: 0, never negative
  after(0.01);
  session->tap();  // faster than 0.05 s: 0.05 after the one before
  EXPECT_EQ(session->marks(), (QVector<double>{0, 0.05}));
  EXPECT_EQ(session->phase(), Phase::tapping);
  after(3.0);
  session->tap();
  ASSERT_EQ(session->marks().size(), 3);
  // Taps came at 0.05, 0.06 and 3.06 s after the restart. The third mark is 3.06 - 0.12 = 2.94.
  EXPECT_NEAR(session->marks()[2], 3.06 - 0.12, 1e-9);

  // The tap on the last line finishes the session. It saves, and the model switches to the new
  // timing without a reload.
  EXPECT_EQ(session->phase(), Phase::done);
  EXPECT_TRUE(session->saved());
  EXPECT_EQ(loadUserTiming(song("1"), session->plain(), *defaults), session->marks());
  EXPECT_EQ(model->status(), Status::synced);
  EXPECT_TRUE(model->timedByYou());
  EXPECT_EQ(model->lines().size(), 3);
  EXPECT_EQ(model->lines()[2].text, "three");

  // Done: taps and undos change nothing.
  session->tap();
  session->undo();
  EXPECT_EQ(session->marks().size(), 3);
}

TEST_F(SessionTest, StartWhilePlayingOnlySeeksAndUndoRewinds) {
  // The default play starts the song playing, so start() only seeks and sends one command.
  play(song("1"), "a\nb\nc\nd");
  session->load();
  session->start();
  ASSERT_TRUE(test::waitUntil([&] { return commandsSent().size() == 1; }));
  EXPECT_EQ(commandsSent(), QStringList{command("set player position to 0.0")});

  session->undo();  // nothing to take back
  EXPECT_TRUE(session->marks().isEmpty());

  after(10.12);
  // 10.12 s after the restart, minus the 0.12 s offset, gives a mark of exactly 10.0.
  session->tap();
  after(10);
  session->tap();
  const double first = session->marks()[0];
  EXPECT_NEAR(first, 10.0, 1e-9);
  session->undo();  // back to one second before the remaining mark
  EXPECT_EQ(session->marks().size(), 1);
  // With 10.0 left as the last mark, undo rewinds to 9.0. Undoing the last mark rewinds to 0.
  EXPECT_DOUBLE_EQ(player->position(), first - 1);
  session->undo();
  EXPECT_TRUE(session->marks().isEmpty());
  EXPECT_DOUBLE_EQ(player->position(), 0.0);
  ASSERT_TRUE(test::waitUntil([&] { return commandsSent().size() == 3; }));
  EXPECT_EQ(commandsSent().mid(1),
            (QStringList{command(Player::seekCommand(first - 1)), command("set player position to 0.0")}));
  EXPECT_EQ(Player::seekCommand(9.0), "set player position to 9.0");
  EXPECT_EQ(session->phase(), Phase::tapping);
}

TEST_F(SessionTest, ASongChangeMidTimingStopsWithoutSaving) {
  play(song("1"), "a\nb");
  session->load();
  session->start();
  after(2);
  session->tap();
  // The change is noticed on the next tap: marks are dropped, a notice is set, and nothing is
  // written under the timing key.
  player->setTrack(song("2"));
  session->tap();
  EXPECT_EQ(session->phase(), Phase::ready);
  EXPECT_TRUE(session->marks().isEmpty());
  EXPECT_EQ(session->notice(), LyricSyncSession::songChangedNotice());
  EXPECT_FALSE(defaults->contains(timingstore::key));

  // No track at all counts as a change too.
  player->setTrack(song("1"));
  // Starting again clears the earlier notice.
  session->start();
  EXPECT_FALSE(session->notice());
  player->setTrack(std::nullopt);
  session->tap();
  EXPECT_EQ(session->phase(), Phase::ready);
}

TEST_F(SessionTest, OnlySongsWithALengthCanBeTimed) {
  // A length must be finite and above zero. A huge 1e300 still passes here, even though it cannot
  // be stored later.
  play(song("1", kNaN), "a\nb");
  struct Case {
    double duration;
    bool can;
  };
  for (const Case& c : {Case{kNaN, false}, Case{0, false}, Case{-5, false},
                        Case{std::numeric_limits<double>::infinity(), false}, Case{1e300, true}, Case{180, true}}) {
    player->setTrack(song("1", c.duration));
    EXPECT_EQ(session->canSync(), c.can) << c.duration;
  }
  player->setTrack(std::nullopt);
  EXPECT_FALSE(session->canSync());

  // Loaded anyway (the window opens on any song): Start refuses and says why.
  player->setTrack(song("1", kNaN));
  // load() works without a length, but start() refuses, stays ready and sends no player command.
  session->load();
  ASSERT_EQ(session->lines().size(), 2);
  session->start();
  EXPECT_EQ(session->phase(), Phase::ready);
  EXPECT_EQ(session->notice(), LyricSyncSession::noLengthNotice());
  EXPECT_TRUE(commandsSent().isEmpty());
}

TEST_F(SessionTest, ATimingThatCouldNotBeStoredIsNotCalledSavedNorShared) {
  // A length too large for a timing key.
  play(song("1", 1e300), "a");
  session->load();
  session->start();
  after(1);
  session->tap();
  EXPECT_EQ(session->phase(), Phase::done);
  EXPECT_FALSE(session->saved());
  EXPECT_FALSE(model->timedByYou());
  session->share();
  EXPECT_EQ(session->phase(), Phase::done);
  test::spin(50);
  EXPECT_EQ(server.count(kChallenge), 0);

  // A store whose folder cannot be written.
  QTemporaryDir dir;
  // A regular file sits where the store's folder should be, so "file/config" cannot be written.
  QFile blocker(dir.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  auto unwritable = std::make_shared<Defaults>(dir.filePath("file/config"));
  // A second session shares the fixture's player and model but uses the unwritable store.
  LyricSyncSession s({player.get(), model.get(), unwritable});
  player->setTrack(song("1"));
  // load() needs the model's plain text, which arrives after the track change.
  ASSERT_TRUE(test::waitUntil([&] { return model->plainText().has_value(); }));
  s.load();
  s.start();
  after(1);
  s.tap();
  EXPECT_EQ(s.phase(), Phase::done);
  EXPECT_FALSE(s.saved());
}

TEST_F(SessionTest, SharesTheTimingAsLrc) {
  play(song("1"), "one\ntwo");
  session->load();
  session->start();
  // 1.12 - 0.12 gives 1.00. Then 62.62 - 0.12 gives 62.50, written as [01:02.50].
  after(1.12);
  session->tap();
  after(61.5);
  session->tap();
  ASSERT_TRUE(session->saved());

  server.script(kChallenge, {Answer::json("{\"prefix\":\"x\",\"target\":\"" + QByteArray(64, 'f') + "\"}")});
  // The first publish fails with message "Nope", so the retry can get the 201.
  server.script(kPublish, {Answer::json("{\"message\":\"Nope\"}", 500), Answer::withStatus(201)});
  session->share();
  EXPECT_EQ(session->phase(), Phase::sharing);
  // A share while sharing is ignored, so only one challenge is counted.
  session->share();  // while sharing: nothing
  ASSERT_TRUE(test::waitUntil([&] { return session->phase().kind == Phase::failed; }));
  EXPECT_EQ(session->phase().message,
            "Couldn't share right now: Nope. Your timing is still saved on this computer.");
  EXPECT_EQ(server.count(kChallenge), 1);

  session->share();  // try again
  ASSERT_TRUE(test::waitUntil([&] { return session->phase() == Phase::shared; }));
  const QJsonObject body = QJsonDocument::fromJson(server.requests().last().body).object();
  EXPECT_EQ(body.value("syncedLyrics").toString(), "[00:01.00]one\n[01:02.50]two");
  EXPECT_EQ(body.value("plainLyrics").toString(), "one\ntwo");
  session->share();  // shared: nothing
  test::spin(50);
  // Two challenges, one per real attempt. The share after success sent nothing.
  EXPECT_EQ(server.count(kChallenge), 2);
}

TEST_F(SessionTest, AShareThatEndsAfterAReloadLeavesTheNewSessionAlone) {
  play(song("1"), "one");
  session->load();
  session->start();
  after(2);
  session->tap();
  Answer slow = Answer::json("{\"prefix\":\"x\",\"target\":\"" + QByteArray(64, 'f') + "\"}");
  // The delay keeps the share pending while the timing is redone.
  slow.delayMs = 300;
  server.script(kChallenge, {slow});
  server.script(kPublish, {Answer::withStatus(500)});
  session->share();
  ASSERT_EQ(session->phase(), Phase::sharing);

  // "Redo the timing", then a new timing under way when the old share fails.
  session->load();
  session->start();
  after(1);
  ASSERT_TRUE(test::waitUntil([&] { return server.count(kPublish) == 1; }));
  test::spin(100);
  EXPECT_EQ(session->phase(), Phase::tapping);
  session->tap();
  EXPECT_EQ(session->phase(), Phase::done);
}

TEST_F(SessionTest, BlankLyricsGiveNothingToTime) {
  // Whitespace-only lyrics give no lines. start() still enters tapping, but taps record nothing
  // and the session never finishes.
  play(song("1"), " \n\t\n");
  session->load();
  EXPECT_TRUE(session->lines().isEmpty());
  session->start();
  session->tap();
  EXPECT_TRUE(session->marks().isEmpty());
  EXPECT_EQ(session->phase(), Phase::tapping);
}

TEST_F(SessionTest, FiveThousandLines) {
  QStringList many;
  for (int i = 0; i < 5000; ++i) many << QString("line %1").arg(i);
  // 5000 taps half a second apart take about 2500 s, well inside the 20000 s length.
  play(song("1", 20000), many.join('\n'));
  session->load();
  session->start();
  for (int i = 0; i < 5000; ++i) {
    after(0.5);
    session->tap();
  }
  EXPECT_EQ(session->phase(), Phase::done);
  EXPECT_TRUE(session->saved());
  EXPECT_EQ(session->lrcLines().size(), 5000);
  EXPECT_EQ(model->lines().size(), 5000);
}

TEST(LrcWriter, StampsAndLines) {
  // Seconds are rounded to hundredths without carrying into minutes, so 59.996 gives "[00:60.00]".
  // Minutes can pass 99, and NaN or negative marks give zero.
  const std::pair<double, QString> stamps[] = {
      {0, "[00:00.00]"},          {62.5, "[01:02.50]"},     {59.996, "[00:60.00]"},
      {6000, "[100:00.00]"},      {9.999, "[00:10.00]"},    {3599.25, "[59:59.25]"},
      {kNaN, "[00:00.00]"},       {-1, "[00:00.00]"},
  };
  for (const auto& [mark, stamp] : stamps) EXPECT_EQ(LyricSyncSession::lrcStamp(mark), stamp) << mark;

  // Marks and lines are paired up to the shorter list. Extra marks or extra lines are left out.
  EXPECT_EQ(LyricSyncSession::lrcLines({1, 2, 3}, {"a", "b"}), (QStringList{"[00:01.00]a", "[00:02.00]b"}));
  EXPECT_EQ(LyricSyncSession::lrcLines({1}, {"a", "b"}), QStringList{"[00:01.00]a"});

  // The reader takes a minute of 60 seconds back as it stands.
  const LyricLines back = parseLRC(LyricSyncSession::lrcLines({59.996, 61}, {"x", "y"}).join('\n'));
  ASSERT_EQ(back.size(), 3);  // after the gap the reader puts in front of a late start
  EXPECT_DOUBLE_EQ(back[1].time, 60.0);
  EXPECT_DOUBLE_EQ(back[2].time, 61.0);
}

}  // namespace
}  // namespace qo
