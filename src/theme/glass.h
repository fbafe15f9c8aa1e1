#pragma once

#include <QColor>
#include <QPainterPath>
#include <QVector>

#include <optional>

#include "state/palette.h"
#include "state/settings.h"
#include "theme/themecolors.h"

class QPainter;

namespace qo {

class Defaults;

// Whose look a glass shape takes.
enum class GlassRole { widget, settings };

// The three settings the glass look follows, read live.
struct GlassSettings {
  AppTheme theme = AppTheme::glass;
  bool themeWidget = false;  // the theme's colours extend to the widget and its buttons
  bool glassOn = true;       // glass material rather than a solid fill

  static GlassSettings read(const Defaults& defaults);
  static GlassSettings current();  // from the process's defaults
  bool operator==(const GlassSettings&) const = default;
};

// The look of one glass or solid shape, as pure values; both the OpenGL scene and the
// painted windows draw from it.
struct AppGlass {
  bool interactive = false;
  bool highlighted = false;
  GlassRole role = GlassRole::widget;
  GlassSettings settings;
  QVector<PaletteColor> palette;

  // The colours in force for this role.
  ThemeColors colors() const;
  // The glass material's tint (a later tint replaces an earlier one); none for plain glass.
  std::optional<QColor> glassTint() const;
  // Glass off: the solid fill and, when highlighted, the fill laid over it.
  QColor solidFill() const;
  std::optional<QColor> solidHighlight() const;

  // The drop shadow every glass or solid shape casts.
  static constexpr double shadowOpacity = 0.22;
  static constexpr double shadowRadius = 16;
  static constexpr double shadowOffsetY = 6;
};

// The rim over the glass: a 2-point stroke with a vertical white gradient and a blurred
// 10-point glow fading out by half height, at 0.7 with the additive blend.
struct GlassRim {
  struct Stop {
    double location, opacity;
  };
  static constexpr Stop strokeStops[] = {{0.0, 0.55}, {0.35, 0.14}, {0.70, 0.06}, {1.0, 0.20}};
  static constexpr double strokeWidth = 2;
  static constexpr double glowWidth = 10;
  static constexpr double glowOpacity = 0.22;
  static constexpr double glowRadius = 5;
  static constexpr double opacity = 0.7;
};

// Paints a glass or solid panel behind a painted window's content: shadow, fill, and for
// glass the tint, highlight and rim. A separate window cannot read what lies behind it,
// so its glass lies on the theme's solid colour instead of a blurred backdrop. A shape
// that fills its whole window leaves the shadow out: nothing of it could show.
void paintAppGlass(QPainter& painter, const QPainterPath& shape, const AppGlass& glass, bool castShadow = true);
void paintGlassRim(QPainter& painter, const QPainterPath& shape);

}  // namespace qo
