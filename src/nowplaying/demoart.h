#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

namespace qo::DemoArt {

// Side of the cover canvas in points.
inline constexpr int canvasSide = 600;

// Paints cover style 0 to 5. The painter's user space must be the canvas with its
// origin at the bottom left and y growing upwards; `rect` is the canvas rectangle
// (only the backgrounds use it). Answers false, painting nothing, for another style.
bool draw(QPainter& painter, int style, const QRectF& rect);

// The cover of `style` as a 600 × 600 image (Qt's top-down rows).
QImage image(int style);

}  // namespace qo::DemoArt
