#pragma once

#include <QColor>
#include <QString>

#include <memory>
#include <optional>

#include "platform/iconappearance.h"

namespace qo {

class Defaults;

// While the wallpaper shows, tints the system's tinted icons with the album colour and
// puts the user's own tint back afterwards. It saves the user's tint before its first
// change, writes only while the tint is still the one it wrote, and gives up (turning
// "iconTint" off) once the user has changed it. Linux has no icon appearance: there it
// reports itself unsupported once and does nothing. Main thread.
class IconTinter {
 public:
  IconTinter(std::shared_ptr<IconAppearance> appearance, std::shared_ptr<Defaults> defaults);
  static IconTinter& shared();

  void apply(const QColor& color);
  void restore();

  // Whether the appearance offers everything needed; decided and logged once.
  bool supported();
  bool active() const { return active_; }
  const std::optional<QColor>& lastColor() const { return lastColor_; }

  // A configuration colour as "r,g,b,a" with three decimals; empty when there is none.
  static QString describeColor(const std::optional<QColor>& color);

 private:
  using Configuration = IconAppearance::Configuration;
  std::unique_ptr<Configuration> currentConfiguration();
  bool isTintedAppearance() const;
  bool isStillOurs(const Configuration& config) const;
  void saveUserTint(const Configuration& config);
  void write(Configuration& config, qint64 name, const std::optional<QColor>& color);
  void clearSaved();
  QString describe(const Configuration& config) const;

  std::shared_ptr<IconAppearance> appearance_;
  std::shared_ptr<Defaults> defaults_;
  bool active_ = false;
  std::optional<QColor> lastColor_;
  std::optional<bool> supported_;
  bool busy_ = false;
};

}  // namespace qo
