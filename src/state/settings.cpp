/*
 * Implements typed readers over the defaults store: enum settings are stored as raw text and
 * mapped back with fromRaw, bool and double settings are accepted only in a usable type, and the
 * motion setting chooses an animation spring. Every reader returns a given fallback instead of
 * failing on an absent or unusable value. registerDefaultSettings supplies the band-mix starting
 * values, and the parameterless overloads read the installed platform's defaults.
 */
#include "state/settings.h"

#include <cmath>

#include "base/numbers.h"
#include "platform/defaults.h"
#include "platform/platform.h"

namespace qo {

template <class E>
E readEnumSetting(const Defaults& defaults, const QString& key, E fallback) {
  // No stored text gives the fallback; so does text naming no case, e.g. "Bouncy" for Motion,
  // since fromRaw matches exactly.
  const auto text = defaults.stringValue(key);
  if (!text) return fallback;
  return fromRaw<E>(*text).value_or(fallback);
}

// The template is defined only in this file, so every enum type read elsewhere needs a line here
// or the link fails.
template LockOpens readEnumSetting(const Defaults&, const QString&, LockOpens);
template WidgetPosition readEnumSetting(const Defaults&, const QString&, WidgetPosition);
template WidgetSize readEnumSetting(const Defaults&, const QString&, WidgetSize);
template LyricsSize readEnumSetting(const Defaults&, const QString&, LyricsSize);
template FillSpeed readEnumSetting(const Defaults&, const QString&, FillSpeed);
template Motion readEnumSetting(const Defaults&, const QString&, Motion);
template PulseStrength readEnumSetting(const Defaults&, const QString&, PulseStrength);
template BackgroundStyle readEnumSetting(const Defaults&, const QString&, BackgroundStyle);
template BarsPlacement readEnumSetting(const Defaults&, const QString&, BarsPlacement);
template AppTheme readEnumSetting(const Defaults&, const QString&, AppTheme);
template BatterySaver readEnumSetting(const Defaults&, const QString&, BatterySaver);
template SettingsPage readEnumSetting(const Defaults&, const QString&, SettingsPage);

bool boolSetting(const Defaults& defaults, const QString& key, bool fallback) {
  // A Bool, or a number as the store's files may hold one; a text, list or map is not one.
  const QVariant v = defaults.object(key);
  const bool number = v.typeId() == QMetaType::Bool || v.typeId() == QMetaType::Int ||
                      v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::UInt ||
                      v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::Double ||
                      v.typeId() == QMetaType::Float;
  // A NaN or infinite double gives the fallback rather than a truth value.
  return number && std::isfinite(v.toDouble()) ? variantToBool(v) : fallback;
}

double doubleSetting(const Defaults& defaults, const QString& key, double fallback) {
  const QVariant v = defaults.object(key);
  std::optional<double> d;
  // Text is parsed as a number, so "0.5" reads as 0.5; maps and lists are refused outright.
  if (v.typeId() == QMetaType::QString)
    d = num::parseDouble(v.toString().toStdString());
  else if (v.canConvert<double>() && v.typeId() != QMetaType::QVariantMap && v.typeId() != QMetaType::QVariantList)
    d = v.toDouble();
  // Unparseable text and non-finite values fall back.
  return d && std::isfinite(*d) ? *d : fallback;
}

void registerDefaultSettings(Defaults& defaults, bool lockScreenAvailable) {
  // Both mixes start mids-only (bass 0, mids 1, treble 0) with automatic weights on, and orbel
  // intensity at 1.
  QVariantMap values{
      {QStringLiteral("bgBass"), 0.0},
      {QStringLiteral("bgMids"), 1.0},
      {QStringLiteral("bgTreble"), 0.0},
      {QStringLiteral("orbelBass"), 0.0},
      {QStringLiteral("orbelMids"), 1.0},
      {QStringLiteral("orbelTreble"), 0.0},
      {QStringLiteral("orbelIntensity"), 1.0},
      {QStringLiteral("bgMixAuto"), true},
      {QStringLiteral("orbelMixAuto"), true},
  };
  // Without the lock-screen overlay the wallpaper is the only place the music shows:
  // it starts on, and a stored choice still wins.
  if (!lockScreenAvailable) values.insert(keys::desktopMode, true);
  // Registered values apply only where the store holds no value of its own.
  defaults.registerDefaults(values);
}

bool lockOpensFullScreen(const Defaults& defaults) {
  const auto text = defaults.stringValue(keys::lockOpens);
  // Only the exact text "widget" opens the widget; no value or any other text means full screen.
  return !(text && *text == QLatin1String("widget"));
}

Motion currentMotion(const Defaults& defaults) { return readEnumSetting(defaults, keys::motion, Motion::bouncy); }

BatterySaver batterySaverSetting(const Defaults& defaults) {
  return readEnumSetting(defaults, keys::batterySaver, BatterySaver::off);
}

BandMix currentBandMix(const QString& prefix, const Defaults& defaults, const BandMix& autoWeights) {
  // With auto on the stored weights are not read; prefix "bg" reads bgMixAuto, then bgBass, bgMids
  // and bgTreble.
  if (defaults.boolValue(prefix + QLatin1String("MixAuto"))) return autoWeights;
  return BandMix{static_cast<float>(defaults.doubleValue(prefix + QLatin1String("Bass"))),
                 static_cast<float>(defaults.doubleValue(prefix + QLatin1String("Mids"))),
                 static_cast<float>(defaults.doubleValue(prefix + QLatin1String("Treble")))};
}

bool lockOpensFullScreen() { return lockOpensFullScreen(*Platform::current().defaults); }
Motion currentMotion() { return currentMotion(*Platform::current().defaults); }
BatterySaver batterySaverSetting() { return batterySaverSetting(*Platform::current().defaults); }

ui::Animation motionSpring(Motion motion) {
  // bouncy and any value outside the listed cases fall through to the spring after the switch.
  switch (motion) {
    case Motion::smooth:
      return ui::Animation::spring(0.80, 0.96);
    case Motion::snappy:
      return ui::Animation::spring(0.36, 0.86);
    case Motion::bouncy:
      break;
  }
  return ui::Animation::spring(0.55, 0.70);
}

ui::Animation motionSpring() { return motionSpring(currentMotion()); }

}  // namespace qo
