#include "lyrics/demolyrics.h"

namespace qo {

// Filled from the demo song table once it exists; until then demo songs show no lines.
QVector<TimedEntry> demoLyricPairs() { return {}; }

}  // namespace qo
