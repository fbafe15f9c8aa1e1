#pragma once

#include <QVector>

namespace qo {

// One album colour: hue, saturation and brightness, each 0 to 1. Compared exactly.
struct PaletteColor {
  double h = 0, s = 0, b = 0;
  bool operator==(const PaletteColor&) const = default;
};

// The four built-in colours shown until a cover's palette arrives.
const QVector<PaletteColor>& defaultPalette();

}  // namespace qo
