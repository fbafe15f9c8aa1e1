/*
 * Drives the settings panel through Qt's accessibility interfaces as a screen reader would,
 * against a fake that stands in for the settings store and system state. A table of Reach rows
 * names a page, a path of accessible names, an operation and the expected effect. operate performs
 * a press, toggle or value change on one interface. The main test walks the table, switching pages
 * through the sidebar tab whenever the page changes, and checks the stored key or a predicate on
 * the fake. It also records which panel elements were reached, then requires every operable
 * non-sidebar control seen on any page to have been operated; two smaller tests check combined
 * rows and reported roles, states and values.
 */
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "settings/settingspanel.h"
#include "support/fakesettingssources.h"
#include "buildconfig.h"
#include "settings/settingspage.h"
#include "panelhelpers.h"

namespace qo {
namespace {

using test::FakeSettingsSources;

// press and toggle go through the action interface by action name; setValue goes through the value
// interface and is the only operation that uses Reach::value.
enum class Op { press, toggle, setValue };

// One row of the table: where the control is, how to operate it, and how to verify the effect;
// `key`, `expected` and `check` may all be used at once.
struct Reach {
  SettingsPage page;
  QStringList path;  // names from the panel down to the control
  Op op;
  double value;  // for setValue
  QString key;   // the setting written, or empty when `check` looks elsewhere
  // Compared with a 1e-9 tolerance when it holds a double, otherwise by exact QVariant equality,
  // so the stored type must match as well as the value.
  QVariant expected;
  // Run on the fake after the operation, for buttons that write no setting but open a pane or URL
  // or bump a counter.
  std::function<bool(FakeSettingsSources&)> check = nullptr;
};

// The ASSERT_ macros here abort only this helper on failure, not the calling test, which then goes
// on to check what was stored.
void operate(QAccessibleInterface* e, Op op, double value) {
  if (op == Op::setValue) {
    ASSERT_NE(e->valueInterface(), nullptr);
    e->valueInterface()->setCurrentValue(value);
    return;
  }
  QAccessibleActionInterface* a = e->actionInterface();
  ASSERT_NE(a, nullptr);
  const QString name = op == Op::press ? QAccessibleActionInterface::pressAction() : QAccessibleActionInterface::toggleAction();
  // A missing action fails with the names the control does offer.
  ASSERT_TRUE(a->actionNames().contains(name)) << a->actionNames().join(',').toStdString();
  a->doAction(name);
}

// The state that shows every control the pages have: background Pulse, style Orbel,
// lyrics on with untimed lyrics and a language to download, both overlays off so the
// banners show, Music blocked, audio not heard yet, music playing.
void showEverything(FakeSettingsSources& src, const QString& licence) {
  src.store->set(keys::backgroundStyle, QStringLiteral("pulse"));
  src.store->set(keys::lyricsEnabled, true);
  src.store->set(keys::lyricsTranslate, true);
  src.store->set(keys::lockOverlayDisabled, true);
  src.playing = true;
  src.status = LyricsStatus::plain;
  src.notes = {{QStringLiteral("ko"), true, QStringLiteral("Korean needs a download.")}};
  src.music = AutomationState::denied;
  // The licence path points to a file the test creates empty beforehand, and the About page's
  // "Read" row is expected to open a local file.
  src.licence = licence;
  src.touch();
}

// Every control of every page, reached and operated through the accessibility interface
// as a screen reader would, and what it writes.
TEST(SettingsAccessibility, EveryControlOfEveryPageIsReachable) {
  // The temporary directory holds the licence file only for the length of this test.
  QTemporaryDir dir;
  const QString licence = dir.filePath("Licence.txt");
  QFile f(licence);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();

  FakeSettingsSources src;
  showEverything(src, licence);
  SettingsPanel panel(src);
  // The panel is shown before its accessibility tree is taken; later checks compare interface
  // rectangles with panel rectangles mapped to global coordinates.
  panel.show();
  QAccessibleInterface* root = test::accessibleOf(panel);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->role(), QAccessible::Pane);

