/*
 * Tests how LyricsModel translates a playing song's lines. A local HTTP server answers the lyrics
 * requests, a scripted feed supplies the track, and a fake translator returns bracketed upper-case
 * text for language pairs the test marks installed or only supported. Each finished run is
 * recorded under a key made of the track id and the user's language, such as "1|en". The tests
 * check that a finished key is not run again, that the setting clears and restarts runs, that
 * results for an older key are dropped, and that notes replace translations when a pair needs a
 * download or no translator exists. Most tests attach the model to the feed, play a song and then
 * wait for translating() to turn false.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "lyrics/lyricsfetcher.h"
#include "lyrics/lyricsmodel.h"
#include "lyrics/translation.h"
#include "platform/defaults.h"
#include "platform/linux/cld2recognizer.h"
#include "state/settings.h"
#include "support/eventloop.h"
#include "support/faketranslator.h"
#include "support/httptestserver.h"
#include "support/lyricsprinters.h"
#include "support/qstringprinter.h"
#include "support/scriptedfeed.h"

namespace qo {
namespace {

using Answer = test::HttpTestServer::Answer;
using Availability = Translator::Availability;
using Status = LyricsModel::Status;
using test::song;

// The lines are joined by a literal backslash and n, because play() pastes these bytes into a JSON
// string, where that escape becomes a newline.
const QByteArray kSpanishLrc =
    "[00:01.00]Bailando bajo la luna toda la noche\\n[00:02.00]Nunca te olvidaré mi corazón\\n"
    "[00:03.00]Quiero bailar contigo esta noche\\n[00:04.00]Amor";
// A second Spanish song, played as the newer track that a late result for the first song must not
// overwrite.
const QByteArray kOtherSpanishLrc =
    "[00:01.00]Las estrellas brillan sobre el mar\\n[00:02.00]Camino solo por la ciudad dormida";

class ModelTranslationTest : public ::testing::Test {
 protected:
  // A rate limit set to minus infinity has already passed, so fetches go out at once. Spanish to
  // English is marked installed, so a run finishes without a download note.
  void SetUp() override {
    LyricsFetcher::setBaseURL(server.baseURL());
    LyricsFetcher::setRateLimitUntil(-std::numeric_limits<double>::infinity());
    defaults->set(keys::lyricsEnabled, true);
    defaults->set(keys::lyricsTranslate, true);
    // Searches find nothing, so the lyrics come from the /api/get answer that play() scripts.
    server.script("/api/search", {Answer::json("[]")});
    translator->setStatus("es", "en", Availability::installed);
  }
  // Lets go of any batch that a test held back, so no batch stays blocked after the test.
  void TearDown() override { translator->release(); }

  std::unique_ptr<LyricsModel> makeModel(bool demo = false) {
    LyricsModel::Options o;
    o.defaults = defaults;
    o.demo = demo;
    o.recognizer = std::make_shared<Cld2Recognizer>();
    o.translator = translator;
    // The lambda captures this and reads the field on each call, so a test can change userLanguage
    // after the model exists and the next run picks it up.
    o.userLanguage = [this] { return userLanguage; };
    return std::make_unique<LyricsModel>(o);
  }

  // Plays `id` with `lrc` as its lyrics and waits until they show.
  void play(LyricsModel& m, const QString& id, const QByteArray& lrc) {
    // The LRC is pasted raw into the JSON, so it must hold no quotes and must carry its newlines
    // as escapes.
    server.script("/api/get", {Answer::json("{\"syncedLyrics\":\"" + lrc + "\"}")});
    feed.setTrack(song(id));
    // The track reaches the model later: wait for this song's first line.
    const QString first = QString::fromUtf8(lrc.mid(10, lrc.indexOf("\\n") - 10));
    ASSERT_TRUE(test::waitUntil([&] {
      return m.status() == Status::synced && !m.lines().isEmpty() && m.lines().first().text == first;
    }));
  }

  // False means the run was still going when waitUntil gave up.
  bool finished(LyricsModel& m) {
    return test::waitUntil([&] { return !m.translating(); });
  }

  test::HttpTestServer server;
  std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>("");
  std::shared_ptr<test::FakeTranslator> translator = std::make_shared<test::FakeTranslator>();
  test::ScriptedFeed feed;
  QString userLanguage = "en";
};

TEST_F(ModelTranslationTest, TranslatesForeignLinesAndKeepsAFinishedRun) {
  auto m = makeModel();
  m->attach(&feed);
  play(*m, "1", kSpanishLrc);
  ASSERT_TRUE(finished(*m));
  EXPECT_EQ(m->translations().value(0), "[BAILANDO BAJO LA LUNA TODA LA NOCHE]");
  EXPECT_EQ(m->translations().size(), 4);  // "Amor" too: the song has one language
  EXPECT_TRUE(m->translationNotes().isEmpty());
  // A finished run records its key as track id, a bar, then the user's language.
  EXPECT_EQ(m->translatedKey(), "1|en");

  // Same song and language: nothing runs again, the translations stay.
  m->updateTranslation();
  EXPECT_FALSE(m->translating());
  // A batch count of 1 shows the translator was not called again for the same key.
  EXPECT_EQ(translator->batchCount(), 1);
  EXPECT_EQ(m->translations().size(), 4);
}

TEST_F(ModelTranslationTest, TheSwitchClearsAndRestarts) {
  auto m = makeModel();
  m->attach(&feed);
  play(*m, "1", kSpanishLrc);
  ASSERT_TRUE(finished(*m));
  // Turning the setting off clears translations and key at once, before any event loop turn.
  defaults->set(keys::lyricsTranslate, false);
  EXPECT_TRUE(m->translations().isEmpty());
  EXPECT_EQ(m->translatedKey(), std::nullopt);
  // Turning it back on starts a run straight away. The second batch below shows the earlier result
  // was not reused.
  defaults->set(keys::lyricsTranslate, true);
  EXPECT_TRUE(m->translating());
  ASSERT_TRUE(finished(*m));
  EXPECT_EQ(m->translations().size(), 4);
  EXPECT_EQ(translator->batchCount(), 2);
}

TEST_F(ModelTranslationTest, ALateResultNeverLandsOnANewerTrackOrLanguage) {
  auto m = makeModel();
  m->attach(&feed);
  // Held batches get no answer, so the first song's run is still pending when the second song
  // plays.
  translator->hold();
  play(*m, "1", kSpanishLrc);
  ASSERT_TRUE(translator->waitForBatches(1));
  // While the first batch hangs, the song changes.
  play(*m, "2", kOtherSpanishLrc);
  // The switch to song 2 drops song 1's lines at once, before either run ends.
  EXPECT_TRUE(m->translations().isEmpty());
  translator->release();
  ASSERT_TRUE(finished(*m));
  test::spin(50);  // the first run's result arrives too, and is dropped
  EXPECT_EQ(m->translations(), (QMap<int, QString>{{0, "[LAS ESTRELLAS BRILLAN SOBRE EL MAR]"},
                                                   {1, "[CAMINO SOLO POR LA CIUDAD DORMIDA]"}}));
  EXPECT_EQ(m->translatedKey(), "2|en");
  // Whenever a stale result comes, it is dropped.
  TranslationResult stale;
  stale.translations.insert(0, "stale");
  // The key "1|en" no longer matches the current "2|en", so the values and the key stay as they
  // were.
  m->applyTranslations(0, stale, "1|en");
  EXPECT_EQ(m->translations().value(0), "[LAS ESTRELLAS BRILLAN SOBRE EL MAR]");
  EXPECT_EQ(m->translatedKey(), "2|en");

  // The user's language changes: a new key, a new run into the new language.
  translator->setStatus("es", "de", Availability::supported);
  userLanguage = "de";
  m->updateTranslation();
  ASSERT_TRUE(finished(*m));
  EXPECT_TRUE(m->translations().isEmpty());
  ASSERT_EQ(m->translationNotes().size(), 1);
  EXPECT_EQ(m->translationNotes()[0].text,
            "Some of this song is in Spanisch. You'll need to download Spanisch once, then it works for every song.");
}

TEST_F(ModelTranslationTest, ANoteRunsAgainAfterTheDownload) {
  // Marked only supported before the model exists, so the very first run ends with a note instead
  // of translations.
  translator->setStatus("es", "en", Availability::supported);
  auto m = makeModel();
  m->attach(&feed);
  play(*m, "1", kSpanishLrc);
  ASSERT_TRUE(finished(*m));
  ASSERT_EQ(m->translationNotes().size(), 1);
  EXPECT_TRUE(m->translationNotes()[0].needsDownload);
  // A run that ends in a note records no key, which leaves the song open to another run.
  EXPECT_EQ(m->translatedKey(), std::nullopt);

  // The settings' download: prepare, then force a new run.
  bool done = false;
  // prepare() installs the note's source language. The callback then makes the pair usable and
  // starts the new run itself.
  m->translator()->prepare(m->translationNotes()[0].source, "en", [&](bool ok) {
    EXPECT_TRUE(ok);
    m->setTranslatedKey(std::nullopt);
    m->updateTranslation();
    done = true;
  });
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  ASSERT_TRUE(finished(*m));
  // The second run finds the pair installed, so the note is gone and all four lines are
  // translated.
  EXPECT_TRUE(m->translationNotes().isEmpty());
  EXPECT_EQ(m->translations().size(), 4);
  EXPECT_EQ(m->translatedKey(), "1|en");
}

TEST_F(ModelTranslationTest, DemoWithoutATrackUsesTheDemoKey) {
  // The demo lines are translated from English into German here.
  translator->setStatus("en", "de", Availability::installed);
  userLanguage = "de";
  auto m = makeModel(true);
  {
    // The feed lives only inside this block, so after it ends the model has lines but no track to
    // take an id from.
    test::ScriptedFeed demoFeed;
    demoFeed.setTrack(song("demo-1"));
    m->attach(&demoFeed);
    ASSERT_TRUE(finished(*m));
    EXPECT_EQ(m->translatedKey(), "demo-1|de");
  }
  // The player is gone; the demo lines stay.
  m->setTranslatedKey(std::nullopt);
  m->updateTranslation();
  ASSERT_TRUE(finished(*m));
  // With no track, the run is keyed "demo" plus the language.
  EXPECT_EQ(m->translatedKey(), "demo|de");
  EXPECT_EQ(m->translations().size(), 2);
}

TEST_F(ModelTranslationTest, NoTranslatorMeansNotesNoRecognizerMeansSilence) {
  LyricsModel::Options o;
  o.defaults = defaults;
  o.recognizer = std::make_shared<Cld2Recognizer>();
  o.userLanguage = [] { return QString("en"); };
  // With no translator at all, the Spanish song gives one note, and that note offers no download.
  auto noTranslator = std::make_unique<LyricsModel>(o);
  noTranslator->attach(&feed);
  play(*noTranslator, "1", kSpanishLrc);
  ASSERT_TRUE(finished(*noTranslator));
  ASSERT_EQ(noTranslator->translationNotes().size(), 1);
  EXPECT_FALSE(noTranslator->translationNotes()[0].needsDownload);

  // The same options are reused with the recognizer removed and the translator added.
  o.recognizer.reset();
  o.translator = translator;
  auto noRecognizer = std::make_unique<LyricsModel>(o);
  // A fresh feed, so the second model gets its own track without touching the first.
  test::ScriptedFeed other;
  other.setTrack(song("1"));
  noRecognizer->attach(&other);
  ASSERT_TRUE(test::waitUntil([&] { return noRecognizer->status() == Status::synced; }));
  ASSERT_TRUE(finished(*noRecognizer));
  EXPECT_TRUE(noRecognizer->translations().isEmpty());
  EXPECT_TRUE(noRecognizer->translationNotes().isEmpty());
  // No recognizer means no language is found, so there is nothing to translate, yet the run still
  // records its key.
  EXPECT_EQ(noRecognizer->translatedKey(), "1|en");  // nothing recognised counts as finished
}

}  // namespace
}  // namespace qo
