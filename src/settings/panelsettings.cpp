/*
 * Reads the settings panel's values from a Defaults store and writes the band-mix edits back.
 * PanelSettings::read and BandMixSettings::read fetch each key through a typed helper with a fixed
 * default, and numbers pass through clampedSetting so they stay in range. A band value is stored
 * under its editor's prefix plus the band name, such as "bgBass". While the shared sync key is
 * set, each band-mix write is repeated under the prefix that otherBandPrefix gives.
 */
#include "settings/panelsettings.h"

#include <algorithm>
#include <cmath>

#include "platform/defaults.h"

namespace qo {
namespace {

// Clamps whatever doubleSetting returns into lo…hi; for intensity, a stored 3.0 reads as 2.0.
double clampedSetting(const Defaults& d, const QString& key, double fallback, double lo, double hi) {
  return std::clamp(doubleSetting(d, key, fallback), lo, hi);
}

}  // namespace

// Each default passed here matches that field's initializer in PanelSettings, field by field.
PanelSettings PanelSettings::read(const Defaults& d) {
  PanelSettings s;
  s.page = readEnumSetting(d, keys::settingsPage, SettingsPage::general);
  s.glassOn = boolSetting(d, keys::glassEffect, true);
  s.theme = readEnumSetting(d, keys::theme, AppTheme::glass);
  s.themeWidget = boolSetting(d, keys::themeWidget, false);
  s.bgStyle = readEnumSetting(d, keys::backgroundStyle, BackgroundStyle::flowing);
  s.pulse = readEnumSetting(d, keys::pulseStrength, PulseStrength::medium);
  s.motion = readEnumSetting(d, keys::motion, Motion::bouncy);
  s.bars = readEnumSetting(d, keys::audioBars, BarsPlacement::orbel);
  // Manual intensity is kept in kIntensityMin…kIntensityMax; a stored 0.1 reads as 0.25.
  s.orbelIntensity = clampedSetting(d, keys::orbelIntensity, 1.0, kIntensityMin, kIntensityMax);
  s.orbelAuto = boolSetting(d, keys::orbelAuto, true);
  s.audioGranted = boolSetting(d, keys::audioTapGranted, false);
  s.lyricsSize = readEnumSetting(d, keys::lyricsSize, LyricsSize::medium);
  s.fill = readEnumSetting(d, keys::fillSpeed, FillSpeed::normal);
  s.position = readEnumSetting(d, keys::widgetPosition, WidgetPosition::middle);
  s.size = readEnumSetting(d, keys::widgetSize, WidgetSize::medium);
  s.lockOpens = readEnumSetting(d, keys::lockOpens, LockOpens::fullScreen);
  s.desktopMode = boolSetting(d, keys::desktopMode, false);
  s.iconTint = boolSetting(d, keys::iconTint, false);
  s.saver = readEnumSetting(d, keys::batterySaver, BatterySaver::off);
  s.lyricsEnabled = boolSetting(d, keys::lyricsEnabled, false);
  s.translate = boolSetting(d, keys::lyricsTranslate, false);
  s.syncReminders = boolSetting(d, keys::syncReminders, true);
  s.overlayDisabled = boolSetting(d, keys::lockOverlayDisabled, false);
  return s;
}

QString bandName(Band band) {
  switch (band) {
    case Band::bass: return QStringLiteral("Bass");
    case Band::mids: return QStringLiteral("Mids");
    case Band::treble: return QStringLiteral("Treble");
  }
  // Reached only for a value outside the three cases, which gets an empty name.
  return {};
}

// The stored key reuses the display name, so "bg" with Band::bass becomes "bgBass"; changing a
// label here also moves its key.
QString bandKeySuffix(Band band) { return bandName(band); }

BandMixSettings BandMixSettings::read(const Defaults& d, const QString& prefix) {
  BandMixSettings m;
  // An unset mix follows mids only: mids defaults to 1.0 and the other two to 0.0.
  m.bass = clampedSetting(d, prefix + bandKeySuffix(Band::bass), 0.0, 0.0, 1.0);
  m.mids = clampedSetting(d, prefix + bandKeySuffix(Band::mids), 1.0, 0.0, 1.0);
  m.treble = clampedSetting(d, prefix + bandKeySuffix(Band::treble), 0.0, 0.0, 1.0);
  m.autoOn = boolSetting(d, prefix + QLatin1String("MixAuto"), true);
  // The sync flag is one key shared by both prefixes, not stored per prefix.
  m.synced = boolSetting(d, keys::syncBandMixes, false);
  return m;
}

double BandMixSettings::value(Band band) const {
  switch (band) {
    case Band::bass: return bass;
    case Band::mids: return mids;
    case Band::treble: return treble;
  }
  return 0;
}

QString otherBandPrefix(const QString& prefix) {
  return prefix == QLatin1String("bg") ? QStringLiteral("orbel") : QStringLiteral("bg");
}

void setBandValue(Defaults& d, const QString& prefix, Band band, double value) {
  // NaN or infinity is written as 0; finite values are clamped, so 1.4 is written as 1.0. With
  // sync on, setting bg bass to 0.6 writes 0.6 under both "bgBass" and "orbelBass".
  const double v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
  const bool synced = boolSetting(d, keys::syncBandMixes, false);
  d.set(prefix + bandKeySuffix(band), v);
  if (synced) d.set(otherBandPrefix(prefix) + bandKeySuffix(band), v);
}

void toggleMixAuto(Defaults& d, const QString& prefix) {
  const QString key = prefix + QLatin1String("MixAuto");
  // A missing key reads as true, so the first toggle writes false.
  const bool now = !boolSetting(d, key, true);
  d.set(key, now);
  if (boolSetting(d, keys::syncBandMixes, false)) d.set(otherBandPrefix(prefix) + QLatin1String("MixAuto"), now);
}

void toggleMixSync(Defaults& d, const QString& prefix) {
  const bool synced = boolSetting(d, keys::syncBandMixes, false);
  // Turning sync on first copies this prefix's clamped mix and its Auto state to the other prefix,
  // so both start out equal. Turning it off copies nothing, and each prefix keeps its last values.
  if (!synced) {
    const BandMixSettings mine = BandMixSettings::read(d, prefix);
    const QString other = otherBandPrefix(prefix);
    for (Band b : {Band::bass, Band::mids, Band::treble}) d.set(other + bandKeySuffix(b), mine.value(b));
    d.set(other + QLatin1String("MixAuto"), mine.autoOn);
  }
  d.set(keys::syncBandMixes, !synced);
}

int bandPercent(double value) {
  if (!std::isfinite(value)) return 0;
  // Rounds halves away from zero, so 0.125 gives 13. Out-of-range values are clamped first, so 1.3
  // gives 100.
  return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 100.0));
}

// Auto on never warns. With Auto off, bands of 0.003 each sum to 0.009, which is under 0.01 and
// warns.
bool bandMixWarning(const BandMixSettings& m) { return !m.autoOn && m.bass + m.mids + m.treble < 0.01; }

}  // namespace qo
