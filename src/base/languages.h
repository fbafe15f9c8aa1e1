#pragma once

#include <QString>

#include <optional>

namespace qo {

// Language identifiers as BCP 47 tags in their minimal form: likely subtags dropped
// ("en-US" → "en", "zh-Hans-CN" → "zh", "zh-Hant-TW" → "zh-Hant"), legacy codes
// replaced ("iw" → "he", "no" → "nb"). Empty for empty or malformed input.
QString minimalLanguageIdentifier(const QString& tag);

// The language subtag of an identifier ("pt" for "pt-BR"); empty when it has none.
QString languageCodeOf(const QString& identifier);

// The user's language, from the system locale's BCP 47 name. The C and POSIX
// locales count as English.
QString currentLanguageIdentifier();
// Minimal identifier of a locale name as the C library or Qt spells it ("de_DE.UTF-8",
// "C", "pt-BR"), with the same rule for C and POSIX.
QString languageIdentifierOfLocale(const QString& localeName);

// The name of a language (an identifier such as "es" or "zh-Hant") in the language
// `displayLanguage`, or none when the locale data has no name for it.
std::optional<QString> languageDisplayName(const QString& identifier, const QString& displayLanguage);

}  // namespace qo
