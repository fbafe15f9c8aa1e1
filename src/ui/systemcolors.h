#pragma once

#include <QColor>

// The standard colours of the dark colour scheme, for windows that use only standard
// colours (the timing window, the thank-you card).
namespace qo::ui::SystemColor {

inline QColor red() { return QColor(255, 69, 58); }
inline QColor orange() { return QColor(255, 159, 10); }
inline QColor yellow() { return QColor(255, 214, 10); }
inline QColor green() { return QColor(48, 209, 88); }
inline QColor mint() { return QColor(99, 230, 226); }
inline QColor cyan() { return QColor(100, 210, 255); }
inline QColor blue() { return QColor(10, 132, 255); }
inline QColor purple() { return QColor(191, 90, 242); }
inline QColor pink() { return QColor(255, 55, 95); }
// The accent of prominent buttons and its text.
inline QColor accent() { return blue(); }
// Gray of a default (bordered) button.
inline QColor controlFill() { return QColor::fromRgbF(1, 1, 1, 0.2f); }

// `c` at an opacity.
inline QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

}  // namespace qo::ui::SystemColor
