#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/defaults.h"
#include "settings/panelsettings.h"
#include "settings/settingspanel.h"
#include "support/fakesettingssources.h"
#include "panelhelpers.h"

namespace qo {
namespace {

// A fresh settings domain shows every default the panel binds.
TEST(SettingsBindings, FreshDomainReadsEveryDefault) {
  QTemporaryDir dir;
  Defaults defaults(dir.path());
  registerDefaultSettings(defaults);
  const PanelSettings s = PanelSettings::read(defaults);
  EXPECT_EQ(s, PanelSettings{});
  EXPECT_EQ(s.page, SettingsPage::general);
  EXPECT_EQ(s.theme, AppTheme::glass);
  EXPECT_TRUE(s.glassOn);
  EXPECT_FALSE(s.themeWidget);
  EXPECT_EQ(s.bgStyle, BackgroundStyle::flowing);
  EXPECT_EQ(s.pulse, PulseStrength::medium);
  EXPECT_EQ(s.motion, Motion::bouncy);
  EXPECT_EQ(s.bars, BarsPlacement::orbel);
  EXPECT_EQ(s.orbelIntensity, 1.0);
  EXPECT_TRUE(s.orbelAuto);
  EXPECT_FALSE(s.audioGranted);
  EXPECT_FALSE(s.lyricsEnabled);
  EXPECT_FALSE(s.translate);
  EXPECT_TRUE(s.syncReminders);
  EXPECT_EQ(s.lyricsSize, LyricsSize::medium);
  EXPECT_EQ(s.fill, FillSpeed::normal);
  EXPECT_EQ(s.position, WidgetPosition::middle);
  EXPECT_EQ(s.size, WidgetSize::medium);
  EXPECT_EQ(s.lockOpens, LockOpens::fullScreen);
  EXPECT_FALSE(s.desktopMode);
  EXPECT_FALSE(s.iconTint);
  EXPECT_EQ(s.saver, BatterySaver::off);
  EXPECT_FALSE(s.overlayDisabled);
  for (const QString& prefix : {QStringLiteral("bg"), QStringLiteral("orbel")})
    EXPECT_EQ(BandMixSettings::read(defaults, prefix), BandMixSettings{});
  // The panel reads the same defaults the rest of the application reads.
  EXPECT_EQ(currentMotion(defaults), s.motion);
  EXPECT_EQ(lockOpensFullScreen(defaults), s.lockOpens == LockOpens::fullScreen);
  EXPECT_EQ(batterySaverSetting(defaults), s.saver);
  // Reading writes nothing.
  EXPECT_FALSE(defaults.persistentDomain(defaults.appDomain()).has_value());
}

// The panel on a fresh domain shows the same: every choice on its default option.
TEST(SettingsBindings, FreshPanelSelectsTheDefaultOptions) {
  test::FakeSettingsSources src;
  SettingsPanel panel(src);
  EXPECT_EQ(panel.page(), SettingsPage::general);
  auto checked = [&](const QString& id) {
    const auto* e = panel.elements().find(id);
    return e && e->control->checked;
  };
  struct Row {
    SettingsPage page;
    QString id;  // the pill of the default option
  };
  const Row rows[] = {
      {SettingsPage::general, keys::lockOverlayDisabled + "/1"},  // "On"
      {SettingsPage::general, keys::desktopMode + "/0"},          // "Off"
      {SettingsPage::customise, "theme/glass"},
      {SettingsPage::customise, keys::glassEffect + "/0"},  // "On" comes first
      {SettingsPage::customise, keys::themeWidget + "/0"},
      {SettingsPage::appearance, keys::backgroundStyle + "/0"},
      {SettingsPage::appearance, keys::motion + "/0"},
      {SettingsPage::visualizer, keys::audioBars + "/1"},
      {SettingsPage::visualizer, "orbel/intensityAuto"},
      {SettingsPage::lyrics, keys::lyricsEnabled + "/0"},
      {SettingsPage::lockScreen, keys::lockOpens + "/1"},
      {SettingsPage::lockScreen, keys::widgetPosition + "/1"},
      {SettingsPage::lockScreen, keys::widgetSize + "/1"},
      {SettingsPage::wallpaper, keys::iconTint + "/0"},
      {SettingsPage::power, keys::batterySaver + "/0"},
  };
  for (const Row& r : rows) {
    panel.selectPage(r.page);
    EXPECT_TRUE(checked(r.id)) << r.id.toStdString();
  }
  panel.selectPage(SettingsPage::visualizer);
  EXPECT_DOUBLE_EQ(panel.elements().find("orbel/intensity")->control->current, 1.0);
}

// Settings files with wrong types, unknown texts and numbers out of range: every control
// shows the default or the nearest valid value and writes only valid values.
TEST(SettingsBindings, BadStoredValuesShowDefaultsOrClampedValues) {
  test::FakeSettingsSources src;
  Defaults& d = *src.store;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  d.set(keys::settingsPage, "nowhere");
  d.set(keys::theme, 7);
  d.set(keys::glassEffect, "banana");
  d.set(keys::backgroundStyle, "Pulse");  // letter case matters
  d.set(keys::motion, QVariantList{1, 2});
  d.set(keys::audioBars, QVariantMap{{"a", 1}});
  d.set(keys::orbelIntensity, -3.0);
  d.set(keys::orbelAuto, false);
  d.set(keys::batterySaver, "turbo");
  d.set(keys::lockOpens, "Widget");
  d.set(keys::syncReminders, "no");
  d.set("bgBass", 1e9);
  d.set("bgMids", nan);
  d.set("bgTreble", "0.25");
  d.set("bgMixAuto", false);
  d.set(keys::wpClock, "maybe");

  const PanelSettings s = PanelSettings::read(d);
  EXPECT_EQ(s.page, SettingsPage::general);
  EXPECT_EQ(s.theme, AppTheme::glass);
  EXPECT_TRUE(s.glassOn);
  EXPECT_EQ(s.bgStyle, BackgroundStyle::flowing);
  EXPECT_EQ(s.motion, Motion::bouncy);
  EXPECT_EQ(s.bars, BarsPlacement::orbel);
  EXPECT_EQ(s.orbelIntensity, kIntensityMin);
  EXPECT_EQ(s.saver, BatterySaver::off);
  EXPECT_EQ(s.lockOpens, LockOpens::fullScreen);
  EXPECT_TRUE(s.syncReminders);
  const BandMixSettings mix = BandMixSettings::read(d, "bg");
  EXPECT_EQ(mix.bass, 1.0);
  EXPECT_EQ(mix.mids, 1.0);  // not a number: the default
  EXPECT_EQ(mix.treble, 0.25);

  SettingsPanel panel(src);
  EXPECT_EQ(panel.page(), SettingsPage::general);
  panel.selectPage(SettingsPage::visualizer);
  const auto* intensity = panel.elements().find("orbel/intensity");
  ASSERT_NE(intensity, nullptr);
  EXPECT_EQ(intensity->control->current, kIntensityMin);
  // Values handed to the controls are kept in range.
  EXPECT_TRUE(panel.setElementValue("orbel/intensity", 9.0));
  EXPECT_EQ(d.doubleValue(keys::orbelIntensity), kIntensityMax);
  EXPECT_FALSE(panel.setElementValue("orbel/intensity", nan));
  EXPECT_EQ(d.doubleValue(keys::orbelIntensity), kIntensityMax);

  d.set(keys::backgroundStyle, "pulse");
  panel.selectPage(SettingsPage::appearance);
  EXPECT_EQ(panel.elements().find("bg/Bass")->control->value, "100%");
  EXPECT_EQ(panel.elements().find("bg/Mids")->control->value, "100%");
  EXPECT_EQ(panel.elements().find("bg/Treble")->control->value, "25%");
  // Turning sync on copies the shown (valid) mix, never the stored nonsense.
  EXPECT_TRUE(panel.activate("bg/sync"));
  EXPECT_EQ(d.object("orbelBass"), QVariant(1.0));
  EXPECT_EQ(d.object("orbelMids"), QVariant(1.0));
  EXPECT_EQ(d.object("orbelTreble"), QVariant(0.25));
  // A chip over a stored text reads as on; clicking it stores a Bool.
  panel.selectPage(SettingsPage::wallpaper);
  const auto* clock = panel.elements().find("chips/" + keys::wpClock);
  ASSERT_NE(clock, nullptr);
  EXPECT_TRUE(clock->control->checked);
}

// A change of any bound key shows at once; the panel re-reads the store.
TEST(SettingsBindings, ChangesMadeElsewhereShowAtOnce) {
  test::FakeSettingsSources src;
  SettingsPanel panel(src);
  src.store->set(keys::settingsPage, "power");
  EXPECT_EQ(panel.page(), SettingsPage::general);  // until it is built again
  (void)panel.elements();
  EXPECT_EQ(panel.page(), SettingsPage::power);
  src.store->set(keys::batterySaver, "on");
  EXPECT_TRUE(panel.elements().find(keys::batterySaver + "/2")->control->checked);
  src.store->remove(keys::batterySaver);
  EXPECT_TRUE(panel.elements().find(keys::batterySaver + "/0")->control->checked);
}

}  // namespace
}  // namespace qo

#include "maintenance/updater.h"

namespace qo {
namespace {

// The date of the last update check survives the settings file as ISO 8601 text, read
// back as the same date; the About page says how long ago it was.
TEST(SettingsBindings, LastUpdateCheckRoundTripsThroughTheFile) {
  QTemporaryDir dir;
  const QDateTime when = QDateTime::currentDateTimeUtc().addDays(-1);
  {
    Defaults d(dir.path());
    d.set(keys::updateLastChecked, when.toString(Qt::ISODateWithMs));
    ASSERT_TRUE(d.synchronize());
  }
  Defaults reread(dir.path());
  const auto back = Updater::lastChecked(reread);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, when);
  EXPECT_EQ(SettingsPanel::updateStatusText({}, back, QDateTime::currentDateTimeUtc()), "Last checked yesterday.");
}

}  // namespace
}  // namespace qo
