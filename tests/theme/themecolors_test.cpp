/*
 * Pins the colour sets ThemeColors builds for each AppTheme, and the fixed tint of each settings
 * page. The glass theme gives one constant set whatever the palette. In album glow every colour
 * follows the hue, saturation and brightness of the palette's first entry, and the table lists the
 * expected values per field. expectHsba compares in HSV with tolerances sized for 8-bit storage. A
 * separate test feeds NaN and infinity and expects valid colours back.
 */
#include <gtest/gtest.h>

#include "theme/themecolors.h"

namespace qo {
namespace {

// Hue, saturation, brightness and alpha, each in 0..1, the form the expected values are written
// in.
struct Hsba {
  double h, s, b, a;
};

Hsba hsba(const QColor& c) {
  const QColor v = c.toHsv();
  // QColor reports hue as -1 for achromatic colours. Mapping that to 0 keeps greys comparable.
  return {v.hueF() < 0 ? 0 : v.hueF(), v.hsvSaturationF(), v.valueF(), v.alphaF()};
}

void expectHsba(const QColor& c, Hsba want, const char* what) {
  const Hsba got = hsba(c);
  // Colours travel through 8-bit channels; allow one step.
  constexpr double tol = 1.5 / 255.0;
  // Hue is checked only when the wanted colour has saturation, since at zero saturation every hue
  // gives the same grey.
  if (want.s > 0) {
    EXPECT_NEAR(got.h, want.h, 0.01) << what;
  }
  // Hue and saturation allow 0.01. Brightness and alpha allow only tol.
  EXPECT_NEAR(got.s, want.s, 0.01) << what;
  EXPECT_NEAR(got.b, want.b, tol) << what;
  EXPECT_NEAR(got.a, want.a, tol) << what;
}

TEST(ThemeColors, GlassSetIsFixedAndIgnoresThePalette) {
  const ThemeColors& g = ThemeColors::glass();
  // Every optional field is empty in the glass set, so that theme has no wash, sidebar, card
  // border or tint.
  EXPECT_FALSE(g.wash);
  EXPECT_FALSE(g.sidebar);
  EXPECT_FALSE(g.cardBorder);
  EXPECT_FALSE(g.glassTint);
  EXPECT_FALSE(g.serif);
  EXPECT_FALSE(g.tiles);
  EXPECT_EQ(g.card.toRgb(), QColor::fromRgbF(1, 1, 1, 0.06f).toRgb());
  EXPECT_EQ(g.accent.toRgb(), QColor::fromRgbF(1, 1, 1, 0.24f).toRgb());
  EXPECT_EQ(g.onAccent.toRgb(), QColor::fromRgbF(1, 1, 1, 1).toRgb());
  EXPECT_EQ(g.muted.toRgb(), QColor::fromRgbF(1, 1, 1, 0.55f).toRgb());
  EXPECT_EQ(g.solid.toRgb(), QColor::fromRgbF(0.13f, 0.13f, 0.13f, 1).toRgb());
  // Any palette, saturated or empty, gives back the same glass set.
  EXPECT_EQ(ThemeColors::make(AppTheme::glass, {{0.3, 0.9, 0.3}}), g);
  EXPECT_EQ(ThemeColors::make(AppTheme::glass, {}), g);
}

TEST(ThemeColors, AlbumGlowFollowsTheFirstColourOnly) {
  struct Case {
    const char* name;
    QVector<PaletteColor> palette;
    double h;
    double accentS, accentB, washS, cardS, solidS, tintS;
  };
  // Each row gives the hue and the per-field saturations album glow should produce. The empty
  // palette and defaultPalette expect the same colours. The grey input has saturation 0, so every
  // field is grey except accent at 0.35. Saturated dark (s 0.9) shows the per-field ceilings:
  // 0.70, 0.60, 0.50, 0.55 and 0.70. Bright has s 0.5, stays under those ceilings, and its accent
  // takes the input brightness 0.95 instead of 0.85.
  const Case cases[] = {
      {"empty palette", {}, 0.99, 0.70, 0.85, 0.60, 0.50, 0.55, 0.70},
      {"default palette", defaultPalette(), 0.99, 0.70, 0.85, 0.60, 0.50, 0.55, 0.70},
      {"grey", {{0.5, 0.0, 0.6}}, 0.5, 0.35, 0.85, 0.0, 0.0, 0.0, 0.0},
      {"saturated dark", {{0.6, 0.9, 0.3}}, 0.6, 0.70, 0.85, 0.60, 0.50, 0.55, 0.70},
      {"bright", {{0.2, 0.5, 0.95}}, 0.2, 0.50, 0.95, 0.50, 0.50, 0.50, 0.50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ThemeColors t = ThemeColors::make(AppTheme::albumGlow, c.palette);
    // ASSERT, because the dereferences below need these optionals filled.
    ASSERT_TRUE(t.wash && t.sidebar && t.glassTint);
    EXPECT_FALSE(t.cardBorder);
    EXPECT_FALSE(t.serif);
    EXPECT_FALSE(t.tiles);
    // Brightness and alpha are fixed per field. Only hue and saturation change with the palette.
    expectHsba(*t.wash, {c.h, c.washS, 0.24, 0.72}, "wash");
    expectHsba(*t.sidebar, {c.h, c.washS, 0.16, 0.55}, "sidebar");
    expectHsba(t.card, {c.h, c.cardS, 0.38, 0.45}, "card");
    expectHsba(t.accent, {c.h, c.accentS, c.accentB, 1}, "accent");
    expectHsba(t.onAccent, {c.h, 0.80, 0.18, 1}, "onAccent");
    expectHsba(t.muted, {c.h, 0.15, 0.85, 0.75}, "muted");
    expectHsba(*t.glassTint, {c.h, c.tintS, 0.45, 0.55}, "glassTint");
    expectHsba(t.solid, {c.h, c.solidS, 0.20, 1}, "solid");
  }
  // a and b differ only in the order of their second and third colours, so equality shows those
  // entries don't change the set.
  const ThemeColors a = ThemeColors::make(AppTheme::albumGlow, {{0.1, 0.5, 0.5}, {0.2, 0.2, 0.2}, {0.3, 0.3, 0.3}});
  const ThemeColors b = ThemeColors::make(AppTheme::albumGlow, {{0.1, 0.5, 0.5}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}});
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == ThemeColors::glass());
}

TEST(ThemeColors, NonFiniteColoursGiveValidColours) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN hue and saturation with infinite brightness must still give colours that Qt treats as
  // valid.
  const ThemeColors t = ThemeColors::make(AppTheme::albumGlow, {{nan, nan, std::numeric_limits<double>::infinity()}});
  EXPECT_TRUE(t.accent.isValid());
  EXPECT_TRUE(t.wash->isValid());
  EXPECT_TRUE(t.solid.isValid());
}

