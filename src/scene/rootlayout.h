#pragma once

#include <QRectF>
#include <QSizeF>

#include "state/appstate.h"
#include "state/settings.h"
#include "ui/animation.h"

namespace qo {

// Where the scene's pieces go for one window size (device-independent pixels, y down).
struct SceneLayout {
  QRectF art;        // the artwork
  QRectF card;       // the controls card (unscaled)
  double artRadius = 0;
  QRectF lyrics;     // the lyrics column (full-screen layout only)
  double scale = 1;  // the widget size factor; 1 in full screen

  bool operator==(const SceneLayout&) const = default;
};

// Width kept free for the settings panel inside the full-screen scene.
inline constexpr double kSettingsInset = 604;

double widgetSizeFactor(WidgetSize size);
double widgetPositionFraction(WidgetPosition position);
double lyricsSizeFactor(LyricsSize size);

double settingsInset(bool expanded, bool showSettings);
SceneLayout layoutScene(QSizeF size, bool expanded, bool lyricsShown, double inset, WidgetSize widgetSize,
                        WidgetPosition position);

// The lyric text size for a window height.
double lyricsFontSize(double height, LyricsSize size);
// The ring's square: 3.2 × the artwork's width about the artwork's centre.
QRectF ringFrame(const QRectF& art);
// The bars' strip under the card.
QRectF barsFrame(const QRectF& card);
// The clock's band across the whole window, from 7 % down.
QRectF clockFrame(QSizeF size);
// The card as it shows: scaled about its centre.
QRectF scaledCard(const QRectF& card, double scale);

// Everything the scene decides from, read afresh at every change.
struct RootInputs {
  QSizeF size;
  // AppState
  Presentation presentation = Presentation::none;
  bool active = false, expanded = false, showLyrics = false, showSettings = false, uiVisible = true;
  PowerLevel power = PowerLevel::full;
  // Player
  bool hasTrack = false, isPlaying = false;
  // Settings
  WidgetPosition position = WidgetPosition::middle;
  WidgetSize widgetSize = WidgetSize::medium;
  LyricsSize lyricsSize = LyricsSize::medium;
  BarsPlacement bars = BarsPlacement::orbel;
  bool wpArt = true, wpLyrics = true, wpClock = true, wpVisualizer = true;
  bool lyricsEnabled = false;
  bool demo = false;

  bool operator==(const RootInputs&) const = default;
};

// What the scene shows for one role, derived from its inputs.
struct RootPlan {
  bool visible = false;
  SceneLayout layout;
  double inset = 0;
  bool lyricsShown = false;
  double lyricsFont = 0;
  // Elements, back to front.
  bool ring = false, clock = false, lyrics = false;
  bool controls = false, bars = false, artwork = false;
  bool topLeft = false;
  double controlsOpacity = 1, topLeftOpacity = 1;
  double artworkScale = 1;
  double bumpAmount = 0;
  // The widget rectangle reported for the role.
  QRectF widgetRect;
};

RootPlan planScene(Presentation role, const RootInputs& in);

// The animation a change from `before` to `after` runs with: a value with an animation
// of its own wins over the caller's transaction; of several, the first in this order:
// showLyrics, position, widgetSize, lyricsSize, bars, wpArt, wpLyrics, wpClock,
// wpVisualizer (the motion spring), power (0.6 s ease-in-out), isPlaying (spring 0.5/0.7).
ui::Animation keyedAnimation(const RootInputs& before, const RootInputs& after, const ui::Animation& transaction,
                             const ui::Animation& motion);

}  // namespace qo
