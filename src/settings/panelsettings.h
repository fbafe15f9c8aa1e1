#pragma once

#include <QString>

#include "state/settings.h"

namespace qo {

class Defaults;

// The settings the settings panel shows, each read through its key with the default
// that every other reader of that key uses. Values of the wrong type, texts that name
// no case and numbers that are not finite read as the default; numbers out of their
// range are clamped, so a control never shows a value it could not have written.
struct PanelSettings {
  SettingsPage page = SettingsPage::general;
  bool glassOn = true;
  AppTheme theme = AppTheme::glass;
  bool themeWidget = false;
  BackgroundStyle bgStyle = BackgroundStyle::flowing;
  PulseStrength pulse = PulseStrength::medium;
  Motion motion = Motion::bouncy;
  BarsPlacement bars = BarsPlacement::orbel;
  double orbelIntensity = 1.0;
  bool orbelAuto = true;
  bool audioGranted = false;
  LyricsSize lyricsSize = LyricsSize::medium;
  FillSpeed fill = FillSpeed::normal;
  WidgetPosition position = WidgetPosition::middle;
  WidgetSize size = WidgetSize::medium;
  LockOpens lockOpens = LockOpens::fullScreen;
  bool desktopMode = false;
  bool iconTint = false;
  BatterySaver saver = BatterySaver::off;
  bool lyricsEnabled = false;
  bool translate = false;
  bool syncReminders = true;
  bool overlayDisabled = false;

  static PanelSettings read(const Defaults& defaults);
  bool operator==(const PanelSettings&) const = default;
};

// The range of the ring's manual intensity.
inline constexpr double kIntensityMin = 0.25;
inline constexpr double kIntensityMax = 2.0;

// The three bands of a mix editor, in display order.
enum class Band { bass, mids, treble };
QString bandName(Band band);     // "Bass", "Mids", "Treble"
QString bandKeySuffix(Band band);  // the same texts, appended to a key prefix

// What one band-mix editor binds: the stored mix of its prefix ("bg" or "orbel"),
// whether it follows the automatic weights, and whether the two mixes move together.
struct BandMixSettings {
  double bass = 0.0;
  double mids = 1.0;
  double treble = 0.0;
  bool autoOn = true;
  bool synced = false;

  static BandMixSettings read(const Defaults& defaults, const QString& prefix);
  double value(Band band) const;
  bool operator==(const BandMixSettings&) const = default;
};

// The prefix the other editor writes: "orbel" for "bg", "bg" for any other.
QString otherBandPrefix(const QString& prefix);

// The writing operations of a mix editor. While the mixes are synced, a band value or
// an Auto change is written under both prefixes; turning sync on first copies this
// prefix's mix and Auto state to the other. Values are clamped to 0…1.
void setBandValue(Defaults& defaults, const QString& prefix, Band band, double value);
void toggleMixAuto(Defaults& defaults, const QString& prefix);
void toggleMixSync(Defaults& defaults, const QString& prefix);

// A band value as a whole percentage, halves away from zero; a value that is not
// finite shows as 0 and one outside 0…1 as the nearer end.
int bandPercent(double value);
// The editor's warning: everything turned down while the mix is set by hand.
bool bandMixWarning(const BandMixSettings& mix);

}  // namespace qo
