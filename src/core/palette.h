#pragma once

#include <QVector>

namespace qo {

// Hue, saturation and brightness, each 0 to 1.
struct PaletteColor {
  double h = 0, s = 0, b = 0;
  bool operator==(const PaletteColor&) const = default;
};

// The four colours shown until a cover's palette arrives.
const QVector<PaletteColor>& defaultPalette();

}  // namespace qo
