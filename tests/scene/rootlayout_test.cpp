/*
 * Checks the pure layout and planning functions of the root scene for a 1440 × 900 window.
 * layoutScene's rectangles are traced for full screen, lyrics, the settings panel and the widget
 * card's sizes and positions. The file also covers lyrics font sizing and the frames built around
 * the artwork, card and clock. planScene decides visibility and which elements show for each
 * presentation role, and keyedAnimation picks the animation for a change of inputs.
 */
#include <gtest/gtest.h>

#include "scene/rootlayout.h"

namespace qo {
namespace {

// Absolute tolerance for every coordinate, since the worked values are decimal fractions of the
// window size.
constexpr double kTol = 1e-6;

// Compares each coordinate separately so a failure names the field, and the trace labels which
// rectangle it was.
void expectRect(const QRectF& got, const QRectF& want, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(got.x(), want.x(), kTol);
  EXPECT_NEAR(got.y(), want.y(), kTol);
  EXPECT_NEAR(got.width(), want.width(), kTol);
  EXPECT_NEAR(got.height(), want.height(), kTol);
}

TEST(RootLayout, WorkedValuesAt1440x900) {
  const QSizeF size(1440, 900);
  struct Case {
    const char* name;
    bool expanded, lyrics, settings;
    QRectF art, card, lyricsRect;
  };
  // Full screen: the art side is 0.44 of the 900 height (396), centred at x 720, and the card sits
  // 36 below it (279 + 396 + 36 = 711). With lyrics the art is 0.42 of the height (378), centred
  // at 0.26 of the width (185.4 + 189 = 374.4), and the lyrics column starts at the middle, 0.43
  // of the width wide. With settings the 604-point inset leaves 836: the art is 0.27 × 836,
  // centred at 604 + 0.26 × 836, and the lyrics sit at 604 + 418, 0.43 × 836 wide.
  const Case cases[] = {
      {"full screen", true, false, false, {522, 279, 396, 396}, {570, 711, 300, 128}, {720, 261, 619.2, 612}},
      {"with lyrics", true, true, false, {185.4, 279, 378, 378}, {224.4, 693, 300, 128}, {720, 261, 619.2, 612}},
      {"lyrics and settings", true, true, true, {708.5, 279, 225.72, 225.72}, {671.36, 540.72, 300, 128},
       {1022, 261, 359.48, 612}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // settingsInset is non-zero only when both full screen and settings are on, and layoutScene
    // then lays out art and lyrics in the width to its right.
    const double inset = settingsInset(c.expanded, c.settings);
    const SceneLayout l = layoutScene(size, c.expanded, c.lyrics, inset, WidgetSize::medium, WidgetPosition::middle);
    expectRect(l.art, c.art, "art");
    expectRect(l.card, c.card, "card");
    expectRect(l.lyrics, c.lyricsRect, "lyrics");
    EXPECT_EQ(l.artRadius, 18);
    EXPECT_EQ(l.scale, 1);
  }

  // Widget mode, medium and middle: the 360 × 142 card is centred at x 720 and y 504 (433 + 71),
  // and the 50-point art sits 137 left of the card's centre and 30 above it.
  const SceneLayout w = layoutScene(size, false, false, 0, WidgetSize::medium, WidgetPosition::middle);
  expectRect(w.card, {540, 433, 360, 142}, "widget card");
  EXPECT_NEAR(w.art.center().x(), 583, kTol);
  EXPECT_NEAR(w.art.center().y(), 474, kTol);
  EXPECT_EQ(w.art.size(), QSizeF(50, 50));
  EXPECT_EQ(w.artRadius, 10);
  // The settings panel is only kept free in full screen.
  EXPECT_EQ(settingsInset(false, true), 0);
}

TEST(RootLayout, WidgetRectanglesOfSizeAndPosition) {
  RootInputs in;
  in.size = QSizeF(1440, 900);
  in.widgetSize = WidgetSize::small;
  in.position = WidgetPosition::higher;
  // Small scales the medium card by 0.85 (306 × 120.7) and higher centres it at 0.36 of the height
  // (263.65 + 60.35 = 324). Large scales by 1.25 (450 × 177.5) and lower centres it at 0.72
  // (559.25 + 88.75 = 648).
  expectRect(planScene(Presentation::lock, in).widgetRect, {567, 263.65, 306, 120.7}, "small higher");
  in.widgetSize = WidgetSize::large;
  in.position = WidgetPosition::lower;
  expectRect(planScene(Presentation::lock, in).widgetRect, {495, 559.25, 450, 177.5}, "large lower");
  // The desktop reports the zero rectangle, visible or not.
  EXPECT_EQ(planScene(Presentation::desktop, in).widgetRect, QRectF());
  // The scaled artwork keeps its place in the scaled card.
  const SceneLayout l = layoutScene(in.size, false, false, 0, WidgetSize::large, WidgetPosition::lower);
  // The art's 137-point offset from the card's centre scales with the card, so at 1.25 it lies
  // 171.25 left of 720.
  EXPECT_NEAR(l.art.center().x(), 720 - 1.25 * 137, kTol);
  EXPECT_EQ(l.scale, 1.25);
}

TEST(RootLayout, LyricsFontFollowsHeightWithinItsBounds) {
  // At 900 the medium size is 0.036 of the height. At 600 that would be 21.6, so 24 is the floor,
  // and 1440 at large reaches a cap of 46 times the large factor 1.22. Small scales the floor by
  // 0.82, and a NaN height falls back to the medium floor.
  EXPECT_NEAR(lyricsFontSize(600, LyricsSize::medium), 24, kTol);
  EXPECT_NEAR(lyricsFontSize(900, LyricsSize::medium), 32.4, kTol);
  EXPECT_NEAR(lyricsFontSize(1440, LyricsSize::large), 46 * 1.22, kTol);
  EXPECT_NEAR(lyricsFontSize(600, LyricsSize::small), 24 * 0.82, kTol);
  EXPECT_NEAR(lyricsFontSize(std::nan(""), LyricsSize::medium), 24, kTol);
}

TEST(RootLayout, PiecesAroundTheArtworkAndCard) {
  const QRectF art(522, 279, 396, 396);
  // The ring is a square 3.2 times the art side (1267.2) centred on the art's centre (720, 477).
  // The bars start 18 in from each side of the card and 15 below it, and are 30 tall. The clock
  // band spans the full width from 0.07 to 0.27 of the height.
  expectRect(ringFrame(art), {720 - 633.6, 477 - 633.6, 1267.2, 1267.2}, "ring");
  expectRect(barsFrame({570, 711, 300, 128}), {588, 854, 264, 30}, "bars");
  expectRect(clockFrame({1440, 900}), {0, 63, 1440, 180}, "clock");
}

// Inputs for a visible, playing full-screen scene with lyrics requested; each test changes fields
// from here.
RootInputs shownFullScreen(Presentation role) {
  RootInputs in;
  in.size = QSizeF(1440, 900);
  in.presentation = role;
  in.active = true;
  in.expanded = true;
  in.hasTrack = true;
  in.isPlaying = true;
  in.showLyrics = true;
  return in;
}

TEST(RootPlan, VisibilityAndElementsPerRole) {
  RootInputs in = shownFullScreen(Presentation::lock);
  RootPlan p = planScene(Presentation::lock, in);
  EXPECT_TRUE(p.visible);
  EXPECT_TRUE(p.ring && p.clock && p.controls && p.artwork && p.topLeft);
  EXPECT_FALSE(p.bars);
  // showLyrics alone is not enough, because lyricsEnabled is off and demo is off.
  EXPECT_FALSE(p.lyrics);  // lyrics are off unless enabled or in demo mode
  EXPECT_NEAR(p.layout.art.center().x(), 720, kTol);

  // Demo mode turns lyrics on, and the lyrics layout moves the art's centre to 0.26 of the width.
  in.demo = true;
  p = planScene(Presentation::lock, in);
  EXPECT_TRUE(p.lyrics);
  EXPECT_NEAR(p.layout.art.center().x(), 0.26 * 1440, kTol);

  // Another role's presentation, or inactive: nothing, though the rectangle is still reported.
  p = planScene(Presentation::desktop, in);
  // Planning for a role other than the one presented hides every element.
  EXPECT_FALSE(p.visible);
  EXPECT_FALSE(p.artwork || p.clock || p.ring || p.lyrics);
  // Inactive hides the scene, yet widgetRect is still filled in.
  in.active = false;
  p = planScene(Presentation::lock, in);
  EXPECT_FALSE(p.visible);
  EXPECT_FALSE(p.widgetRect.isEmpty());

  // No track: the widget shows nothing, full screen stays up.
  in.active = true;
  // Without a track only the widget hides; full screen stays visible.
  in.hasTrack = false;
  EXPECT_TRUE(planScene(Presentation::lock, in).visible);
  in.expanded = false;
  EXPECT_FALSE(planScene(Presentation::lock, in).visible);
}

TEST(RootPlan, DesktopFollowsTheWallpaperSwitches) {
  // On the desktop the controls and top-left buttons stay off even with everything shown. With all
  // four wp switches off the scene is still visible but shows no element.
  RootInputs in = shownFullScreen(Presentation::desktop);
  in.lyricsEnabled = true;
  RootPlan p = planScene(Presentation::desktop, in);
  EXPECT_TRUE(p.ring && p.clock && p.lyrics && p.artwork);
  EXPECT_FALSE(p.controls || p.topLeft);
  in.wpArt = in.wpClock = in.wpLyrics = in.wpVisualizer = false;
  p = planScene(Presentation::desktop, in);
  EXPECT_TRUE(p.visible);
  EXPECT_FALSE(p.ring || p.clock || p.lyrics || p.artwork || p.controls || p.bars || p.topLeft);
}

TEST(RootPlan, PowerAndBarsPlacement) {
  RootInputs in = shownFullScreen(Presentation::lock);
  // Reduced power drops the ring but keeps bars under the controls, and minimal power drops the
  // bars too. At full power, turning bars off also removes the ring.
  in.power = PowerLevel::reduced;
  EXPECT_FALSE(planScene(Presentation::lock, in).ring);
  in.bars = BarsPlacement::underControls;
  EXPECT_TRUE(planScene(Presentation::lock, in).bars);
  in.power = PowerLevel::minimal;
  EXPECT_FALSE(planScene(Presentation::lock, in).bars);
  in.power = PowerLevel::full;
  in.bars = BarsPlacement::off;
  const RootPlan p = planScene(Presentation::lock, in);
  EXPECT_FALSE(p.ring || p.bars);
}

TEST(RootPlan, ControlsFadeOnlyInFullScreenAndPausedArtShrinks) {
  RootInputs in = shownFullScreen(Presentation::lock);
  // Hiding the UI fades the full-screen controls and top-left buttons to 0, paused art shrinks to
  // 0.9 and full screen bumps by 0.035. In the widget the controls stay at 1, the art takes the
  // large widget's 1.25 scale, and there is no bump and no top-left buttons.
  in.uiVisible = false;
  in.isPlaying = false;
  RootPlan p = planScene(Presentation::lock, in);
  EXPECT_EQ(p.controlsOpacity, 0);
  EXPECT_EQ(p.topLeftOpacity, 0);
  EXPECT_NEAR(p.artworkScale, 0.9, kTol);
  EXPECT_NEAR(p.bumpAmount, 0.035, kTol);
  in.expanded = false;
  in.widgetSize = WidgetSize::large;
  p = planScene(Presentation::lock, in);
  EXPECT_EQ(p.controlsOpacity, 1);
  EXPECT_NEAR(p.artworkScale, 1.25, kTol);
  EXPECT_EQ(p.bumpAmount, 0);
  EXPECT_FALSE(p.topLeft);
}

TEST(RootAnimation, AKeyedValueWinsOverTheTransactionInItsOrder) {
  using ui::Animation;
  // Keys are checked in a fixed order. Any setting key or showLyrics gives the motion spring, then
  // power gives a 0.6 s ease-in-out, then play state gives a spring of 0.5 and 0.7. Anything else,
  // including active, keeps the caller's animation.
  const Animation motion = Animation::spring(0.36, 0.86);
  const Animation caller = Animation::easeOut(0.25);
  const RootInputs base = shownFullScreen(Presentation::lock);
  // Applies one change to a copy of base and asks keyedAnimation which animation the difference
  // calls for.
  auto with = [&](auto change) {
    RootInputs in = base;
    change(in);
    return keyedAnimation(base, in, caller, motion);
  };
  EXPECT_EQ(with([](RootInputs& in) { in.active = false; }), caller);
  EXPECT_EQ(with([](RootInputs& in) { in.isPlaying = false; }), Animation::spring(0.5, 0.7));
  EXPECT_EQ(with([](RootInputs& in) { in.power = PowerLevel::reduced; }), Animation::easeInOut(0.6));
  // Power is keyed before the play state.
  EXPECT_EQ(with([](RootInputs& in) {
              in.power = PowerLevel::reduced;
              in.isPlaying = false;
            }),
            Animation::easeInOut(0.6));
  // Every setting key and showLyrics take the motion spring, before power and play state.
  EXPECT_EQ(with([](RootInputs& in) {
              in.wpVisualizer = false;
              in.power = PowerLevel::minimal;
            }),
            motion);
  EXPECT_EQ(with([](RootInputs& in) { in.showLyrics = false; }), motion);
  EXPECT_EQ(with([](RootInputs& in) { in.position = WidgetPosition::lower; }), motion);
  EXPECT_EQ(with([](RootInputs& in) { in.widgetSize = WidgetSize::large; }), motion);
  EXPECT_EQ(with([](RootInputs& in) { in.lyricsSize = LyricsSize::small; }), motion);
  EXPECT_EQ(with([](RootInputs& in) { in.bars = BarsPlacement::off; }), motion);
  EXPECT_EQ(with([](RootInputs& in) { in.wpArt = false; }), motion);
  EXPECT_EQ(with([](RootInputs& in) { in.wpLyrics = false; }), motion);
  EXPECT_EQ(with([](RootInputs& in) { in.wpClock = false; }), motion);
  // Unkeyed inputs keep the caller's.
  EXPECT_EQ(with([](RootInputs& in) { in.expanded = false; }), caller);
  EXPECT_EQ(with([](RootInputs& in) { in.lyricsEnabled = true; }), caller);
}

}  // namespace
}  // namespace qo
