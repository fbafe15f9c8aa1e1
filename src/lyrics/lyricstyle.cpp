/*
 * Pure functions that turn playback time and row positions into how the lyrics column looks.
 * karaokeProgress maps a position inside a line's start and end to a 0…1 fill, and letterOpacity
 * turns that fill into per-glyph opacity through fillHead. rowDistance feeds rowStyle and
 * distanceDelay to fade, blur and stagger rows by their distance from the current line. dotStyle
 * pulses the instrumental dots, and anchorOffset gives the clamped scroll offset for the reading
 * anchor.
 */
#include "lyrics/lyricstyle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qo {

double fillFactor(FillSpeed speed) {
  switch (speed) {
    case FillSpeed::relaxed:
      return 0.9;
    case FillSpeed::quick:
      return 0.65;
    case FillSpeed::normal:
      break;
  }
  return 0.78;
}

double karaokeProgress(double position, double start, double end, FillSpeed speed) {
  // The line lasts at least 0.3 s, then shrinks by the speed factor: a 4 s line at normal speed
  // fills in 4 × 0.78 = 3.12 s, before the next line starts.
  const double duration = std::max(0.3, end - start) * fillFactor(speed);
  const double raw = (position + kLyricLead - start) / duration;
  if (!(raw > 0)) return 0;  // also a position or time that is not a number
  return std::min(raw, 1.0);
}

double fillHead(int count, double progress) { return progress * (count + 3); }

double letterOpacity(int index, int count, double progress) {
  // The +3 in fillHead lets the last glyph reach full opacity at progress 1. With 10 glyphs and
  // progress 0.5, the head is 6.5, and glyph 4 gets w = 0.83 and opacity 0.38 + 0.62 × 0.83 ≈
  // 0.90.
  const double w = (fillHead(count, progress) - index) / 3;
  if (!(w > 0)) return kUnfilledOpacity;
  return kUnfilledOpacity + (1 - kUnfilledOpacity) * std::min(w, 1.0);
}

double rowEnd(const LyricLines& lines, int id) {
  if (id >= 0 && id + 1 < lines.size()) return lines[id + 1].time;
  if (id >= 0 && id < lines.size()) return lines[id].time + 6.0;
  return 6.0;
}

int rowDistance(bool synced, int id, int current) { return synced ? id - current : 99; }

LyricRowStyle rowStyle(bool synced, int distance, bool userScrolling, bool hovered) {
  if (synced && distance == 0) return {1.0, 0, 1.0, false};
  if (!synced) return {0.85, 0, 0.95, true};
  if (userScrolling) return {hovered ? 0.7 : 0.55, 0, 0.95, true};
  const int d = std::abs(distance);
  // Opacity drops 0.05 per row from 0.42 and stops at 0.16 from six rows on. Blur grows 0.8 per
  // row and is capped at 3.5 from five rows on.
  const double resting = std::max(0.42 - 0.05 * d, 0.16);
  if (hovered) return {std::max(0.7, resting), 0, 0.95, true};
  return {resting, std::min(0.8 * d, 3.5), 0.95, true};
}

ui::Animation distanceAnimation() { return ui::Animation::spring(0.45, 0.9); }

// Only rows below the current one wait, 0.03 s per row, capped at 4 rows (0.12 s).
double distanceDelay(int distance) { return distance < 1 ? 0 : 0.03 * std::min(distance, 4); }

DotStyle dotStyle(double t, int i, bool active) {
  if (!active) return {0.8, 0.6};
  const double s = std::sin(3.2 * t - 0.9 * i);
  return {0.85 + 0.2 * s, 0.65 + 0.35 * s};
}

double anchorOffset(double rowTop, double rowHeight, double viewHeight, double contentHeight) {
  const double want = rowTop + kReadingAnchor * rowHeight - kReadingAnchor * viewHeight;
  const double most = std::max(0.0, contentHeight - viewHeight);
  if (!std::isfinite(want)) return 0;
  // The upper bound is 0 when the content is shorter than the view, so the offset is then always
  // 0.
  return std::clamp(want, 0.0, most);
}

}  // namespace qo
