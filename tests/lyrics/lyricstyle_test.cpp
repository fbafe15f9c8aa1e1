/*
 * Pins the numbers behind lyric display: the soft karaoke fill across a line's glyphs and its
 * timing, and row opacity, blur and scale by distance from the current line. It also covers the
 * staggered delay, the waiting dots' wave and the scroll offset that brings a row into view. Each
 * test feeds fixed inputs and compares the results with literal values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lyrics/lyricstyle.h"

namespace qo {
namespace {

TEST(LyricFill, PerGlyphOpacityAlongTheSoftEdge) {
  // Ten glyphs at progress 0.5: the head stands at 6.5.
  EXPECT_DOUBLE_EQ(fillHead(10, 0.5), 6.5);
  // Across the soft edge each glyph drops by a third of the 0.62 span: glyph 4 sits at 5/6, glyph
  // 5 at half and glyph 6 at 1/6. Glyphs before the edge are at 1 and glyphs after it are at the
  // 0.38 floor.
  for (int i = 0; i <= 3; ++i) EXPECT_DOUBLE_EQ(letterOpacity(i, 10, 0.5), 1.0) << i;
  EXPECT_NEAR(letterOpacity(4, 10, 0.5), 0.38 + 0.62 * 5 / 6, 1e-12);
  EXPECT_NEAR(letterOpacity(5, 10, 0.5), 0.38 + 0.62 * 0.5, 1e-12);
  EXPECT_NEAR(letterOpacity(6, 10, 0.5), 0.38 + 0.62 / 6, 1e-12);
  for (int i = 7; i <= 9; ++i) EXPECT_DOUBLE_EQ(letterOpacity(i, 10, 0.5), 0.38) << i;
  for (int i = 0; i < 10; ++i) {
    EXPECT_DOUBLE_EQ(letterOpacity(i, 10, 0), 0.38);
    EXPECT_DOUBLE_EQ(letterOpacity(i, 10, 1), 1.0);
  }
}

TEST(LyricFill, ProgressRunsAheadAndOverTheFillDuration) {
  // A 4 s line at normal speed fills over 3.12 s, starting 0.25 s early.
  EXPECT_DOUBLE_EQ(karaokeProgress(9.75, 10, 14, FillSpeed::normal), 0);
  EXPECT_DOUBLE_EQ(karaokeProgress(9.0, 10, 14, FillSpeed::normal), 0);
  EXPECT_NEAR(karaokeProgress(9.75 + 1.56, 10, 14, FillSpeed::normal), 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(karaokeProgress(9.75 + 3.12, 10, 14, FillSpeed::normal), 1);
  EXPECT_DOUBLE_EQ(karaokeProgress(30, 10, 14, FillSpeed::normal), 1);  // past the end it stays full
  // A line shorter than 0.3 s fills over 0.3 s times the factor.
  EXPECT_NEAR(karaokeProgress(9.75 + 0.15, 10, 10.1, FillSpeed::quick), 0.15 / (0.3 * 0.65), 1e-12);
  // Relaxed fills this 2 s line over 1.8 s, so 0.9 s in is half.
  EXPECT_NEAR(karaokeProgress(9.75 + 0.9, 10, 12, FillSpeed::relaxed), 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(karaokeProgress(std::nan(""), 10, 14, FillSpeed::normal), 0);
}

TEST(LyricRows, StylesByDistanceHoverAndScrolling) {
  struct Case {
    bool synced;
    int distance;
    bool scrolling, hovered;
    LyricRowStyle want;
  };
  // Opacity falls 0.05 per row from 0.42 and stops at 0.16, while blur grows 0.8 per row up to
  // 3.5. Hovering (0.7) or scrolling (0.55) clears the blur, and hover wins when both apply.
  // Unsynced rows stay at 0.85 whatever the distance.
  const Case cases[] = {
      {true, 0, false, false, {1.0, 0, 1.0, false}},
      {true, 0, true, true, {1.0, 0, 1.0, false}},
      {true, 1, false, false, {0.37, 0.8, 0.95, true}},
      {true, -2, false, false, {0.32, 1.6, 0.95, true}},
      {true, 4, false, false, {0.22, 3.2, 0.95, true}},
      {true, 5, false, false, {0.17, 3.5, 0.95, true}},
      {true, -40, false, false, {0.16, 3.5, 0.95, true}},
      {true, 3, false, true, {0.7, 0, 0.95, true}},
      {true, 3, true, false, {0.55, 0, 0.95, true}},
      {true, 3, true, true, {0.7, 0, 0.95, true}},
      {false, 99, false, false, {0.85, 0, 0.95, true}},
      {false, 99, false, true, {0.85, 0, 0.95, true}},
  };
  for (const Case& c : cases) {
    const LyricRowStyle s = rowStyle(c.synced, c.distance, c.scrolling, c.hovered);
    SCOPED_TRACE(testing::Message() << c.synced << " d=" << c.distance << " s=" << c.scrolling << " h=" << c.hovered);
    EXPECT_NEAR(s.opacity, c.want.opacity, 1e-12);
    EXPECT_NEAR(s.blur, c.want.blur, 1e-12);
    EXPECT_EQ(s.scale, c.want.scale);
    EXPECT_EQ(s.plusLighter, c.want.plusLighter);
  }
  EXPECT_EQ(distanceDelay(-3), 0);
  EXPECT_EQ(distanceDelay(0), 0);
  EXPECT_NEAR(distanceDelay(2), 0.06, 1e-12);
  EXPECT_NEAR(distanceDelay(9), 0.12, 1e-12);
}

TEST(LyricRows, EndsAndDistances) {
  const LyricLines lines{{0, 1.0, QStringLiteral("a")}, {1, 4.5, QStringLiteral("b")}};
  // A row ends where the next one starts, and the last row ends 6 s after its own start.
  EXPECT_EQ(rowEnd(lines, 0), 4.5);
  EXPECT_EQ(rowEnd(lines, 1), 10.5);
  EXPECT_EQ(rowDistance(true, 0, -1), 1);  // before the first line every row lies below
  EXPECT_EQ(rowDistance(true, 3, 5), -2);
  EXPECT_EQ(rowDistance(false, 3, 5), 99);
}

TEST(LyricDots, WaveWhileActiveAndStillOtherwise) {
  const DotStyle still = dotStyle(123.4, 2, false);
  EXPECT_EQ(still.scale, 0.8);
  EXPECT_EQ(still.opacity, 0.6);
  const double t = 0.5;
  const DotStyle d1 = dotStyle(t, 1, true);
  const double s = std::sin(3.2 * t - 0.9);
  EXPECT_NEAR(d1.scale, 0.85 + 0.2 * s, 1e-12);
  EXPECT_NEAR(d1.opacity, 0.65 + 0.35 * s, 1e-12);
}

TEST(LyricScroll, AnchorLinesUpThirtyEightPercentWithinTheContent) {
  // A 50 pt row at 700 in a 600 pt list: 700 + 19 − 228.
  EXPECT_NEAR(anchorOffset(700, 50, 600, 5000), 491, 1e-9);
  EXPECT_EQ(anchorOffset(10, 50, 600, 5000), 0);
  EXPECT_EQ(anchorOffset(4990, 50, 600, 5000), 4400);
  EXPECT_EQ(anchorOffset(100, 50, 600, 300), 0);
}

}  // namespace
}  // namespace qo
