/*
 * Tests the settings layer over an in-memory Defaults: the text forms of settings enums, readers
 * that turn stored values into typed settings with fallbacks, defaults registered according to
 * whether the lock screen overlay is available, band-mix readers, motion springs and a fresh
 * AppState.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/defaults.h"
#include "state/appstate.h"
#include "state/settings.h"

using namespace qo;

TEST(Settings, EnumTextsRoundTripAndRejectOthers) {
  // The lambda takes a sample only for its type. Texts must be listed in enum order because the
  // i-th text has to parse to value i; for example "fullScreen" is LockOpens value 1. The count
  // must equal enumCount, and the first text in capitals and the empty text are rejected.
  auto check = [](auto sample, std::initializer_list<const char*> texts) {
    using E = decltype(sample);
    size_t i = 0;
    for (const char* t : texts) {
      auto e = fromRaw<E>(QString::fromLatin1(t));
      ASSERT_TRUE(e) << t;
      EXPECT_EQ(static_cast<size_t>(*e), i++);
      EXPECT_EQ(toRaw(*e), QString::fromLatin1(t));
    }
    EXPECT_EQ(i, enumCount<E>());
    EXPECT_FALSE(fromRaw<E>(QString::fromLatin1(*texts.begin()).toUpper()));
    EXPECT_FALSE(fromRaw<E>(""));
  };
  check(LockOpens{}, {"widget", "fullScreen"});
  check(WidgetPosition{}, {"higher", "middle", "lower"});
  check(WidgetSize{}, {"small", "medium", "large"});
  check(LyricsSize{}, {"small", "medium", "large"});
  check(FillSpeed{}, {"relaxed", "normal", "quick"});
  check(Motion{}, {"bouncy", "smooth", "snappy"});
  check(PulseStrength{}, {"subtle", "medium", "strong"});
  check(BackgroundStyle{}, {"flowing", "artwork", "pulse"});
  check(BarsPlacement{}, {"off", "orbel", "underControls"});
  check(AppTheme{}, {"glass", "albumGlow"});
  check(BatterySaver{}, {"off", "auto", "on"});
  check(SettingsPage{}, {"general", "customise", "appearance", "visualizer", "lyrics", "lockScreen", "wallpaper",
                         "power", "permissions", "about"});
}

// The "bg" mix returns the fallback while bgMixAuto is on, and "orbel" returns autoMix. After
// bgMixAuto is switched off, "bg" reads its registered bands {0, 1, 0}, while a prefix with no
// registered keys reads all three bands as zero rather than the fallback.
TEST(Settings, ReadersWithEmptyDefaults) {
  Defaults d{QString()};
  registerDefaultSettings(d);
  const BandMix autoMix{0, 1, 0};
  EXPECT_TRUE(lockOpensFullScreen(d));
  EXPECT_EQ(currentMotion(d), Motion::bouncy);
  EXPECT_EQ(batterySaverSetting(d), BatterySaver::off);
  EXPECT_EQ(currentBandMix("bg", d, BandMix{0.2f, 0.3f, 0.5f}), (BandMix{0.2f, 0.3f, 0.5f}));
  EXPECT_EQ(currentBandMix("orbel", d, autoMix), autoMix);
  d.set("bgMixAuto", false);
  EXPECT_EQ(currentBandMix("bg", d, BandMix{0.2f, 0.3f, 0.5f}), (BandMix{0, 1, 0}));
  EXPECT_EQ(currentBandMix("other", d, autoMix), (BandMix{0, 0, 0}));
}

// With no overlay the wallpaper (desktopMode) starts on unless stored off; with the overlay it
// starts off unless stored on. orbelIntensity is registered as 1.0 in every case.
TEST(Settings, WallpaperStartsOnWhereTheLockScreenOverlayIsUnavailable) {
  struct Case {
    bool lockScreenAvailable;
    std::optional<bool> stored;
    bool on;
  };
  const Case cases[] = {{false, std::nullopt, true}, {false, false, false}, {true, std::nullopt, false},
                        {true, true, true}};
  for (const Case& c : cases) {
    Defaults d{QString()};
    registerDefaultSettings(d, c.lockScreenAvailable);
    if (c.stored) d.set(keys::desktopMode, *c.stored);
    EXPECT_EQ(boolSetting(d, keys::desktopMode, false), c.on)
        << "available " << c.lockScreenAvailable << ", stored " << (c.stored ? (*c.stored ? "on" : "off") : "none");
    EXPECT_EQ(d.doubleValue("orbelIntensity"), 1.0);
  }
}

TEST(Settings, ReaderTextTables) {
  Defaults d{QString()};
  struct Case {
    const char* text;
    bool fullScreen;
    Motion motion;
    BatterySaver saver;
  };
  // The same text goes into all three settings. Only exact "widget" makes lockOpens false;
  // "Widget", "" and anything else mean full screen. Unknown texts give Motion::bouncy and
  // BatterySaver::off.
  const Case cases[] = {
      {"widget", false, Motion::bouncy, BatterySaver::off}, {"Widget", true, Motion::bouncy, BatterySaver::off},
      {"smooth", true, Motion::smooth, BatterySaver::off},  {"snappy", true, Motion::snappy, BatterySaver::off},
      {"auto", true, Motion::bouncy, BatterySaver::auto_},  {"on", true, Motion::bouncy, BatterySaver::on},
      {"", true, Motion::bouncy, BatterySaver::off},        {"fullScreen", true, Motion::bouncy, BatterySaver::off},
  };
  for (const auto& c : cases) {
    d.set(keys::lockOpens, QString(c.text));
    d.set(keys::motion, QString(c.text));
    d.set(keys::batterySaver, QString(c.text));
    EXPECT_EQ(lockOpensFullScreen(d), c.fullScreen) << c.text;
    EXPECT_EQ(currentMotion(d), c.motion) << c.text;
    EXPECT_EQ(batterySaverSetting(d), c.saver) << c.text;
  }
  // A value of another type reads as absent.
  d.set(keys::lockOpens, 3);
  EXPECT_TRUE(lockOpensFullScreen(d));
}

TEST(Settings, BandValueReadsAsNearestFloatAfterFileRoundTrip) {
  Defaults d{QString()};
  d.set("bgMixAuto", false);
  d.set("bgBass", 0.3);
  d.set("bgMids", 0.0);
  d.set("bgTreble", 1.0);
  // Doubles stored for the bands come back as exactly the floats 0.3f, 0.0f and 1.0f, since
  // EXPECT_EQ compares them without tolerance.
  EXPECT_EQ(currentBandMix("bg", d, {}), (BandMix{0.3f, 0.0f, 1.0f}));
}

TEST(Settings, MotionSprings) {
  struct Case {
    Motion m;
    double response, damping;
  };
  // Every motion maps to a spring: bouncy 0.55 response and 0.70 damping, smooth 0.80 and 0.96,
  // snappy 0.36 and 0.86.
  for (auto c : {Case{Motion::bouncy, 0.55, 0.70}, Case{Motion::smooth, 0.80, 0.96}, Case{Motion::snappy, 0.36, 0.86}}) {
    const auto a = motionSpring(c.m);
    EXPECT_EQ(a.kind, ui::Animation::Kind::Spring);
    EXPECT_DOUBLE_EQ(a.response, c.response);
    EXPECT_DOUBLE_EQ(a.dampingFraction, c.damping);
  }
}

TEST(AppState, FreshInstance) {
  AppState s;
  EXPECT_EQ(s.presentation(), Presentation::none);
  EXPECT_TRUE(s.uiVisible());
  EXPECT_EQ(s.power(), PowerLevel::full);
  EXPECT_FALSE(s.active() || s.expanded() || s.showLyrics() || s.showSettings() || s.onLockScreen() ||
               s.displayAsleep());
  EXPECT_EQ(s.widgetRect(Presentation::lock), std::nullopt);
  // Widget rects are kept per presentation, so setting the lock rect leaves the desktop rect
  // empty.
  s.setWidgetRect(Presentation::lock, QRectF(1, 2, 3, 4));
  EXPECT_EQ(s.widgetRect(Presentation::lock), QRectF(1, 2, 3, 4));
  EXPECT_EQ(s.widgetRect(Presentation::desktop), std::nullopt);
}
