#pragma once

#include <QColor>
#include <QString>

#include <memory>
#include <optional>

namespace qo {

// The system's icon appearance: an icon style whose tint colour the user picks.
// Main thread.
class IconAppearance {
 public:
  // One snapshot of the appearance settings, read and written as a whole.
  class Configuration {
   public:
    virtual ~Configuration() = default;
    // Whether the configuration offers an operation, by its name: "iconTintColorName",
    // "setIconTintColorName:", "otherIconTintColor", "setOtherIconTintColor:", "save".
    virtual bool responds(const QString& operation) const = 0;
    // The tint's colour name number (10: a custom colour); none when unreadable.
    virtual std::optional<qint64> tintColorName() const = 0;
    virtual void setTintColorName(qint64 name) = 0;
    // The custom tint colour; none when there is none.
    virtual std::optional<QColor> otherTintColor() const = 0;
    virtual void setOtherTintColor(const std::optional<QColor>& color) = 0;
    // Commits what was set.
    virtual void save() = 0;
  };

  virtual ~IconAppearance() = default;
  // Whether the system has an icon appearance configuration at all.
  virtual bool available() const = 0;
  // The current configuration; null when the system gives none.
  virtual std::unique_ptr<Configuration> fetchCurrent() = 0;
  // The icon style the user chose; none when unset. The tinted styles begin with "Tinted".
  virtual std::optional<QString> appearanceTheme() const = 0;
};

}  // namespace qo
