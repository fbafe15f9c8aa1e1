/*
 * Checks how locale names and language tags are reduced to minimal identifiers, split into
 * language codes, and turned into display names in a given language.
 */
#include <gtest/gtest.h>

#include "base/languages.h"

namespace qo {
namespace {

TEST(Languages, LocaleNamesGiveMinimalIdentifiers) {
  // C, POSIX, empty and unparseable locales fall back to en; regions are dropped unless they mark
  // a distinct variant such as pt-PT or zh-TW; iw becomes he, no becomes nb, and the @latin
  // modifier is dropped, giving sr.
  const std::pair<const char*, const char*> cases[] = {
      {"C", "en"},         {"POSIX", "en"},      {"C.UTF-8", "en"},    {"", "en"},
      {"de_DE.UTF-8", "de"}, {"en-US", "en"},    {"pt_BR", "pt"},      {"pt_PT", "pt-PT"},
      {"zh_CN", "zh"},     {"zh_TW", "zh-TW"}, {"zh-Hant", "zh-Hant"}, {"zh-Hans", "zh"}, {"sr-Latn", "sr-Latn"}, {"nb_NO", "nb"},      {"no_NO", "nb"},
      {"iw_IL", "he"},     {"sr_RS@latin", "sr"}, {"ko_KR.UTF-8", "ko"}, {"!!", "en"},
  };
  for (const auto& [locale, want] : cases) EXPECT_EQ(languageIdentifierOfLocale(locale), want) << locale;
}

TEST(Languages, UnderTheCLocaleTheUserLanguageIsEnglish) {
  // The tests run with LC_ALL=C.UTF-8.
  EXPECT_EQ(currentLanguageIdentifier(), "en");
}

TEST(Languages, CodesAndNames) {
  EXPECT_EQ(languageCodeOf("zh-Hant"), "zh");
  EXPECT_EQ(languageCodeOf("es"), "es");
  EXPECT_EQ(languageCodeOf(""), "");
  EXPECT_EQ(minimalLanguageIdentifier("en-Latn-US"), "en");
  // A tag that does not parse gives an empty identifier, unlike the locale function, which falls
  // back to en.
  EXPECT_EQ(minimalLanguageIdentifier("bad tag"), "");

  EXPECT_EQ(languageDisplayName("es", "en"), "Spanish");
  EXPECT_EQ(languageDisplayName("es", "de"), "Spanisch");
  EXPECT_EQ(languageDisplayName("ko", "fr"), "coréen");
  EXPECT_EQ(languageDisplayName("zh-Hant", "en"), "Traditional Chinese");
  // An unknown code or an empty one yields no name at all.
  EXPECT_EQ(languageDisplayName("qtz", "en"), std::nullopt);
  EXPECT_EQ(languageDisplayName("", "en"), std::nullopt);
}

}  // namespace
}  // namespace qo
