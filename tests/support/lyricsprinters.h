#pragma once

#include <ostream>

#include "lyrics/lyricline.h"

namespace qo {

// Readable test failures for lyric lines.
inline void PrintTo(const LyricLine& l, std::ostream* os) {
  *os << "(" << l.id << ", " << l.time << ", \"" << l.text.toStdString() << "\")";
}

}  // namespace qo
