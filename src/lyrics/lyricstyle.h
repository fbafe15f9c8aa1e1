#pragma once

#include "lyrics/lyricline.h"
#include "state/settings.h"
#include "ui/animation.h"

namespace qo {

// The pure rules of the lyrics column: karaoke fill, row looks, dots and scrolling.

// The fill runs this far ahead of the playback position, as the current line does.
inline constexpr double kLyricLead = 0.25;
// The point of a row, and of the list, that the reading anchor lines up (38 % down).
inline constexpr double kReadingAnchor = 0.38;
// Seconds the list waits at rest after the user's scroll before it follows again.
inline constexpr double kResumeDelay = 3.0;
// Resting opacity of a glyph the fill has not reached.
inline constexpr double kUnfilledOpacity = 0.38;

double fillFactor(FillSpeed speed);
// The fill's progress (0…1) of a line running from `start` to `end` at `position`.
double karaokeProgress(double position, double start, double end, FillSpeed speed);
// The opacity of glyph `index` of `count` at `progress`: a soft edge three glyphs wide.
double letterOpacity(int index, int count, double progress);
// Where the fill's head stands, in glyphs: progress × (count + 3).
double fillHead(int count, double progress);

// When a row's line ends: the next line's time, or its own time plus 6 s for the last.
double rowEnd(const LyricLines& lines, int id);
// The row's distance from the current line; 99 for untimed lyrics.
int rowDistance(bool synced, int id, int current);

struct LyricRowStyle {
  double opacity = 1, blur = 0, scale = 1;
  bool plusLighter = false;
  bool operator==(const LyricRowStyle&) const = default;
};
LyricRowStyle rowStyle(bool synced, int distance, bool userScrolling, bool hovered);
// A change of distance springs (0.45, 0.9), rows below the current one a little later.
ui::Animation distanceAnimation();
double distanceDelay(int distance);

// Scale and opacity of instrumental dot `i` at time `t` (seconds since 2001-01-01 UTC).
struct DotStyle {
  double scale, opacity;
};
DotStyle dotStyle(double t, int i, bool active);

// The scroll offset that puts the 38 % point of a row (top `rowTop`, `rowHeight` high,
// in content coordinates) at 38 % of a list `viewHeight` high, kept within the content.
double anchorOffset(double rowTop, double rowHeight, double viewHeight, double contentHeight);

}  // namespace qo
