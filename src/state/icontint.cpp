/*
 * Tints the system icons with a given colour and later puts the user's tint back. apply saves the
 * user's tint name and colour in defaults before its first write, then writes the colour under
 * kCustomColorName. restore writes the saved values back and deletes them. Both first ask
 * isStillOurs whether the configuration still holds the last colour written; when the user has
 * changed it, apply drops the saved values and turns the iconTint setting off. Support is probed
 * once and cached, and busy_ turns away calls made while a write is under way.
 */
#include "state/icontint.h"

#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "base/numbers.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "state/settings.h"

namespace qo {

namespace {

// The tint name this class writes; a configuration holding any other name counts as not ours.
constexpr qint64 kCustomColorName = 10;

// The sRGB components (red, green, blue, alpha); empty when the colour has none.
QList<double> components(const std::optional<QColor>& color) {
  // An absent or invalid colour gives an empty list, which callers read as "no colour".
  if (!color || !color->isValid()) return {};
  const QColor c = color->toRgb();
  return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

}  // namespace

IconTinter::IconTinter(std::shared_ptr<IconAppearance> appearance, std::shared_ptr<Defaults> defaults)
    : appearance_(std::move(appearance)), defaults_(std::move(defaults)) {}

IconTinter& IconTinter::shared() {
  static IconTinter* tinter =
      new IconTinter(Platform::current().iconAppearance, Platform::current().defaults);
  return *tinter;
}

bool IconTinter::supported() {
  // The answer is cached after the first call, whether support was found or not, so each log line
  // appears once.
  if (supported_) return *supported_;
  std::unique_ptr<Configuration> config =
      appearance_ && appearance_->available() ? appearance_->fetchCurrent() : nullptr;
  if (!config) {
    systemLog(QStringLiteral("icon tint unavailable on this macOS"));
    supported_ = false;
    return false;
  }
  QStringList missing;
  // Probes every operation the tinter later calls; each missing one is quoted in the log.
  for (const char* op :
       {"iconTintColorName", "setIconTintColorName:", "otherIconTintColor", "setOtherIconTintColor:", "save"}) {
    if (!config->responds(QString::fromLatin1(op))) missing << QLatin1Char('"') + QString::fromLatin1(op) + QLatin1Char('"');
  }
  if (!missing.isEmpty())
    systemLog(QStringLiteral("icon tint unavailable on this macOS (missing [") + missing.join(QStringLiteral(", ")) +
              QStringLiteral("])"));
  supported_ = missing.isEmpty();
  return *supported_;
}

std::unique_ptr<IconTinter::Configuration> IconTinter::currentConfiguration() {
  // Each call fetches a fresh configuration; only the support answer is cached.
  if (!supported()) return nullptr;
  return appearance_->fetchCurrent();
}

bool IconTinter::isTintedAppearance() const {
  const std::optional<QString> theme = appearance_ ? appearance_->appearanceTheme() : std::nullopt;
  // Only a theme whose name begins with "Tinted" counts; no theme counts as not tinted.
  return theme && theme->startsWith(QLatin1String("Tinted"));
}

bool IconTinter::isStillOurs(const Configuration& config) const {
  // Rules in order: a foreign tint name is not ours, no recorded colour means any custom tint is
  // ours, and a custom tint with no colour is not ours.
  if (config.tintColorName() != kCustomColorName) return false;
  if (!lastColor_) return true;
  const std::optional<QColor> current = config.otherTintColor();
  if (!current) return false;
  const QList<double> a = components(current), b = components(lastColor_);
  // A colour that cannot be read on either side cannot be compared, so it is counted as ours.
  if (a.isEmpty() || b.isEmpty() || a.size() != b.size()) return true;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (!(std::fabs(a[i] - b[i]) < 0.03)) return false;
  return true;
}

void IconTinter::clearSaved() {
  active_ = false;
  lastColor_.reset();
  defaults_->remove(keys::iconTintSavedName);
  defaults_->remove(keys::iconTintSavedColor);
}

void IconTinter::saveUserTint(const Configuration& config) {
  // Captures only once: while a saved name exists, a later call cannot overwrite the first capture
  // with a tint this class wrote.
  if (defaults_->contains(keys::iconTintSavedName)) return;
  // A configuration without a tint name is saved as 0.
  defaults_->set(keys::iconTintSavedName, config.tintColorName().value_or(0));
  const QList<double> parts = components(config.otherTintColor());
  // Without a colour, any older saved colour is removed so restore cannot pair it with this name.
  if (parts.isEmpty()) {
    defaults_->remove(keys::iconTintSavedColor);
    return;
  }
  QVariantList list;
  for (double v : parts) list << v;
  defaults_->set(keys::iconTintSavedColor, list);
}

void IconTinter::write(Configuration& config, qint64 name, const std::optional<QColor>& color) {
  config.setTintColorName(name);
  config.setOtherTintColor(color);
  // Both fields are set before a single save.
  config.save();
}

QString IconTinter::describeColor(const std::optional<QColor>& color) {
  QStringList parts;
  // Each component gets three decimals, e.g. opaque orange gives "1.000,0.500,0.000,1.000".
  for (double v : components(color)) parts << QString::fromStdString(num::formatFixed(v, 3));
  return parts.join(QLatin1Char(','));
}

QString IconTinter::describe(const Configuration& config) const {
  const std::optional<QColor> color = config.otherTintColor();
  // A missing tint name shows as -1.
  return QStringLiteral("tint ") + QString::number(config.tintColorName().value_or(-1)) + QStringLiteral(" colour ") +
         (color ? describeColor(color) : QStringLiteral("none"));
}

void IconTinter::apply(const QColor& input) {
  if (busy_) return;
  // Does nothing unless the iconTint setting is on and the system theme is a tinted one.
  if (!defaults_->boolValue(keys::iconTint) || !isTintedAppearance()) return;
  std::unique_ptr<Configuration> config = currentConfiguration();
  if (!config) return;
  // A valid colour is converted to RGB so the equality test against lastColor_ compares the same
  // colour spec.
  const QColor color = input.isValid() ? input.toRgb() : input;
  // Same colour as the last write: nothing to write.
  if (lastColor_ && *lastColor_ == color) return;
  busy_ = true;
  if (active_) {
    // The user changed the tint since the last write: keep theirs, drop the saved one, and switch
    // the setting off so later calls stop at the setting check.
    if (!isStillOurs(*config)) {
      systemLog(QStringLiteral("icon tint changed by you (") + describe(*config) + QStringLiteral(" vs our ") +
                (lastColor_ ? describeColor(lastColor_) : QStringLiteral("none")) +
                QStringLiteral("); keeping it and turning our icon tint off"));
      clearSaved();
      defaults_->set(keys::iconTint, false);
      busy_ = false;
      return;
    }
  } else {
    // A saved tint whose configuration is no longer ours is stale; clearing it lets saveUserTint
    // capture the user's present tint instead.
    if (defaults_->contains(keys::iconTintSavedName) && !isStillOurs(*config)) clearSaved();
    saveUserTint(*config);
    active_ = true;
  }
  // Recorded before the write so the next isStillOurs compares against this colour.
  lastColor_ = color;
  write(*config, kCustomColorName, color);
  busy_ = false;
}

void IconTinter::restore() {
  if (busy_) return;
  // Nothing to put back when no tint is active and none is saved.
  if (!active_ && !defaults_->contains(keys::iconTintSavedName)) return;
  std::unique_ptr<Configuration> config = currentConfiguration();
  if (!config) return;
  busy_ = true;
  // Only while the configuration still holds our tint is the saved one written back; otherwise the
  // user's newer choice stays and the saved values are dropped.
  if (isStillOurs(*config)) {
    active_ = false;
    lastColor_.reset();
    const qint64 name = defaults_->integerValue(keys::iconTintSavedName);
    const QVariantList saved = defaults_->listValue(keys::iconTintSavedColor);
    std::optional<QColor> color;
    // Any other length, a non-numeric element or a non-finite value leaves color empty, so the
    // saved name is written without a colour.
    if (saved.size() == 4) {
      bool ok = true;
      double c[4];
      for (int i = 0; i < 4; ++i) {
        const QVariant& v = saved[i];
        ok = ok && (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int ||
                    v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Float);
        c[i] = v.toDouble();
        ok = ok && std::isfinite(c[i]);
      }
      // Each component is clamped to 0..1; a stored 1.2 becomes 1.0.
      if (ok) color = QColor::fromRgbF(float(std::clamp(c[0], 0.0, 1.0)), float(std::clamp(c[1], 0.0, 1.0)),
                                       float(std::clamp(c[2], 0.0, 1.0)), float(std::clamp(c[3], 0.0, 1.0)));
    }
    write(*config, name, color);
    defaults_->remove(keys::iconTintSavedName);
    defaults_->remove(keys::iconTintSavedColor);
  } else {
    // clearSaved also resets active_ and lastColor_.
    clearSaved();
  }
  busy_ = false;
}

}  // namespace qo
