/*
 * Normalises language tags with ICU. minimalLanguageIdentifier checks the characters, parses the
 * tag, maps "no" to "nb", drops likely subtags and keeps a named script. The other functions build
 * on it to read locale names, the system locale and display names. Input ICU cannot use gives an
 * empty string or nullopt, and locale names that yield nothing fall back to "en".
 */
#include "base/languages.h"

#include <QLocale>

#include <unicode/locdspnm.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace qo {

namespace {

std::string toUtf8(const QString& s) { return s.toStdString(); }

QString fromUnicode(const icu::UnicodeString& s) {
  // QChar and ICU's UChar are both 16-bit UTF-16 units, so the buffer is copied as it stands, with
  // its length counted in units.
  return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

bool isTagCharacter(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
}

}  // namespace

QString minimalLanguageIdentifier(const QString& tag) {
  // Only up to 64 ASCII letters, digits, '-' and '_' pass; anything else gives empty before ICU
  // sees it.
  if (tag.isEmpty() || tag.size() > 64) return {};
  for (QChar c : tag)
    if (!isTagCharacter(c)) return {};
  UErrorCode status = U_ZERO_ERROR;
  QString t = tag;
  t.replace(u'_', u'-');
  icu::Locale locale = icu::Locale::forLanguageTag(toUtf8(t), status);
  // A tag with no language subtag gives empty, for example one that is only a region.
  if (U_FAILURE(status) || locale.isBogus() || !*locale.getLanguage()) return {};
  // Norwegian text without a written standard named is Bokmål.
  if (qstrcmp(locale.getLanguage(), "no") == 0) {
    icu::Locale nb("nb", locale.getCountry(), locale.getVariant());
    locale = nb;
  }
  // Script and region are saved first because minimizing may drop or replace them.
  const std::string script = locale.getScript();
  const bool hadRegion = *locale.getCountry() != 0;
  locale.minimizeSubtags(status);
  if (U_FAILURE(status)) return {};
  // A script named without a region stays a script ("zh-Hant", not "zh-TW").
  if (!script.empty() && !hadRegion && *locale.getCountry()) {
    status = U_ZERO_ERROR;
    locale = icu::Locale(locale.getLanguage(), nullptr, nullptr);
    // The bare language is expanded again to test whether the saved script is its likely one.
    // "zh-Hant" minimizes to "zh-TW"; "zh" then expands to script Hans, which differs, so
    // "zh-Hant" is returned.
    locale.addLikelySubtags(status);
    if (U_FAILURE(status) || script != locale.getScript())
      return QString::fromLatin1(locale.getLanguage()) + u'-' + QString::fromStdString(script);
    return QString::fromLatin1(locale.getLanguage());
  }
  status = U_ZERO_ERROR;
  const std::string out = locale.toLanguageTag<std::string>(status);
  // "und" is the BCP 47 undetermined language and counts as no identifier.
  if (U_FAILURE(status) || out.empty() || out == "und") return {};
  return QString::fromStdString(out);
}

QString languageCodeOf(const QString& identifier) {
  const qsizetype cut = identifier.indexOf(u'-');
  // Lowercased, so "PT-br" gives "pt"; an identifier without '-' is its own code.
  return (cut < 0 ? identifier : identifier.left(cut)).toLower();
}

QString languageIdentifierOfLocale(const QString& localeName) {
  QString name = localeName;
  const qsizetype dot = name.indexOf(u'.');
  // The encoding after '.' and the modifier after '@' are cut first: "de_DE.UTF-8" becomes
  // "de_DE", then "de".
  if (dot >= 0) name.truncate(dot);
  const qsizetype at = name.indexOf(u'@');
  if (at >= 0) name.truncate(at);
  if (name.isEmpty() || name == u"C" || name == u"POSIX") return QStringLiteral("en");
  const QString id = minimalLanguageIdentifier(name);
  return id.isEmpty() ? QStringLiteral("en") : id;
}

QString currentLanguageIdentifier() {
  const QLocale system = QLocale::system();
  if (system.language() == QLocale::C) return QStringLiteral("en");
  return languageIdentifierOfLocale(system.bcp47Name());
}

std::optional<QString> languageDisplayName(const QString& identifier, const QString& displayLanguage) {
  const QString id = minimalLanguageIdentifier(identifier);
  if (id.isEmpty()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale display = icu::Locale::forLanguageTag(toUtf8(displayLanguage), status);
  if (U_FAILURE(status)) return std::nullopt;
  // Dialect names make ICU give "en-GB" one name rather than a language plus region. With no
  // substitution, an unknown code yields an empty result instead of an echo, and the check below
  // turns that into nullopt.
  UDisplayContext contexts[] = {UDISPCTX_DIALECT_NAMES, UDISPCTX_NO_SUBSTITUTE};
  std::unique_ptr<icu::LocaleDisplayNames> names(icu::LocaleDisplayNames::createInstance(display, contexts, 2));
  if (!names) return std::nullopt;
  const icu::Locale language = icu::Locale::forLanguageTag(toUtf8(id), status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString result;
  names->localeDisplayName(language, result);
  if (result.isBogus() || result.isEmpty()) return std::nullopt;
  return fromUnicode(result);
}

}  // namespace qo
