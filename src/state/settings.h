#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

#include "ui/animation.h"

namespace qo {

class Defaults;

// Value enumerations of the settings. Each is stored as its raw text, which equals
// the case name; fromRaw gives no value for any other text.
enum class LockOpens { widget, fullScreen };
enum class WidgetPosition { higher, middle, lower };
enum class WidgetSize { small, medium, large };
enum class LyricsSize { small, medium, large };
enum class FillSpeed { relaxed, normal, quick };
enum class Motion { bouncy, smooth, snappy };
enum class PulseStrength { subtle, medium, strong };
enum class BackgroundStyle { flowing, artwork, pulse };
enum class BarsPlacement { off, orbel, underControls };
enum class AppTheme { glass, albumGlow };
enum class BatterySaver { off, auto_, on };
enum class SettingsPage { general, customise, appearance, visualizer, lyrics, lockScreen, wallpaper, power, permissions, about };

template <class E>
struct EnumTexts;

#define QO_ENUM_TEXTS(E, ...)                                  \
  template <>                                                  \
  struct EnumTexts<E> {                                        \
    static constexpr std::array texts{__VA_ARGS__};            \
  };

QO_ENUM_TEXTS(LockOpens, "widget", "fullScreen")
QO_ENUM_TEXTS(WidgetPosition, "higher", "middle", "lower")
QO_ENUM_TEXTS(WidgetSize, "small", "medium", "large")
QO_ENUM_TEXTS(LyricsSize, "small", "medium", "large")
QO_ENUM_TEXTS(FillSpeed, "relaxed", "normal", "quick")
QO_ENUM_TEXTS(Motion, "bouncy", "smooth", "snappy")
QO_ENUM_TEXTS(PulseStrength, "subtle", "medium", "strong")
QO_ENUM_TEXTS(BackgroundStyle, "flowing", "artwork", "pulse")
QO_ENUM_TEXTS(BarsPlacement, "off", "orbel", "underControls")
QO_ENUM_TEXTS(AppTheme, "glass", "albumGlow")
QO_ENUM_TEXTS(BatterySaver, "off", "auto", "on")
QO_ENUM_TEXTS(SettingsPage, "general", "customise", "appearance", "visualizer", "lyrics", "lockScreen", "wallpaper",
              "power", "permissions", "about")
#undef QO_ENUM_TEXTS

template <class E>
constexpr std::size_t enumCount() {
  return EnumTexts<E>::texts.size();
}

template <class E>
QString toRaw(E value) {
  return QString::fromLatin1(EnumTexts<E>::texts[static_cast<std::size_t>(value)]);
}

template <class E>
std::optional<E> fromRaw(const QString& text) {
  const auto& t = EnumTexts<E>::texts;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (text == QLatin1String(t[i])) return static_cast<E>(i);
  return std::nullopt;
}

// All cases in order.
template <class E>
constexpr auto allCases() {
  std::array<E, enumCount<E>()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
  return out;
}

// Reads an enumerated setting: its key's default when absent or unknown.
template <class E>
E readEnumSetting(const Defaults& defaults, const QString& key, E fallback);

// Weights of the three analysis bands in a mix.
struct BandMix {
  float bass = 0, mids = 0, treble = 0;
  bool operator==(const BandMix&) const = default;
};

// Setting keys.
namespace keys {
inline const QString settingsPage = QStringLiteral("settingsPage");
inline const QString theme = QStringLiteral("theme");
inline const QString glassEffect = QStringLiteral("glassEffect");
inline const QString themeWidget = QStringLiteral("themeWidget");
inline const QString backgroundStyle = QStringLiteral("backgroundStyle");
inline const QString pulseStrength = QStringLiteral("pulseStrength");
inline const QString motion = QStringLiteral("motion");
inline const QString audioBars = QStringLiteral("audioBars");
inline const QString orbelIntensity = QStringLiteral("orbelIntensity");
inline const QString orbelAuto = QStringLiteral("orbelAuto");
inline const QString audioTapGranted = QStringLiteral("audioTapGranted");
inline const QString lyricsSize = QStringLiteral("lyricsSize");
inline const QString fillSpeed = QStringLiteral("fillSpeed");
inline const QString widgetPosition = QStringLiteral("widgetPosition");
inline const QString widgetSize = QStringLiteral("widgetSize");
inline const QString lockOpens = QStringLiteral("lockOpens");
inline const QString desktopMode = QStringLiteral("desktopMode");
inline const QString iconTint = QStringLiteral("iconTint");
inline const QString batterySaver = QStringLiteral("batterySaver");
inline const QString lyricsEnabled = QStringLiteral("lyricsEnabled");
inline const QString lyricsTranslate = QStringLiteral("lyricsTranslate");
inline const QString syncReminders = QStringLiteral("syncReminders");
inline const QString lockOverlayDisabled = QStringLiteral("lockOverlayDisabled");
inline const QString wpArt = QStringLiteral("wpArt");
inline const QString wpLyrics = QStringLiteral("wpLyrics");
inline const QString wpClock = QStringLiteral("wpClock");
inline const QString wpVisualizer = QStringLiteral("wpVisualizer");
inline const QString bgMixAuto = QStringLiteral("bgMixAuto");
inline const QString orbelMixAuto = QStringLiteral("orbelMixAuto");
inline const QString syncBandMixes = QStringLiteral("syncBandMixes");
// Remembered state.
inline const QString welcomeShown = QStringLiteral("welcomeShown");
inline const QString loginItemSetUp = QStringLiteral("loginItemSetUp");
inline const QString untestedOSNoted = QStringLiteral("untestedOSNoted");
inline const QString allowUntestedMacOS = QStringLiteral("allowUntestedMacOS");
inline const QString iconTintSavedName = QStringLiteral("iconTintSavedName");
inline const QString iconTintSavedColor = QStringLiteral("iconTintSavedColor");
}  // namespace keys

// A stored setting as a view binds it: the key's value when present and of the right
// type (a double must be finite), else the setting's default.
bool boolSetting(const Defaults& defaults, const QString& key, bool fallback);
double doubleSetting(const Defaults& defaults, const QString& key, double fallback);

// Registers the nine band-mix and intensity defaults in the registration domain, and
// "desktopMode" on where the lock-screen overlay is unavailable.
void registerDefaultSettings(Defaults& defaults, bool lockScreenAvailable = true);

bool lockOpensFullScreen(const Defaults& defaults);
Motion currentMotion(const Defaults& defaults);
BatterySaver batterySaverSetting(const Defaults& defaults);

// The band mix of a key prefix ("bg" or "orbel"); `autoWeights` are the beat
// meter's automatic weights, used when the prefix's "MixAuto" setting is on.
BandMix currentBandMix(const QString& prefix, const Defaults& defaults, const BandMix& autoWeights);

// The same readers on the process's own defaults.
bool lockOpensFullScreen();
Motion currentMotion();
BatterySaver batterySaverSetting();

// The spring of a motion value, and the one the setting asks for now.
ui::Animation motionSpring(Motion motion);
ui::Animation motionSpring();

}  // namespace qo
