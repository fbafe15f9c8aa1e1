#pragma once

#include <QColor>
#include <QVector>

#include <optional>

#include "state/palette.h"
#include "state/settings.h"

namespace qo {

// The colours and style flags of a theme. Views receive one from their container;
// a view outside any container sees the glass set.
struct ThemeColors {
  std::optional<QColor> wash;
  std::optional<QColor> sidebar;
  QColor card;
  QColor accent;
  QColor onAccent;
  QColor muted;
  bool serif = false;
  bool tiles = false;
  std::optional<QColor> cardBorder;
  std::optional<QColor> glassTint;
  QColor solid;

  // The fixed set of the glass theme, computed once.
  static const ThemeColors& glass();
  // The set of `theme` for an album palette; only the palette's first colour counts.
  static ThemeColors make(AppTheme theme, const QVector<PaletteColor>& palette);

  // Colours compare after conversion to RGB, so the colour model a colour was made in does not matter.
  bool operator==(const ThemeColors& other) const;
};

// The icon colour of a settings page.
QColor pageTint(SettingsPage page);

}  // namespace qo
