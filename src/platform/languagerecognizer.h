#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <utility>

namespace qo {

// Recognises the language of a text. Stateless: every call stands for a fresh
// recognizer. Safe from any thread; never called on the main thread by the lyrics.
// Languages are minimal identifiers ("es", "he", "zh-Hant").
class LanguageRecognizer {
 public:
  struct Guess {
    QString language;
    double probability = 0;  // 0 to 1; above 0.8 means sure
  };
  // Weight of a language before the text is read, as a share of all weights.
  using Hints = QVector<std::pair<QString, double>>;

  virtual ~LanguageRecognizer() = default;

  // The dominant language of `text` and how sure the recognizer is of it; none when
  // the text carries no language (empty, punctuation, symbols).
  virtual std::optional<Guess> dominantLanguage(const QString& text) const = 0;

  // The dominant language of `text` among `constraints` only, with the prior weights
  // `hints`; none when no language of the constraints is found in it.
  virtual std::optional<QString> dominantLanguage(const QString& text, const QStringList& constraints,
                                                  const Hints& hints) const = 0;
};

}  // namespace qo
