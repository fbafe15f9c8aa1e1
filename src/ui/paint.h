#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;
class QFontMetricsF;

// Drawing helpers shared by every painted view and by the scene's text textures.
// Lengths are device-independent pixels: logical units that the screen's device pixel
// ratio scales to physical ones.
namespace qo::ui {

// A shadow or blur "radius" r is drawn as a Gaussian with standard deviation r / 2,
// everywhere in the application (QPainter windows and the OpenGL scene alike).
constexpr double blurSigma(double radius) { return radius > 0 ? radius / 2 : 0; }
// How far a blur of standard deviation sigma visibly reaches beyond its shape.
constexpr double blurReach(double sigma) { return 3 * sigma; }

// A rounded rectangle; circular arcs stand in for continuous corners. The radius is
// limited to half the shorter side.
QPainterPath roundedRect(const QRectF& rect, double radius);
QPainterPath circle(const QRectF& rect);

// The system font (Inter) at a device-independent pixel size.
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal);

// Text with monospaced digits: every digit takes a cell as wide as the widest digit, so
// changing numbers do not shift their neighbours. `origin` is the left end of the baseline.
double monospacedDigitsWidth(const QString& text, const QFontMetricsF& metrics);
void drawMonospacedDigits(QPainter& painter, QPointF origin, const QString& text);

// Blurs an 8-bit alpha image in place with the Gaussian of `sigma` (three box passes,
// edges read as transparent). Anything else is converted to Alpha8 first.
void blurAlpha(QImage& image, double sigma);

// The blurred shadow of `shape` in `color`, for a shadow radius; drawn at
// `origin` (device-independent) it lies under the shape moved by the shadow's offset.
// The image carries the device pixel ratio it was made for.
struct Shadow {
  QImage image;
  QPointF origin;
};
Shadow makeShadow(const QPainterPath& shape, const QColor& color, double radius, QPointF offset, double dpr);
void drawShadow(QPainter& painter, const Shadow& shadow);
// Makes and draws at once (for views that paint rarely).
void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius, QPointF offset);

// Text from outside elided to a width, as plain characters (never markup); the
// layout direction follows the text.
QString elide(const QString& text, const QFont& font, double width);

// The indeterminate progress indicator: eight spokes around `centre`, the brightest one
// stepping round once a second; `time` is any clock in seconds.
void drawActivityIndicator(QPainter& painter, QPointF centre, double diameter, double time, const QColor& color);

}  // namespace qo::ui
