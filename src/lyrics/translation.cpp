/*
 * Translates a song's lyric lines into a target language, line by line. Non-blank lines become
 * candidates. detectLanguages lets confident lines vote and keeps the top language plus any with
 * enough votes. With a single kept language it assigns that language to every line; otherwise it
 * re-recognizes each line among the kept ones, weighted by vote share. Lines are grouped by
 * language, skipping the target's, and the largest groups come first. Each group gets a note, when
 * its language is only downloadable or unsupported, or one batch translation. Translations are
 * kept by line id.
 */
#include "lyrics/translation.h"

#include <QStringList>

#include <algorithm>

#include "base/languages.h"
#include "platform/languagerecognizer.h"
#include "platform/translator.h"

namespace qo {

namespace {

constexpr double kSure = 0.8;
constexpr int kMinVotes = 4;
constexpr double kMinShare = 0.2;

bool votes(const LanguageRecognizer& recognizer, const QString& text, QString* language) {
  const auto guess = recognizer.dominantLanguage(text);
  // The probability must exceed 0.8; a NaN probability fails the negated comparison too.
  if (!guess || !(guess->probability > kSure)) return false;
  // Two Latin words say too little; a short line in another script says enough.
  if (text.split(u' ', Qt::SkipEmptyParts).size() <= 2 && !hasNonLatinScalar(text)) return false;
  *language = guess->language;
  return true;
}

}  // namespace

bool hasNonLatinScalar(const QString& text) {
  // Any UTF-16 unit above U+02FF counts, including combining marks and each half of a surrogate
  // pair.
  return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0x02FF; });
}

std::optional<std::pair<QString, int>> topLanguage(const LanguageVotes& votes) {
  std::optional<std::pair<QString, int>> best;
  for (const auto& v : votes)
    if (!best || v.second > best->second) best = v;
  return best;
}

LanguageVotes keepLanguages(const LanguageVotes& votes, const QString& top, int total) {
  LanguageVotes kept;
  for (const auto& [language, count] : votes) {
    // Besides the top, a language needs at least 4 votes and a fifth of all votes. Out of 30
    // votes, 5 are dropped and 6 are kept.
    if (language == top || (count >= kMinVotes && double(count) >= kMinShare * double(total)))
      kept.append({language, count});
  }
  return kept;
}

QVector<std::optional<QString>> detectLanguages(const LyricLines& candidates, const LanguageRecognizer* recognizer) {
  const qsizetype n = candidates.size();
  QVector<std::optional<QString>> none(n);
  // Without a recognizer every line stays without a language, so nothing is translated.
  if (!recognizer) return none;

  LanguageVotes tally;
  int total = 0;
  for (const LyricLine& line : candidates) {
    QString language;
    if (!votes(*recognizer, line.text, &language)) continue;
    auto it = std::find_if(tally.begin(), tally.end(), [&](const auto& v) { return v.first == language; });
    if (it == tally.end())
      tally.append({language, 1});
    else
      ++it->second;
    ++total;
  }

  const auto top = topLanguage(tally);
  if (!top) return none;
  const LanguageVotes kept = keepLanguages(tally, top->first, total);
  // Lines that did not vote get the single kept language too.
  if (kept.size() == 1) return QVector<std::optional<QString>>(n, top->first);

  QStringList constraints;
  LanguageRecognizer::Hints hints;
  // Hints are each kept language's share of all votes: 12 of 20 gives 0.6. Dropped languages mean
  // the shares sum below 1.
  const double divisor = total < 2 ? 1.0 : double(total);
  for (const auto& [language, count] : kept) {
    constraints << language;
    hints.append({language, count / divisor});
  }
  QVector<std::optional<QString>> out;
  out.reserve(n);
  for (const LyricLine& line : candidates)
    out.append(recognizer->dominantLanguage(line.text, constraints, hints).value_or(top->first));
  return out;
}

QString downloadNoteText(const QString& name) {
  return QStringLiteral("Some of this song is in ") + name + QStringLiteral(". You'll need to download ") + name +
         QStringLiteral(" once, then it works for every song.");
}

QString unsupportedNoteText(const QString& name) {
  return QStringLiteral("Some of this song is in ") + name +
         QStringLiteral(", and this computer can't translate that yet.");
}

TranslationResult translateLyrics(const LyricLines& lines, const QString& target,
                                  const LanguageRecognizer* recognizer, const Translator* translator) {
  TranslationResult result;
  LyricLines candidates;
  for (const LyricLine& line : lines)
    if (!trimLineSpace(line.text).isEmpty()) candidates.append(line);
  // Fewer than two non-blank lines give an empty result.
  if (candidates.size() < 2) return result;

  const QVector<std::optional<QString>> languages = detectLanguages(candidates, recognizer);

  // Groups in the order their languages were first met; the sort below is stable.
  QVector<std::pair<QString, LyricLines>> groups;
  const QString targetCode = languageCodeOf(target);
  for (qsizetype i = 0; i < candidates.size(); ++i) {
    if (!languages[i]) continue;
    const QString& language = *languages[i];
    // Languages are compared by languageCodeOf, so any tag mapping to the target's code counts as
    // the target and is skipped.
    if (languageCodeOf(language) == targetCode) continue;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == language; });
    if (it == groups.end())
      groups.append({language, {candidates[i]}});
    else
      it->second.append(candidates[i]);
  }
  // Bigger groups come first, and equal sizes keep their first-met order.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });

  for (const auto& [language, group] : groups) {
    const QString name = languageDisplayName(language, target).value_or(language);
    const Translator::Availability availability =
        translator ? translator->status(language, target) : Translator::Availability::unsupported;
    // Without a translator every group is unsupported. A supported language gets a download note
    // flagged true, and anything else not installed gets a note flagged false.
    if (availability == Translator::Availability::supported) {
      result.notes.append({language, true, downloadNoteText(name)});
      continue;
    }
    if (availability != Translator::Availability::installed) {
      result.notes.append({language, false, unsupportedNoteText(name)});
      continue;
    }
    QStringList texts;
    texts.reserve(group.size());
    for (const LyricLine& line : group) texts << line.text;
    const auto translated = translator->translate(language, target, texts);
    // A failed batch leaves the group untranslated, without a note.
    if (!translated || translated->size() != texts.size()) continue;
    for (qsizetype i = 0; i < group.size(); ++i) {
      const QString& out = (*translated)[i];
      // An output equal to the source, ignoring case, is not stored as a translation.
      if (out.compare(group[i].text, Qt::CaseInsensitive) != 0) result.translations.insert(group[i].id, out);
    }
  }
  return result;
}

}  // namespace qo
