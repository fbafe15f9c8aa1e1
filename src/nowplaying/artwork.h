#pragma once

#include <QByteArray>
#include <QImage>
#include <QVector>

#include "platform/musicscripts.h"
#include "state/palette.h"

namespace qo::artwork {

// Largest cover download or cover file we accept, in bytes.
inline constexpr qint64 maxCoverBytes = musicscripts::maxCoverBytes;
// Largest cover side we decode, in pixels; anything bigger counts as no image.
inline constexpr int maxCoverSide = 5000;

// Decodes cover bytes; a null image when they are no image or too large.
QImage decodeCover(const QByteArray& bytes);

// Small blurred and saturated copy: 180 pixels wide, aspect kept, Gaussian of sigma
// 16 with clamped edges, saturation 1.6 and brightness -0.04. Null when `image` is,
// and when the copy would be more than four times taller than wide. Costs a few
// milliseconds and megabytes whatever the image's size.
QImage makeBlurred(const QImage& image);

// Four album colours from a 16 x 16 sample; the default palette for a null image.
QVector<PaletteColor> extractPalette(const QImage& image);

// Hue, saturation and brightness of an RGB colour given in 0 ... 1.
PaletteColor hsb(double r, double g, double b);

}  // namespace qo::artwork
