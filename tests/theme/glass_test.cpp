/*
 * Checks how an AppGlass picks its tint, its solid fill and its solid highlight, and how
 * paintAppGlass draws a panel onto an image. Every glass comes from glassOf with the same palette,
 * so only role, theme, the widget-colours flag, highlight and the glass switch vary between cases.
 * Expected album colours come from ThemeColors::make on that palette, so the tests fix which
 * colour and alpha are chosen, not the derived values themselves. The paint test draws onto white
 * and reads single pixels to tell fill, rim and shadow apart.
 */
#include <QPainter>

#include <gtest/gtest.h>

#include "theme/glass.h"
#include "ui/paint.h"

namespace qo {
namespace {

// Palette for every glass here. In album glow only its first entry shapes the colours, as the
// themecolors tests show by swapping later entries.
const QVector<PaletteColor> kAlbum{{0.6, 0.8, 0.7}, {0.1, 0.1, 0.1}, {0.2, 0.2, 0.2}, {0.3, 0.3, 0.3}};

// glassOn defaults to true, so callers pass it only to get the solid panel. The settings fields
// are filled in order: theme, widget-colours flag, glass switch.
AppGlass glassOf(GlassRole role, AppTheme theme, bool themeWidget, bool highlighted, bool glassOn = true) {
  AppGlass g;
  g.role = role;
  g.highlighted = highlighted;
  g.settings = {theme, themeWidget, glassOn};
  g.palette = kAlbum;
  return g;
}

// Converts to RGB so colours built in HSV and in RGB compare equal. An empty optional becomes an
// invalid QColor.
QColor rgb(const std::optional<QColor>& c) { return c ? c->toRgb() : QColor(); }

TEST(AppGlass, TintsByRoleThemeAndHighlight) {
  const ThemeColors album = ThemeColors::make(AppTheme::albumGlow, kAlbum);
  // A highlighted album widget should use the theme accent at 55% alpha. The colour goes to RGB
  // before the alpha changes, so it is in the same spec as the value it is compared with.
  QColor accent55 = album.accent.toRgb();
  accent55.setAlphaF(0.55f);
  // Highlight for the glass theme, and for the settings role in either theme: white at 20%.
  const QColor white20 = QColor::fromRgbF(1, 1, 1, 0.2f).toRgb();
  struct Case {
    const char* name;
    GlassRole role;
    AppTheme theme;
    bool themeWidget, highlighted;
    std::optional<QColor> tint;
  };
  // An empty tint means the panel gets no tint at all. The rows step through role, theme,
  // widget-colours flag and highlight one at a time.
  const Case cases[] = {
      {"album glow, widget colours off: neutral widget", GlassRole::widget, AppTheme::albumGlow, false, false, {}},
      {"album glow, widget colours on: album tint", GlassRole::widget, AppTheme::albumGlow, true, false,
       album.glassTint},
      {"album glow, widget colours on, highlighted: accent", GlassRole::widget, AppTheme::albumGlow, true, true,
       accent55},
      {"glass theme, highlighted widget: white", GlassRole::widget, AppTheme::glass, true, true, white20},
      {"glass theme, highlighted settings: white", GlassRole::settings, AppTheme::glass, false, true, white20},
      {"settings role never tinted", GlassRole::settings, AppTheme::albumGlow, true, false, {}},
      {"settings role highlighted: white", GlassRole::settings, AppTheme::albumGlow, false, true, white20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tint = glassOf(c.role, c.theme, c.themeWidget, c.highlighted).glassTint();
    // Presence is checked first, so a missing tint fails here instead of as two invalid colours
    // that compare equal.
    EXPECT_EQ(tint.has_value(), c.tint.has_value());
    if (tint && c.tint) {
      EXPECT_EQ(rgb(tint), rgb(c.tint));
    }
  }
  // The settings panel follows the theme whatever the widget-colours setting says.
  EXPECT_EQ(glassOf(GlassRole::settings, AppTheme::albumGlow, false, false).colors(), album);
  // With widget colours off, a widget falls back to the fixed glass set even in album glow.
  EXPECT_EQ(glassOf(GlassRole::widget, AppTheme::albumGlow, false, false).colors(), ThemeColors::glass());
}

TEST(AppGlass, SolidPanelColours) {
  // With glass off, the widget fills with the theme's solid colour. For the glass theme that is
  // the same dark grey the themecolors tests pin.
  EXPECT_EQ(glassOf(GlassRole::widget, AppTheme::glass, false, false, false).solidFill(),
            QColor::fromRgbF(0.13f, 0.13f, 0.13f).toRgb());
  // Not highlighted, so the optional is empty.
  EXPECT_FALSE(glassOf(GlassRole::widget, AppTheme::glass, false, false, false).solidHighlight());
  // A highlighted solid panel in the glass theme uses white at 18%.
  EXPECT_EQ(rgb(glassOf(GlassRole::widget, AppTheme::glass, false, true, false).solidHighlight()),
            QColor::fromRgbF(1, 1, 1, 0.18f).toRgb());
  QColor accent45 = ThemeColors::make(AppTheme::albumGlow, kAlbum).accent.toRgb();
  accent45.setAlphaF(0.45f);
  // In album glow with widget colours on, the solid highlight is the accent at 45%.
  EXPECT_EQ(rgb(glassOf(GlassRole::widget, AppTheme::albumGlow, true, true, false).solidHighlight()), accent45);
}

TEST(AppGlass, PaintedSolidPanelHasTheSolidColourAndAShadowButNoRim) {
  // White background, so any darkening from the shadow shows as a drop in the red channel.
  QImage img(200, 160, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  QPainter p(&img);
  paintAppGlass(p, ui::roundedRect(QRectF(40, 30, 120, 80), 20), glassOf(GlassRole::widget, AppTheme::glass, false, false, false));
  p.end();
  // Centre of the 120 by 80 panel at (40,30). Reading the exact solid colour here means the fill
  // is opaque.
  EXPECT_EQ(img.pixel(100, 70), QColor::fromRgbF(0.13f, 0.13f, 0.13f).rgb());
  // Top edge just inside: no rim brightening on a solid panel.
  EXPECT_EQ(img.pixel(100, 32), QColor::fromRgbF(0.13f, 0.13f, 0.13f).rgb());
  // The shadow darkens the white below the panel more than above it (offset 6 down).
  EXPECT_LT(qRed(img.pixel(100, 116)), qRed(img.pixel(100, 24)));
  // White reads 255. Below 250 means the shadow is visible, not just rounding.
  EXPECT_LT(qRed(img.pixel(100, 116)), 250);

  QImage glass(200, 160, QImage::Format_ARGB32_Premultiplied);
  glass.fill(Qt::white);
  QPainter g(&glass);
  // Same panel with glass on. Row 31 is one pixel inside the top edge, and the rim there must be
  // more than 20 red levels above the centre.
  paintAppGlass(g, ui::roundedRect(QRectF(40, 30, 120, 80), 20), glassOf(GlassRole::widget, AppTheme::glass, false, false, true));
  g.end();
  // With glass on the rim brightens the top edge over the fill.
  EXPECT_GT(qRed(glass.pixel(100, 31)), qRed(glass.pixel(100, 70)) + 20);
}

}  // namespace
}  // namespace qo
