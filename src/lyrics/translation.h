#pragma once

#include <QMap>
#include <QString>
#include <QVector>

#include <optional>
#include <utility>

#include "lyrics/lyricline.h"
#include "lyrics/translationnote.h"

namespace qo {

class LanguageRecognizer;
class Translator;

// Votes per language, in the order the languages were first met.
using LanguageVotes = QVector<std::pair<QString, int>>;

struct TranslationResult {
  QMap<int, QString> translations;  // by line id
  QVector<TranslationNote> notes;   // one per language that cannot be translated now
};

// Whether any Unicode scalar of the text lies above U+02FF (past Latin, its
// extensions, IPA and the spacing modifier letters).
bool hasNonLatinScalar(const QString& text);

// The language with the most votes and its count; on equal counts the first met wins.
std::optional<std::pair<QString, int>> topLanguage(const LanguageVotes& votes);

// The votes of `top`, whatever its count, and of every language with at least 4 votes
// and at least a fifth of `total`.
LanguageVotes keepLanguages(const LanguageVotes& votes, const QString& top, int total);

// One language per candidate line: a first pass lets the lines the recognizer is sure
// of vote, the clearly present languages are kept, and a second pass decides each line
// among those. No recognizer, or no line sure enough: no language for any line.
QVector<std::optional<QString>> detectLanguages(const LyricLines& candidates, const LanguageRecognizer* recognizer);

// Translates the lines not in the `target` language, one batch per language, and
// notes the languages that cannot be translated now. Blocks on the translator: run it
// off the main thread. A missing facility translates nothing.
TranslationResult translateLyrics(const LyricLines& lines, const QString& target,
                                  const LanguageRecognizer* recognizer, const Translator* translator);

// The notices shown for a language, named in the user's language.
QString downloadNoteText(const QString& languageName);
QString unsupportedNoteText(const QString& languageName);

}  // namespace qo
