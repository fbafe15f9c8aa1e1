#pragma once

#include <QString>

namespace qo {

// A notice about the lines of one language that cannot be translated now.
struct TranslationNote {
  QString source;  // the language's minimal identifier, such as "ko"
  bool needsDownload = false;
  QString text;

  bool operator==(const TranslationNote&) const = default;
};

}  // namespace qo
