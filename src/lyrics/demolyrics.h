#pragma once

#include <QVector>

#include "lyrics/lyricline.h"

namespace qo {

// The timed lines (time in seconds, text) of the demo song being shown.
QVector<TimedEntry> demoLyricPairs();

}  // namespace qo
