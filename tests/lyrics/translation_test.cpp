#include <gtest/gtest.h>

#include "lyrics/translation.h"
#include "platform/linux/apertiumtranslator.h"
#include "platform/linux/cld2recognizer.h"
#include "support/faketranslator.h"
#include "support/lyricsprinters.h"
#include "support/qstringprinter.h"

namespace qo {
namespace {

using Availability = Translator::Availability;

LyricLines linesOf(const QStringList& texts) {
  LyricLines out;
  for (const QString& t : texts) out.append({int(out.size()), double(out.size()), t});
  return out;
}

QStringList languagesOf(const QVector<std::optional<QString>>& v) {
  QStringList out;
  for (const auto& l : v) out << l.value_or("-");
  return out;
}

const QStringList kSpanish = {
    "Bailando bajo la luna toda la noche", "Nunca te olvidaré mi corazón", "Quiero bailar contigo esta noche",
    "Te quiero mucho", "Amor", "Dime que sí",
};
const QStringList kEnglishChorus = {
    "Dancing in the moonlight all night long", "I will never let you go tonight",
    "Hold me closer in the dark", "Everybody sing it with me now",
};

TEST(Translation, NonLatinScalars) {
  const std::pair<QString, bool> cases[] = {
      {"", false},
      {"plain words", false},
      {"café déjà vu", false},           // Latin-1 supplement
      {"ŋ ɐ ʼ", false},                   // IPA and modifier letters stop at U+02FF
      {QString("cafe") + QChar(0x0301), true},  // a combining accent
      {"사랑해", true},
      {"Я", true},
      {"😀", true},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(hasNonLatinScalar(text), want) << text.toStdString();
}

TEST(Translation, TopAndKeptLanguages) {
  EXPECT_EQ(topLanguage({}), std::nullopt);
  // Equal counts: the first met wins.
  EXPECT_EQ(topLanguage({{"fr", 3}, {"es", 3}, {"en", 2}}), std::make_pair(QString("fr"), 3));

  // 10 Spanish, 4 English: both kept (4 ≥ 0.2 × 14).
  EXPECT_EQ(keepLanguages({{"es", 10}, {"en", 4}}, "es", 14), (LanguageVotes{{"es", 10}, {"en", 4}}));
  // 20 Spanish, 3 French: French has fewer than 4 votes.
  EXPECT_EQ(keepLanguages({{"es", 20}, {"fr", 3}}, "es", 23), (LanguageVotes{{"es", 20}}));
  // 4 votes that are under a fifth of all.
  EXPECT_EQ(keepLanguages({{"es", 30}, {"en", 4}}, "es", 34), (LanguageVotes{{"es", 30}}));
  // Top is kept whatever its count.
  EXPECT_EQ(keepLanguages({{"en", 1}, {"es", 1}}, "es", 2), (LanguageVotes{{"es", 1}}));
}

TEST(Translation, OneClearLanguageTakesEveryLine) {
  Cld2Recognizer cld2;
  // On its own CLD2 calls "Amor" English; it is too short to vote, and the song's one
  // language decides it.
  const auto guess = cld2.dominantLanguage("Amor");
  ASSERT_TRUE(guess);
  EXPECT_EQ(guess->language, "en");
  EXPECT_EQ(languagesOf(detectLanguages(linesOf(kSpanish), &cld2)), QStringList(kSpanish.size(), "es"));
}

TEST(Translation, ShortLatinLinesNeverVote) {
  Cld2Recognizer cld2;
  const LyricLines lines = linesOf({"Te quiero", "Amor mío", "Oh oh", "Baila conmigo"});
  EXPECT_EQ(languagesOf(detectLanguages(lines, &cld2)), QStringList(4, "-"));
  EXPECT_EQ(languagesOf(detectLanguages(lines, nullptr)), QStringList(4, "-"));
}

TEST(Translation, ShortLinesInOtherScriptsVote) {
  Cld2Recognizer cld2;
  const LyricLines lines = linesOf({"사랑해", "보고 싶어", "Oh yeah", "אני אוהב אותך"});
  // Korean has two votes, Hebrew one: Korean alone is kept and takes every line.
  EXPECT_EQ(languagesOf(detectLanguages(lines, &cld2)), QStringList(4, "ko"));
}

TEST(Translation, TwoLanguagesAreDecidedLineByLine) {
  Cld2Recognizer cld2;
  QStringList texts = kSpanish.mid(0, 4) + kEnglishChorus + QStringList{"Quiero bailar toda la noche contigo"};
  const auto languages = languagesOf(detectLanguages(linesOf(texts), &cld2));
  EXPECT_EQ(languages, (QStringList{"es", "es", "es", "es", "en", "en", "en", "en", "es"}));
}

TEST(Translation, RecognizerMapsLegacyCodesAndIgnoresNoise) {
  Cld2Recognizer cld2;
  EXPECT_EQ(cld2.dominantLanguage("אני אוהב אותך כל כך הרבה")->language, "he");
  EXPECT_EQ(cld2.dominantLanguage("Jeg elsker deg så mye min kjære venn")->language, "nb");
  for (const QString& noise : {QString(), QString("...!!!"), QString("😀😀😀"), QString("^ $ [ ] \\ @ * #")})
    EXPECT_EQ(cld2.dominantLanguage(noise), std::nullopt) << noise.toStdString();
  // Constrained: only the allowed languages come back.
  EXPECT_EQ(cld2.dominantLanguage("Te quiero mucho mi amor", {"es", "en"}, {{"es", 0.7}, {"en", 0.3}}), "es");
  EXPECT_EQ(cld2.dominantLanguage("Te quiero mucho mi amor", {"ko"}, {{"ko", 1}}), std::nullopt);
}

class TranslateLyricsTest : public ::testing::Test {
 protected:
  TranslationResult run(const QStringList& texts, const QString& target = "en") {
    return translateLyrics(linesOf(texts), target, &cld2, &translator);
  }
  Cld2Recognizer cld2;
  test::FakeTranslator translator;
};

TEST_F(TranslateLyricsTest, FewerThanTwoLinesTranslateNothing) {
  translator.setStatus("es", "en", Availability::installed);
  const auto r = run({"", "Bailando bajo la luna toda la noche", " \t "});
  EXPECT_TRUE(r.translations.isEmpty());
  EXPECT_TRUE(r.notes.isEmpty());
  EXPECT_EQ(translator.batchCount(), 0);
}

TEST_F(TranslateLyricsTest, LinesInTheUserLanguageStayAlone) {
  translator.setStatus("en", "en", Availability::installed);
  EXPECT_TRUE(run(kEnglishChorus).translations.isEmpty());
  // Another region or script of the same language counts as the same.
  const QStringList traditional = {"我愛你愛到不能自已的地步", "每一天都想和你在一起看星星", "你是我生命中最美麗的風景",
                                   "讓我們一起唱這首歌直到天亮"};
  EXPECT_EQ(languagesOf(detectLanguages(linesOf(traditional), &cld2)), QStringList(4, "zh-Hant"));
  const auto r = run(traditional, "zh");
  EXPECT_TRUE(r.translations.isEmpty());
  EXPECT_TRUE(r.notes.isEmpty());
  EXPECT_EQ(translator.batchCount(), 0);
}

TEST_F(TranslateLyricsTest, InstalledGroupIsTranslatedInOneBatch) {
  translator.setStatus("es", "en", Availability::installed);
  // A refrain that comes back the same apart from case is not shown.
  translator.answer = [](const QString& line) { return line == "Amor" ? QString("AMOR") : "EN: " + line; };
  QStringList texts = kSpanish;
  texts.insert(2, "");
  const auto r = run(texts);
  ASSERT_EQ(translator.batchCount(), 1);
  EXPECT_EQ(translator.batches[0].first, "es>en");
  EXPECT_EQ(translator.batches[0].second, kSpanish);  // blank line left out, order kept
  QMap<int, QString> want;
  for (int i = 0; i < texts.size(); ++i)
    if (!texts[i].isEmpty() && texts[i] != "Amor") want.insert(i, "EN: " + texts[i]);
  EXPECT_EQ(r.translations, want);
  EXPECT_TRUE(r.notes.isEmpty());
}

TEST_F(TranslateLyricsTest, NotesForLanguagesThatCannotBeTranslatedNow) {
  translator.setStatus("es", "en", Availability::supported);
  // Korean: no pair at all. The larger group comes first.
  QStringList texts = kSpanish + QStringList{"사랑해", "보고 싶어", "너를 사랑해 영원히", "내 마음을 받아줘",
                                             "오늘 밤은 너와 함께"};
  texts += kSpanish;
  const auto r = run(texts);
  EXPECT_TRUE(r.translations.isEmpty());
  EXPECT_EQ(r.notes, (QVector<TranslationNote>{
                         {"es", true,
                          "Some of this song is in Spanish. You'll need to download Spanish once, then it works "
                          "for every song."},
                         {"ko", false, "Some of this song is in Korean, and this computer can't translate that yet."},
                     }));
  EXPECT_EQ(translator.batchCount(), 0);

  // Names are in the user's language.
  const auto german = run(kSpanish, "de");
  ASSERT_EQ(german.notes.size(), 1);
  EXPECT_EQ(german.notes[0].text, "Some of this song is in Spanisch, and this computer can't translate that yet.");
}

TEST_F(TranslateLyricsTest, OneInstalledOneMissing) {
  translator.setStatus("es", "en", Availability::installed);
  translator.setStatus("fr", "en", Availability::supported);
  const QStringList french = {"Je t'aime à la folie mon amour", "Tu es toute ma vie ce soir",
                              "Nous danserons jusqu'au matin", "Reste avec moi pour toujours"};
  const auto r = run(kSpanish.mid(0, 4) + french);
  EXPECT_EQ(r.translations.size(), 4);
  EXPECT_TRUE(r.translations.contains(0));
  ASSERT_EQ(r.notes.size(), 1);
  EXPECT_EQ(r.notes[0].source, "fr");
  EXPECT_TRUE(r.notes[0].needsDownload);
}

TEST_F(TranslateLyricsTest, FailedBatchLeavesTheGroupWithoutNote) {
  translator.setStatus("es", "en", Availability::installed);
  translator.fail = true;
  const auto r = run(kSpanish);
  EXPECT_TRUE(r.translations.isEmpty());
  EXPECT_TRUE(r.notes.isEmpty());
  EXPECT_EQ(translator.batchCount(), 1);
}

TEST_F(TranslateLyricsTest, BadInputNeverBreaksARun) {
  translator.setStatus("es", "en", Availability::installed);
  QStringList texts = {"", "   ", "...!!!", "😀😀😀", "hello 사랑해 world", "^ $ [ ] \\ @ * #",
                       QString("a") + QChar(0) + "b", QString(QChar(0xD800)) + "x"};
  for (int i = 0; i < 10000; ++i) texts << kSpanish[i % kSpanish.size()];
  const auto r = run(texts);
  EXPECT_EQ(translator.batchCount(), 1);
  EXPECT_GE(r.translations.size(), 9000);
  // Noise only: nothing to translate and nothing to say.
  const auto noise = run({"...", "😀", "^ $ [ ] \\ @ * #", "!!!"});
  EXPECT_TRUE(noise.translations.isEmpty());
  EXPECT_TRUE(noise.notes.isEmpty());
  // No facilities at all: nothing happens.
  const auto none = translateLyrics(linesOf(kSpanish), "en", nullptr, nullptr);
  EXPECT_TRUE(none.translations.isEmpty());
  EXPECT_TRUE(none.notes.isEmpty());
}

// CLD2 and the real Apertium with the English-Spanish pair: a Spanish song with blank
// gaps, a one-word line and an English chorus, translated for an English speaker.
TEST(Translation, ASpanishSongThroughCld2AndApertium) {
  Cld2Recognizer cld2;
  ApertiumTranslator apertium(nullptr);
  ASSERT_EQ(apertium.status("es", "en"), Availability::installed) << "scripts/setup installs apertium-eng-spa";
  const QStringList texts = kSpanish.mid(0, 4) + QStringList{"", "Amor"} + kEnglishChorus +
                            QStringList{"Las estrellas brillan sobre el mar xyzzq"};
  const auto r = translateLyrics(linesOf(texts), "en", &cld2, &apertium);
  EXPECT_TRUE(r.notes.isEmpty());
  // The Spanish lines, each under its own id; the blank and the English lines have none.
  EXPECT_EQ(r.translations.keys(), (QList<int>{0, 1, 2, 3, 5, 10}));
  EXPECT_EQ(r.translations.value(0), "Dancing under the moon all night");
  EXPECT_TRUE(r.translations.value(10).endsWith("xyzzq")) << r.translations.value(10).toStdString();
  for (const QString& t : r.translations) EXPECT_FALSE(t.contains(u'*')) << t.toStdString();
}

}  // namespace
}  // namespace qo
