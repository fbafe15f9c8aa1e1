/*
 * Builds the colour sets the views draw with. The glass theme has one fixed set, made once. Every
 * other theme derives its set from the first palette colour: each role keeps that colour's hue,
 * caps or clamps its saturation, and gets a fixed brightness and opacity. Sets compare channel by
 * channel in RGB. Each settings page also gets a fixed icon colour.
 */
#include "theme/themecolors.h"

#include <algorithm>
#include <cmath>

namespace qo {
namespace {

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity)); }

// NaN or infinity becomes 0 and anything else is clamped to [0, 1], so a bad palette entry gives
// hue 0 rather than an invalid colour.
double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

QColor hsb(double h, double s, double b, double opacity) {
  h = unit(h), s = unit(s), b = unit(b);
  // The result is converted to an RGB colour, so every stored colour uses the same spec as the
  // glass set.
  return QColor::fromHsvF(static_cast<float>(h), static_cast<float>(s), static_cast<float>(b), static_cast<float>(opacity))
      .toRgb();
}

bool same(const QColor& a, const QColor& b) { return a.toRgb() == b.toRgb(); }

// Two empty values are equal; an empty value never equals a set one.
bool same(const std::optional<QColor>& a, const std::optional<QColor>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same(*a, *b);
}

}  // namespace

const ThemeColors& ThemeColors::glass() {
  // The lambda runs only on the first call; every caller then gets a reference to the same set for
  // the life of the program.
  static const ThemeColors set = [] {
    ThemeColors c;
    c.card = white(0.06);
    c.accent = white(0.24);
    c.onAccent = white(1);
    c.muted = white(0.55);
    c.solid = QColor::fromRgbF(0.13f, 0.13f, 0.13f, 1);
    return c;
  }();
  return set;
}

ThemeColors ThemeColors::make(AppTheme theme, const QVector<PaletteColor>& palette) {
  // Glass ignores the palette, and its wash, sidebar and glassTint stay empty.
  if (theme == AppTheme::glass) return glass();
  // With an empty palette this fallback colour is used.
  PaletteColor base{0.99, 0.85, 0.75};
  if (!palette.isEmpty()) base = palette.first();
  const double h = base.h, s = base.s, b = base.b;
  ThemeColors c;
  // Example with the fallback base (h 0.99, s 0.85, b 0.75): wash gets saturation min(0.85, 0.60)
  // = 0.60, brightness 0.24 and alpha 0.72, while accent gets saturation clamp(0.85, 0.35, 0.70) =
  // 0.70 and brightness max(0.75, 0.85) = 0.85.
  c.wash = hsb(h, std::min(s, 0.60), 0.24, 0.72);
  c.sidebar = hsb(h, std::min(s, 0.60), 0.16, 0.55);
  c.card = hsb(h, std::min(s, 0.50), 0.38, 0.45);
  c.accent = hsb(h, std::clamp(s, 0.35, 0.70), std::max(b, 0.85), 1);
  c.onAccent = hsb(h, 0.80, 0.18, 1);
  c.muted = hsb(h, 0.15, 0.85, 0.75);
  c.glassTint = hsb(h, std::min(s, 0.70), 0.45, 0.55);
  c.solid = hsb(h, std::min(s, 0.55), 0.20, 1);
  return c;
}

// The flags are compared directly, and every colour goes through same(), so an HSV-made colour
// equals an RGB-made colour with the same channels.
bool ThemeColors::operator==(const ThemeColors& o) const {
  return same(wash, o.wash) && same(sidebar, o.sidebar) && same(card, o.card) && same(accent, o.accent) &&
         same(onAccent, o.onAccent) && same(muted, o.muted) && serif == o.serif && tiles == o.tiles &&
         same(cardBorder, o.cardBorder) && same(glassTint, o.glassTint) && same(solid, o.solid);
}

QColor pageTint(SettingsPage page) {
  switch (page) {
    case SettingsPage::general: return QColor::fromRgbF(0.498f, 0.467f, 0.867f);
    case SettingsPage::customise: return QColor::fromRgbF(0.831f, 0.325f, 0.494f);
    case SettingsPage::appearance: return QColor::fromRgbF(0.847f, 0.353f, 0.188f);
    case SettingsPage::visualizer: return QColor::fromRgbF(0.114f, 0.620f, 0.459f);
    case SettingsPage::lyrics: return QColor::fromRgbF(0.216f, 0.541f, 0.867f);
    case SettingsPage::lockScreen: return QColor::fromRgbF(0.937f, 0.624f, 0.153f);
    case SettingsPage::wallpaper: return QColor::fromRgbF(0.365f, 0.792f, 0.647f);
    case SettingsPage::power: return QColor::fromRgbF(0.388f, 0.600f, 0.133f);
    case SettingsPage::permissions: return QColor::fromRgbF(0.533f, 0.529f, 0.502f);
    case SettingsPage::about: return QColor::fromRgbF(0.345f, 0.396f, 0.949f);
  }
  // Reached only for a value outside the listed pages; it gives mid grey.
  return QColor::fromRgbF(0.5f, 0.5f, 0.5f);
}

}  // namespace qo