  // Row order matters because each row acts on the state the previous rows left. "Lock screen On"
  // writes lockOverlayDisabled false, then "Off" writes true. Toggling "Sync" writes syncBandMixes
  // true, after which the same chip is found as "Synced" and toggling it writes false. Each "Auto"
  // chip is turned off before its Bass, Mids and Treble sliders, since the last test shows sliders
  // refuse values while Auto is on. Rows of one page are kept together, because any change of page
  // presses a tab again.
  const std::vector<Reach> table = {
      {SettingsPage::general, {"Lock screen", "On"}, Op::press, 0, keys::lockOverlayDisabled, false},
      {SettingsPage::general, {"Lock screen", "Off"}, Op::press, 0, keys::lockOverlayDisabled, true},
      {SettingsPage::general, {"Desktop", "On"}, Op::press, 0, keys::desktopMode, true},
      {SettingsPage::general, {"Desktop", "Off"}, Op::press, 0, keys::desktopMode, false},
      {SettingsPage::customise, {"Theme", "Album glow"}, Op::press, 0, keys::theme, "albumGlow"},
      {SettingsPage::customise, {"Widget and buttons", "On"}, Op::press, 0, keys::themeWidget, true},
      {SettingsPage::customise, {"Widget and buttons", "Off"}, Op::press, 0, keys::themeWidget, false},
      {SettingsPage::customise, {"Glass effect", "Off"}, Op::press, 0, keys::glassEffect, false},
      {SettingsPage::customise, {"Glass effect", "On"}, Op::press, 0, keys::glassEffect, true},
      {SettingsPage::customise, {"Theme", "Glass"}, Op::press, 0, keys::theme, "glass"},
      {SettingsPage::appearance, {"Pulse strength", "Subtle"}, Op::press, 0, keys::pulseStrength, "subtle"},
      {SettingsPage::appearance, {"Pulse strength", "Strong"}, Op::press, 0, keys::pulseStrength, "strong"},
      {SettingsPage::appearance, {"Pulse strength", "Medium"}, Op::press, 0, keys::pulseStrength, "medium"},
      {SettingsPage::appearance, {"Animation", "Smooth"}, Op::press, 0, keys::motion, "smooth"},
      {SettingsPage::appearance, {"Animation", "Snappy"}, Op::press, 0, keys::motion, "snappy"},
      {SettingsPage::appearance, {"Animation", "Bouncy"}, Op::press, 0, keys::motion, "bouncy"},
      {SettingsPage::appearance, {"Pulse follows", "Sync"}, Op::toggle, 0, keys::syncBandMixes, true},
      {SettingsPage::appearance, {"Pulse follows", "Synced"}, Op::toggle, 0, keys::syncBandMixes, false},
      {SettingsPage::appearance, {"Pulse follows", "Auto"}, Op::toggle, 0, "bgMixAuto", false},
      {SettingsPage::appearance, {"Pulse follows", "Bass"}, Op::setValue, 0.4, "bgBass", 0.4},
      {SettingsPage::appearance, {"Pulse follows", "Mids"}, Op::setValue, 0.25, "bgMids", 0.25},
      {SettingsPage::appearance, {"Pulse follows", "Treble"}, Op::setValue, 1.0, "bgTreble", 1.0},
      {SettingsPage::appearance, {"Background", "Artwork"}, Op::press, 0, keys::backgroundStyle, "artwork"},
      {SettingsPage::appearance, {"Background", "Flowing"}, Op::press, 0, keys::backgroundStyle, "flowing"},
      {SettingsPage::appearance, {"Background", "Pulse"}, Op::press, 0, keys::backgroundStyle, "pulse"},
      {SettingsPage::visualizer, {"Intensity", "Auto"}, Op::toggle, 0, keys::orbelAuto, false},
      {SettingsPage::visualizer, {"Intensity", "Intensity"}, Op::setValue, 1.5, keys::orbelIntensity, 1.5},
      {SettingsPage::visualizer, {"Orbel follows", "Auto"}, Op::toggle, 0, "orbelMixAuto", false},
      {SettingsPage::visualizer, {"Orbel follows", "Bass"}, Op::setValue, 0.3, "orbelBass", 0.3},
      {SettingsPage::visualizer, {"Orbel follows", "Mids"}, Op::setValue, 0.6, "orbelMids", 0.6},
      {SettingsPage::visualizer, {"Orbel follows", "Treble"}, Op::setValue, 0.9, "orbelTreble", 0.9},
      {SettingsPage::visualizer, {"Orbel follows", "Sync"}, Op::toggle, 0, keys::syncBandMixes, true},
      {SettingsPage::visualizer, {"Orbel follows", "Synced"}, Op::toggle, 0, keys::syncBandMixes, false},
      {SettingsPage::visualizer, {"Open Settings"}, Op::press, 0, {}, {},
       [](FakeSettingsSources& s) { return s.panes.value(0) == "Privacy_ScreenCapture"; }},
      {SettingsPage::visualizer, {"Style", "Bars"}, Op::press, 0, keys::audioBars, "underControls"},
      {SettingsPage::visualizer, {"Style", "Off"}, Op::press, 0, keys::audioBars, "off"},
      {SettingsPage::visualizer, {"Style", "Orbel"}, Op::press, 0, keys::audioBars, "orbel"},
      {SettingsPage::lyrics, {"Sync lyrics…"}, Op::press, 0, {}, {}, [](FakeSettingsSources& s) { return s.lyricSyncs == 1; }},
      {SettingsPage::lyrics, {"Download"}, Op::press, 0, {}, {},
       [](FakeSettingsSources& s) { return s.preparations.size() == 1 && s.preparations[0].first == "ko"; }},
      {SettingsPage::lyrics, {"Reminders", "Off"}, Op::press, 0, keys::syncReminders, false},
      {SettingsPage::lyrics, {"Reminders", "On"}, Op::press, 0, keys::syncReminders, true},
      {SettingsPage::lyrics, {"Size", "Large"}, Op::press, 0, keys::lyricsSize, "large"},
      {SettingsPage::lyrics, {"Size", "Small"}, Op::press, 0, keys::lyricsSize, "small"},
      {SettingsPage::lyrics, {"Size", "Medium"}, Op::press, 0, keys::lyricsSize, "medium"},
      {SettingsPage::lyrics, {"Fill speed", "Relaxed"}, Op::press, 0, keys::fillSpeed, "relaxed"},
      {SettingsPage::lyrics, {"Fill speed", "Quick"}, Op::press, 0, keys::fillSpeed, "quick"},
      {SettingsPage::lyrics, {"Fill speed", "Normal"}, Op::press, 0, keys::fillSpeed, "normal"},
      {SettingsPage::lyrics, {"Translate", "Off"}, Op::press, 0, keys::lyricsTranslate, false},
      {SettingsPage::lyrics, {"Translate", "On"}, Op::press, 0, keys::lyricsTranslate, true},
      {SettingsPage::lyrics, {"Show lyrics", "Off"}, Op::press, 0, keys::lyricsEnabled, false},
      {SettingsPage::lyrics, {"Show lyrics", "On"}, Op::press, 0, keys::lyricsEnabled, true},
      {SettingsPage::lockScreen, {"Turn On"}, Op::press, 0, keys::lockOverlayDisabled, false},
      {SettingsPage::lockScreen, {"Opens as", "Widget"}, Op::press, 0, keys::lockOpens, "widget"},
      {SettingsPage::lockScreen, {"Opens as", "Full screen"}, Op::press, 0, keys::lockOpens, "fullScreen"},
      {SettingsPage::lockScreen, {"Position", "Higher"}, Op::press, 0, keys::widgetPosition, "higher"},
      {SettingsPage::lockScreen, {"Position", "Lower"}, Op::press, 0, keys::widgetPosition, "lower"},
      {SettingsPage::lockScreen, {"Position", "Middle"}, Op::press, 0, keys::widgetPosition, "middle"},
      {SettingsPage::lockScreen, {"Size", "Small"}, Op::press, 0, keys::widgetSize, "small"},
      {SettingsPage::lockScreen, {"Size", "Large"}, Op::press, 0, keys::widgetSize, "large"},
      {SettingsPage::lockScreen, {"Size", "Medium"}, Op::press, 0, keys::widgetSize, "medium"},
      {SettingsPage::wallpaper, {"Turn On"}, Op::press, 0, keys::desktopMode, true},
      {SettingsPage::wallpaper, {"Shows", "Art"}, Op::toggle, 0, keys::wpArt, false},
      {SettingsPage::wallpaper, {"Shows", "Lyrics"}, Op::toggle, 0, keys::wpLyrics, false},
      {SettingsPage::wallpaper, {"Shows", "Clock"}, Op::toggle, 0, keys::wpClock, false},
      {SettingsPage::wallpaper, {"Shows", "Visuals"}, Op::toggle, 0, keys::wpVisualizer, false},
      {SettingsPage::wallpaper, {"Shows", "Visuals"}, Op::toggle, 0, keys::wpVisualizer, true},
      {SettingsPage::wallpaper, {"Icon tint", "Album colour"}, Op::press, 0, keys::iconTint, true},
      {SettingsPage::wallpaper, {"Icon tint", "Off"}, Op::press, 0, keys::iconTint, false},
      {SettingsPage::power, {"Battery saver", "Auto"}, Op::press, 0, keys::batterySaver, "auto"},
      {SettingsPage::power, {"Battery saver", "On"}, Op::press, 0, keys::batterySaver, "on"},
      {SettingsPage::power, {"Battery saver", "Off"}, Op::press, 0, keys::batterySaver, "off"},
      {SettingsPage::permissions, {"Music"}, Op::press, 0, {}, {},
       [](FakeSettingsSources& s) { return s.panes.endsWith("Privacy_Automation"); }},
      {SettingsPage::permissions, {"Audio", "Fix…"}, Op::press, 0, {}, {},
       [](FakeSettingsSources& s) { return s.panes.endsWith("Privacy_ScreenCapture"); }},
      {SettingsPage::about, {"Check for Updates"}, Op::press, 0, {}, {}, [](FakeSettingsSources& s) { return s.updateChecks == 1; }},
      {SettingsPage::about, {"Email"}, Op::press, 0, {}, {},
       [](FakeSettingsSources& s) { return !s.opened.isEmpty() && s.opened.last().scheme() == "mailto"; }},
      {SettingsPage::about, {"Report a Problem"}, Op::press, 0, {}, {}, [](FakeSettingsSources& s) { return s.problemReports == 1; }},
      {SettingsPage::about, {"Join the Discord"}, Op::press, 0, {}, {},
       [](FakeSettingsSources& s) { return !s.opened.isEmpty() && s.opened.last().toString() == QStringLiteral(QO_COMMUNITY_INVITE_URL); }},
      {SettingsPage::about, {"Open"}, Op::press, 0, {}, {},
       [](FakeSettingsSources& s) { return !s.opened.isEmpty() && s.opened.last().scheme() == "https"; }},
      {SettingsPage::about, {"Read"}, Op::press, 0, {}, {},
       [](FakeSettingsSources& s) { return !s.opened.isEmpty() && s.opened.last().isLocalFile(); }},
  };