TEST(ThemeColors, PageTints) {
  struct Case {
    SettingsPage page;
    double r, g, b;
  };
  // Fixed RGB per settings page, compared within 0.003, which is under one 8-bit step. Alpha must
  // be fully opaque.
  const Case cases[] = {
      {SettingsPage::general, 0.498, 0.467, 0.867},    {SettingsPage::customise, 0.831, 0.325, 0.494},
      {SettingsPage::appearance, 0.847, 0.353, 0.188}, {SettingsPage::visualizer, 0.114, 0.620, 0.459},
      {SettingsPage::lyrics, 0.216, 0.541, 0.867},     {SettingsPage::lockScreen, 0.937, 0.624, 0.153},
      {SettingsPage::wallpaper, 0.365, 0.792, 0.647},  {SettingsPage::power, 0.388, 0.600, 0.133},
      {SettingsPage::permissions, 0.533, 0.529, 0.502}, {SettingsPage::about, 0.345, 0.396, 0.949},
  };
  for (const Case& c : cases) {
    const QColor t = pageTint(c.page).toRgb();
    EXPECT_NEAR(t.redF(), c.r, 0.003);
    EXPECT_NEAR(t.greenF(), c.g, 0.003);
    EXPECT_NEAR(t.blueF(), c.b, 0.003);
    EXPECT_EQ(t.alpha(), 255);
  }
}

}  // namespace
}  // namespace qo
