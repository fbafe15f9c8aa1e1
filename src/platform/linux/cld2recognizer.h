#pragma once

#include "platform/languagerecognizer.h"

namespace qo {

// Language recognition with CLD2, the compact language detector. CLD2 gives the top
// three languages of a text with the share of the text in each and a reliability
// flag; the probability of the dominant language is its share when CLD2 calls the
// answer reliable, and half of it otherwise, so an unreliable answer is never sure.
// CLD2 has no language constraints: the constrained form passes the hints to CLD2
// (the heaviest as its language hint, all of them as its content-language hint) and
// takes the first of the top three that the constraints allow.
class Cld2Recognizer final : public LanguageRecognizer {
 public:
  Cld2Recognizer();

  std::optional<Guess> dominantLanguage(const QString& text) const override;
  std::optional<QString> dominantLanguage(const QString& text, const QStringList& constraints,
                                          const Hints& hints) const override;

  // CLD2's code for a language in our identifiers, and back ("he" ↔ "iw"); the
  // latter gives an empty text for CLD2's pseudo-languages and unknown text.
  static QString toCld2Code(const QString& identifier);
  static QString fromCld2Code(const char* code);
};

}  // namespace qo