  // Ids of panel elements matched to an interface the table reached.
  QSet<QString> operated;
  // For each visited page, the ids of every operable control it showed, excluding "sidebar/" ids
  // because tabs are reached through the Pages path rather than by table rows.
  QMap<SettingsPage, QSet<QString>> operable;
  auto collectOperable = [&](SettingsPage page) {
    for (const auto& e : panel.elements().elements)
      if (e.control->operable() && !e.control->id.startsWith("sidebar/")) operable[page].insert(e.control->id);
  };
  // Starts empty, so the first row always presses its page's tab.
  std::optional<SettingsPage> current;
  for (const Reach& r : table) {
    // Labels each failure with the page and path, e.g. "lyrics / Size / Large".
    SCOPED_TRACE(toRaw(r.page).toStdString() + " / " + r.path.join(" / ").toStdString());
    // Runs only when a row's page differs from the row before it.
    if (current != r.page) {
      // Move to the page through its sidebar tab.
      QAccessibleInterface* tab = test::findPath(root, {QStringLiteral("Pages"), pageTitle(r.page)});
      ASSERT_NE(tab, nullptr);
      EXPECT_EQ(tab->role(), QAccessible::PageTab);
      operate(tab, Op::press, 0);
      // Pressing the tab stores the page's raw name under settingsPage.
      EXPECT_EQ(src.store->stringValue(keys::settingsPage), toRaw(r.page));
      EXPECT_TRUE(tab->state().selected);
      current = r.page;
      // Collected before any row of the page runs, so controls shown on arrival count even if a
      // later row hides them.
      collectOperable(r.page);
    }
    // The search starts at the current page's pane, so names used on more than one page, such as
    // "Size" on the lyrics and lock screen pages, resolve to the page that is shown.
    QAccessibleInterface* e = test::findPath(test::pagePane(root), r.path);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->state().disabled);
    // A name alone can match several elements, e.g. the many "On" and "Off" pills. An element
    // counts only when its rectangle, rounded outward by toAlignedRect and mapped to global
    // coordinates, equals the interface's rectangle; a rect of (10.5, 4, 20, 8) becomes (10, 4,
    // 21, 8) before mapping.
    for (const auto& el : panel.elements().elements) {
      const QRect local = el.rect.toAlignedRect();
      if (el.control->name == e->text(QAccessible::Name) && QRect(panel.mapToGlobal(local.topLeft()), local.size()) == e->rect())
        operated.insert(el.control->id);
    }
    operate(e, r.op, r.value);
    // Rows with an empty key skip the store comparison and rely on `check`.
    if (!r.key.isEmpty()) {
      const QVariant got = src.store->object(r.key);
      // Slider values are doubles, so they are compared within 1e-9 instead of exactly.
      if (r.expected.typeId() == QMetaType::Double)
        EXPECT_NEAR(got.toDouble(), r.expected.toDouble(), 1e-9);
      else
        EXPECT_EQ(got, r.expected) << got.toString().toStdString();
    }
    if (r.check) {
      EXPECT_TRUE(r.check(src));
    }
    // What a page showed after an operation also counts as reachable.
    collectOperable(r.page);
  }
  // Every operable control that any page showed was operated by the table.
  for (auto it = operable.begin(); it != operable.end(); ++it)
    for (const QString& id : it.value()) EXPECT_TRUE(operated.contains(id)) << toRaw(it.key()).toStdString() << ": " << id.toStdString();
}

