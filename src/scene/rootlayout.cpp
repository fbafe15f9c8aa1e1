/*
 * Derives the scene's layout and element plan from plain inputs, with no state of its own: fixed
 * tables give the widget size, position and lyric factors, layoutScene places the artwork, card
 * and lyrics in full-screen or widget form, and planScene combines that with the role and settings
 * into which elements show and how. keyedAnimation picks the animation for a change between two
 * input sets.
 */
#include "scene/rootlayout.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qo {

namespace {
template <class E, std::size_t N>
double pick(const std::array<double, N>& table, E e) {
  const auto i = static_cast<std::size_t>(e);
  // An enum value past the table's end falls back to the middle entry.
  return i < N ? table[i] : table[N / 2];
}
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
}  // namespace

double widgetSizeFactor(WidgetSize size) { return pick(std::array{0.85, 1.0, 1.25}, size); }
double widgetPositionFraction(WidgetPosition position) { return pick(std::array{0.36, 0.56, 0.72}, position); }
double lyricsSizeFactor(LyricsSize size) { return pick(std::array{0.82, 1.0, 1.22}, size); }

double settingsInset(bool expanded, bool showSettings) { return expanded && showSettings ? kSettingsInset : 0; }

SceneLayout layoutScene(QSizeF size, bool expanded, bool lyricsShown, double inset, WidgetSize widgetSize,
                        WidgetPosition position) {
  // Non-finite or negative sizes count as 0.
  const double w = std::max(0.0, finiteOr(size.width(), 0)), h = std::max(0.0, finiteOr(size.height(), 0));
  const double avail = w - inset;
  SceneLayout l;
  if (expanded) {
    // Example without lyrics or inset at 1600 × 900: side = min(396, 576) = 396 centred at x 800,
    // so the art is (602, 279, 396, 396) and the card's top is at 675 + 36 = 711.
    const double side = lyricsShown ? std::min(0.42 * h, 0.27 * avail) : std::min(0.44 * h, 0.36 * avail);
    const double cx = inset + (lyricsShown ? 0.26 : 0.5) * avail;
    l.art = QRectF(cx - side / 2, 0.31 * h, side, side);
    l.card = QRectF(cx - 150, l.art.bottom() + 0.04 * h, 300, 128);
    l.artRadius = 18;
    l.scale = 1;
  } else {
    const double s = widgetSizeFactor(widgetSize);
    const QPointF c(0.5 * w, widgetPositionFraction(position) * h);
    l.card = QRectF(c.x() - 180, c.y() - 71, 360, 142);
    // Only the art's offset from the card's centre scales here; the art stays 50 square, and the
    // view scales the card and art through their slots.
    const QPointF artCentre = c + s * QPointF(-137, -30);
    l.art = QRectF(artCentre - QPointF(25, 25), QSizeF(50, 50));
    l.artRadius = 10;
    l.scale = s;
  }
  // The lyrics column is computed in both forms; only the full-screen plan shows it.
  l.lyrics = QRectF(inset + 0.5 * avail, 0.29 * h, 0.43 * avail, 0.68 * h);
  return l;
}

double lyricsFontSize(double height, LyricsSize size) {
  // Example: a height of 500 gives 18, raised to 24; 1000 gives 36, then the size factor applies.
  return std::clamp(0.036 * finiteOr(height, 0), 24.0, 46.0) * lyricsSizeFactor(size);
}

QRectF ringFrame(const QRectF& art) {
  const double side = 3.2 * art.width();
  return QRectF(art.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
}

QRectF barsFrame(const QRectF& card) {
  const double w = std::max(0.0, card.width() - 36);
  // The strip is the card's width less 36, 30 high, centred 30 below the card's bottom.
  return QRectF(card.center().x() - w / 2, card.bottom() + 30 - 15, w, 30);
}

QRectF clockFrame(QSizeF size) {
  // Tall enough for the date and the time lines of the clock.
  return QRectF(0, 0.07 * size.height(), size.width(), 0.2 * size.height());
}

QRectF scaledCard(const QRectF& card, double scale) {
  // Example: 360 × 142 at scale 1.25 grows by 45 and 17.75 on each side to 450 × 177.5 about the
  // same centre.
  const double dx = card.width() * (scale - 1) / 2, dy = card.height() * (scale - 1) / 2;
  return card.adjusted(-dx, -dy, dx, dy);
}

RootPlan planScene(Presentation role, const RootInputs& in) {
  RootPlan p;
  const bool isDesktop = role == Presentation::desktop;
  const bool showArt = isDesktop ? in.wpArt : true;
  const bool showClock = isDesktop ? in.wpClock : true;
  const bool showVisualizer = isDesktop ? in.wpVisualizer : true;
  p.lyricsShown = (in.lyricsEnabled || in.demo) && in.showLyrics && (!isDesktop || in.wpLyrics);
  p.visible = in.active && in.presentation == role && (in.hasTrack || in.expanded);
  p.inset = settingsInset(in.expanded, in.showSettings);
  p.layout = layoutScene(in.size, in.expanded, p.lyricsShown, p.inset, in.widgetSize, in.position);
  p.lyricsFont = lyricsFontSize(in.size.height(), in.lyricsSize);
  p.widgetRect = isDesktop ? QRectF() : scaledCard(p.layout.card, p.layout.scale);
  // An invisible plan still carries the layout, inset, font and widget rectangle, with every
  // element off.
  if (!p.visible) return p;

  if (in.expanded) {
    p.ring = in.bars == BarsPlacement::orbel && showVisualizer && in.power == PowerLevel::full;
    p.clock = showClock;
    p.lyrics = p.lyricsShown;
  }
  p.controls = !isDesktop;
  p.controlsOpacity = in.expanded ? (in.uiVisible ? 1 : 0) : 1;
  p.bars = in.expanded && in.bars == BarsPlacement::underControls && showVisualizer && in.power != PowerLevel::minimal;
  p.artwork = showArt;
  p.artworkScale = p.layout.scale * (in.expanded && !in.isPlaying ? 0.9 : 1.0);
  p.bumpAmount = in.expanded ? 0.035 : 0;
  p.topLeft = in.expanded && role == Presentation::lock;
  p.topLeftOpacity = in.uiVisible ? 1 : 0;
  return p;
}

ui::Animation keyedAnimation(const RootInputs& a, const RootInputs& b, const ui::Animation& transaction,
                             const ui::Animation& motion) {
  const bool motionKeyed = a.showLyrics != b.showLyrics || a.position != b.position ||
                           a.widgetSize != b.widgetSize || a.lyricsSize != b.lyricsSize || a.bars != b.bars ||
                           a.wpArt != b.wpArt || a.wpLyrics != b.wpLyrics || a.wpClock != b.wpClock ||
                           a.wpVisualizer != b.wpVisualizer;
  if (motionKeyed) return motion;
  if (a.power != b.power) return ui::Animation::easeInOut(0.6);
  if (a.isPlaying != b.isPlaying) return ui::Animation::spring(0.5, 0.7);
  return transaction;
}

}  // namespace qo
