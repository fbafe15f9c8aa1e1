#include "platform/linux/cld2recognizer.h"

#include <QByteArray>
#include <QHash>

#include <malloc.h>

#include <cstdio>  // the CLD2 header uses FILE without including it
#include <mutex>
#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include "base/languages.h"

namespace qo {

namespace {

// A lyric line is short; anything longer is read by its beginning only.
constexpr int kMaxCharacters = 16 * 1024;

struct Summary {
  CLD2::Language languages[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE};
  int percents[3] = {0, 0, 0};
  bool reliable = false;
};

Summary detect(const QString& text, const CLD2::CLDHints& hints) {
  Summary s;
  const QByteArray utf8 = text.left(kMaxCharacters).toUtf8();
  if (utf8.isEmpty()) return s;
  double scores[3] = {0, 0, 0};
  int textBytes = 0;
  int validPrefix = 0;
  CLD2::ExtDetectLanguageSummaryCheckUTF8(utf8.constData(), int(utf8.size()), true, &hints,
                                          CLD2::kCLDFlagBestEffort, s.languages, s.percents, scores, nullptr,
                                          &textBytes, &s.reliable, &validPrefix);
  return s;
}

CLD2::CLDHints noHints() { return CLD2::CLDHints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE}; }

// Legacy codes CLD2 still speaks, by our identifier.
const QHash<QString, QString>& cld2Spellings() {
  static const QHash<QString, QString> m{{"he", "iw"}, {"jv", "jw"}, {"yi", "ji"}, {"nb", "no"}};
  return m;
}

}  // namespace

Cld2Recognizer::Cld2Recognizer() {
  // Every CLD2 call allocates and frees a large scoring buffer. With the C library's
  // default trim threshold the freed buffer goes back to the system each time and the
  // next call faults it in afresh, which makes a short line cost about 0.4 ms instead
  // of a few microseconds. Keeping up to 8 MB of freed memory in the heap avoids that.
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_TRIM_THRESHOLD, 8 << 20); });
}

QString Cld2Recognizer::toCld2Code(const QString& identifier) {
  return cld2Spellings().value(identifier, identifier);
}

QString Cld2Recognizer::fromCld2Code(const char* code) {
  if (!code || !*code) return {};
  const QString c = QString::fromLatin1(code);
  if (c == u"un" || c == u"xxx" || c.startsWith(u"xx-") || c.startsWith(u"zz") || c == u"tlh" || c == u"lif")
    return {};
  for (auto it = cld2Spellings().cbegin(); it != cld2Spellings().cend(); ++it)
    if (it.value() == c) return it.key();
  return minimalLanguageIdentifier(c);
}

std::optional<LanguageRecognizer::Guess> Cld2Recognizer::dominantLanguage(const QString& text) const {
  const Summary s = detect(text, noHints());
  if (s.languages[0] == CLD2::UNKNOWN_LANGUAGE || s.percents[0] <= 0) return std::nullopt;
  const QString language = fromCld2Code(CLD2::LanguageCode(s.languages[0]));
  if (language.isEmpty()) return std::nullopt;
  const double share = s.percents[0] / 100.0;
  return Guess{language, s.reliable ? share : share / 2};
}

std::optional<QString> Cld2Recognizer::dominantLanguage(const QString& text, const QStringList& constraints,
                                                        const Hints& hints) const {
  if (constraints.isEmpty()) return std::nullopt;
  CLD2::CLDHints h = noHints();
  QByteArray contentLanguages;
  double heaviest = -1;
  for (const auto& [language, weight] : hints) {
    if (!constraints.contains(language)) continue;
    const QByteArray code = toCld2Code(language).toLatin1();
    if (!contentLanguages.isEmpty()) contentLanguages += ',';
    contentLanguages += code;
    if (weight > heaviest) {
      heaviest = weight;
      h.language_hint = CLD2::GetLanguageFromName(code.constData());
    }
  }
  if (!contentLanguages.isEmpty()) h.content_language_hint = contentLanguages.constData();
  const Summary s = detect(text, h);
  for (int i = 0; i < 3; ++i) {
    if (s.languages[i] == CLD2::UNKNOWN_LANGUAGE || s.percents[i] <= 0) continue;
    const QString language = fromCld2Code(CLD2::LanguageCode(s.languages[i]));
    if (constraints.contains(language)) return language;
  }
  return std::nullopt;
}

}  // namespace qo