// The Spotify and Music rows are each one element that reads the whole row.
TEST(SettingsAccessibility, AutomationRowsAreSingleElements) {
  FakeSettingsSources src;
  // The page is stored before the panel is built, so the panel opens on Permissions without
  // pressing a tab.
  src.store->set(keys::settingsPage, QStringLiteral("permissions"));
  src.spotify = AutomationState::appNotRunning;
  src.music = AutomationState::denied;
  SettingsPanel panel(src);
  QAccessibleInterface* root = test::accessibleOf(panel);
  QAccessibleInterface* spotify = test::findPath(test::pagePane(root), {"Spotify"});
  ASSERT_NE(spotify, nullptr);
  // No children means the name, status and description are read as one element rather than as
  // separate parts.
  EXPECT_EQ(spotify->childCount(), 0);
  EXPECT_EQ(spotify->text(QAccessible::Value), "App not open");
  EXPECT_EQ(spotify->text(QAccessible::Description), "Lets the app see what's playing and control it.");
  // The Spotify row in the "App not open" state offers no actions, while the blocked Music row
  // below is a Button.
  EXPECT_EQ(spotify->actionInterface(), nullptr);
  QAccessibleInterface* music = test::findPath(test::pagePane(root), {"Music"});
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->childCount(), 0);
  EXPECT_EQ(music->text(QAccessible::Value), "Blocked");
  EXPECT_EQ(music->role(), QAccessible::Button);
  // The Audio row is not combined: its parts are elements of their own.
  QAccessibleInterface* audio = test::findPath(test::pagePane(root), {"Audio"});
  ASSERT_NE(audio, nullptr);
  EXPECT_NE(test::findPath(audio, {"Fix…"}), nullptr);
}

// Roles, states and values as the platform's own controls report them.
TEST(SettingsAccessibility, ControlsReportRoleStateAndValue) {
  FakeSettingsSources src;
  // Pulse background with Auto off makes the Bass slider enabled and visible on the Appearance
  // page.
  src.store->set(keys::settingsPage, QStringLiteral("appearance"));
  src.store->set(keys::backgroundStyle, QStringLiteral("pulse"));
  src.store->set("bgMixAuto", false);
  // A stored 0.5 is reported both as the numeric value 0.5 and as the text "50%".
  src.store->set("bgBass", 0.5);
  SettingsPanel panel(src);
  QAccessibleInterface* root = test::accessibleOf(panel);
  // Searched from the root rather than the page pane; the names are unique enough here.
  QAccessibleInterface* pulse = test::findPath(root, {"Background", "Pulse"});
  ASSERT_NE(pulse, nullptr);
  EXPECT_EQ(pulse->role(), QAccessible::RadioButton);
  EXPECT_TRUE(pulse->state().checked);
  // Only the stored option of the Background group reports as checked.
  EXPECT_FALSE(test::findPath(root, {"Background", "Flowing"})->state().checked);
  QAccessibleInterface* bass = test::findPath(root, {"Pulse follows", "Bass"});
  ASSERT_NE(bass, nullptr);
  EXPECT_EQ(bass->role(), QAccessible::Slider);
  EXPECT_DOUBLE_EQ(bass->valueInterface()->currentValue().toDouble(), 0.5);
  EXPECT_EQ(bass->text(QAccessible::Value), "50%");
  QAccessibleInterface* autoChip = test::findPath(root, {"Pulse follows", "Auto"});
  EXPECT_FALSE(autoChip->state().checked);
  EXPECT_EQ(autoChip->text(QAccessible::Description), "Let Quorvane Orbel find each song's main instruments");
  // With Auto on, the sliders are disabled and refuse values.
  src.store->set("bgMixAuto", true);
  EXPECT_TRUE(bass->state().disabled);
  bass->valueInterface()->setCurrentValue(0.9);
  // The refused value leaves the stored 0.5 unchanged.
  EXPECT_DOUBLE_EQ(src.store->doubleValue("bgBass"), 0.5);
  // Increase and decrease step a slider as the keyboard would.
  src.store->set("bgMixAuto", false);
  // One increase step takes the slider from 0.5 to 0.55, a step of 0.05.
  bass->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_NEAR(src.store->doubleValue("bgBass"), 0.55, 1e-9);
}

}  // namespace
}  // namespace qo
