/*
 * Checks which elements each settings page shows, hides or disables in a given state, and the
 * texts and actions those pages produce. The main table pairs a named Condition with a Prepare
 * callback. That callback edits fresh FakeSettingsSources before a SettingsPanel is built, and the
 * test helpers then query the panel by element id. Other tests drive a panel that already exists.
 * They write to its store, or change source fields and call touch(), or activate elements. They
 * then check what the sources recorded: opened addresses, opened panes, queued preparations,
 * retranslations and lyric syncs. SettingsPanel's static helpers for captions, relative dates and
 * permission looks are checked directly against tables.
 */
#include <gtest/gtest.h>

#include "settings/settingspanel.h"
#include "support/fakesettingssources.h"
#include "panelhelpers.h"

namespace qo {
namespace {

using test::FakeSettingsSources;
using Prepare = std::function<void(FakeSettingsSources&)>;

// What a page shows, and whether it responds, under a state.
struct Condition {
  // Passed to SCOPED_TRACE, so a failing expectation names its row.
  const char* name;
  // An id listed in both present and disabled must show and be disabled; the present loop excuses
  // it from the enabled check.
  SettingsPage page;
  // May be empty, in which case the row runs against the defaults alone.
  Prepare setup;
  QStringList present;   // element ids that show (and respond unless listed in `disabled`)
  QStringList absent;    // element ids that do not show
  QStringList disabled;  // shown but unresponsive
};

// Captures key and value by value, so the returned Prepare stays valid after this call returns.
Prepare set(const QString& key, const QVariant& value) {
  return [=](FakeSettingsSources& s) { s.store->set(key, value); };
}
// Runs a and then b. Nested both() calls chain three or four steps, and a later step can overwrite
// an earlier store write.
Prepare both(Prepare a, Prepare b) {
  return [=](FakeSettingsSources& s) {
    a(s);
    b(s);
  };
}

// Fed in as the overlay reason and then looked up as a caption, so the panel must show it word for
// word.
const QString kReason = "Safe mode: the lock screen overlay is off.";
// Captions are found by "caption:" plus their exact text, so any change of wording on a page
// breaks these lookups.
QString captionId(const QString& text) { return "caption:" + text; }

TEST(SettingsPageConditions, VisibilityAndEnabledRules) {
  const QString audioNote = captionId("The app is about to start listening to your music app. Once a song plays, the "
                                      "visuals will start moving.");
  const QString audioNoteLocked = captionId("This needs audio access. Unlock your computer and it starts when a song plays.");
  const QString privacy = captionId("To find lyrics, the app sends the song's title, artist, album and length to LRCLIB, "
                                    "a free lyrics site run by the community. Nothing is sent while this is off.");
  const QString langCaption = captionId("Translates into English, and works with songs that switch languages too. It's done "
                                        "on your computer, so the lyrics don't get sent anywhere.");
  // These Prepares change fields of the sources rather than store keys.
  Prepare reason = [](FakeSettingsSources& s) { s.overlayReason = kReason; };
  Prepare playing = [](FakeSettingsSources& s) { s.playing = true; };
  Prepare plain = [](FakeSettingsSources& s) { s.status = LyricsStatus::plain; };
  // A note with the flag true gets a "download/<code>" button. A note with the flag false shows
  // its text as a caption and gets no button, as the "translate with notes" row checks.
  Prepare note = [](FakeSettingsSources& s) { s.notes = {{"ko", true, "Korean needs a download."}, {"ja", false, "Japanese is not supported."}}; };
  // Each row is: name, page, setup, present, absent, disabled. Some controls are shown but
  // disabled until a setting allows them. The widget colours need a theme such as albumGlow. Orbel
  // intensity needs orbelAuto set to false. Lyric timing and downloads are off on the lock screen.
  // With the overlay off, the lock screen's choices are disabled. With the wallpaper off, the
  // chips and the icon tint are disabled. The audio note depends on the visuals style, the
  // background style, whether audio was heard and the lock screen.
  const std::vector<Condition> table = {
      {"reason shows", SettingsPage::general, reason, {captionId(kReason)}, {}, {}},
      {"reason hidden when switched off by the user", SettingsPage::general,
       both(reason, set(keys::lockOverlayDisabled, true)), {}, {captionId(kReason)}, {}},
      {"widget colours need a theme", SettingsPage::customise, {}, {}, {}, {keys::themeWidget + "/1"}},
      {"widget colours with album glow", SettingsPage::customise, set(keys::theme, "albumGlow"),
       {keys::themeWidget + "/1"}, {}, {}},
      {"flowing: no pulse rows", SettingsPage::appearance, {}, {keys::motion}, {keys::pulseStrength, "bg/mix"}, {}},
      {"pulse rows", SettingsPage::appearance, set(keys::backgroundStyle, "pulse"), {keys::pulseStrength, "bg/mix"}, {}, {}},
      {"audio note for orbel on appearance", SettingsPage::appearance, {}, {audioNote}, {}, {}},
      {"no audio note once heard", SettingsPage::appearance, set(keys::audioTapGranted, true), {}, {audioNote}, {}},
      {"no audio note without visuals", SettingsPage::appearance, set(keys::audioBars, "off"), {}, {audioNote}, {}},
      {"audio note on the lock screen", SettingsPage::appearance, [](FakeSettingsSources& s) { s.lockScreen = true; },
       {audioNoteLocked}, {audioNote}, {}},
      {"orbel rows", SettingsPage::visualizer, {}, {"orbel/intensity", "orbel/mix"}, {"visualsHelp/open"}, {"orbel/intensity"}},
      {"intensity by hand", SettingsPage::visualizer, set(keys::orbelAuto, false), {"orbel/intensity"}, {}, {}},
      {"style off", SettingsPage::visualizer, set(keys::audioBars, "off"), {}, {"orbel/intensity", "orbel/mix", audioNote}, {}},
      {"bars", SettingsPage::visualizer, set(keys::audioBars, "underControls"), {audioNote}, {"orbel/mix"}, {}},
      {"help card while playing unheard", SettingsPage::visualizer, both(playing, set(keys::audioBars, "off")),
       {"visualsHelp/open"}, {audioNote}, {}},
      {"style off with pulse background: note shows", SettingsPage::visualizer,
       both(set(keys::audioBars, "off"), set(keys::backgroundStyle, "pulse")), {audioNote}, {}, {}},
      {"lyrics off", SettingsPage::lyrics, {}, {keys::lyricsEnabled, privacy},
       {keys::syncReminders, keys::lyricsSize, keys::lyricsTranslate, "lyrics/sync"}, {}},
      {"lyrics on", SettingsPage::lyrics, set(keys::lyricsEnabled, true),
       {keys::syncReminders, keys::lyricsSize, keys::fillSpeed, keys::lyricsTranslate},
       {privacy, "lyrics/sync", langCaption}, {}},
      {"untimed lyrics offer timing", SettingsPage::lyrics, both(set(keys::lyricsEnabled, true), plain), {"lyrics/sync"}, {}, {}},
      {"own timing offers a redo", SettingsPage::lyrics,
       both(set(keys::lyricsEnabled, true), [](FakeSettingsSources& s) { s.timed = true; }), {"lyrics/sync"}, {}, {}},
      {"no timing on the lock screen", SettingsPage::lyrics,
       both(both(set(keys::lyricsEnabled, true), plain), [](FakeSettingsSources& s) { s.lockScreen = true; }), {}, {},
       {"lyrics/sync"}},
      {"translate without notes", SettingsPage::lyrics,
       both(set(keys::lyricsEnabled, true), set(keys::lyricsTranslate, true)), {langCaption}, {"download/ko"}, {}},
      {"translate with notes", SettingsPage::lyrics,
       both(both(set(keys::lyricsEnabled, true), set(keys::lyricsTranslate, true)), note),
       {"download/ko", captionId("Japanese is not supported.")}, {"download/ja", langCaption}, {}},
      {"downloads wait off the lock screen", SettingsPage::lyrics,
       both(both(both(set(keys::lyricsEnabled, true), set(keys::lyricsTranslate, true)), note),
            [](FakeSettingsSources& s) { s.lockScreen = true; }),
       {}, {}, {"download/ko"}},
      {"lock screen on", SettingsPage::lockScreen, {}, {keys::lockOpens, keys::widgetSize}, {"lockScreen/banner/turnOn"}, {}},
      {"lock screen off", SettingsPage::lockScreen, set(keys::lockOverlayDisabled, true), {"lockScreen/banner/turnOn"}, {},
       {keys::lockOpens + "/0", keys::widgetPosition + "/0", keys::widgetSize + "/0"}},
      {"wallpaper off", SettingsPage::wallpaper, {}, {"wallpaper/banner/turnOn"}, {"chips/" + keys::wpLyrics},
       {"chips/" + keys::wpArt, keys::iconTint + "/1"}},
      {"wallpaper on with lyrics", SettingsPage::wallpaper,
       both(set(keys::desktopMode, true), set(keys::lyricsEnabled, true)),
       {"chips/" + keys::wpArt, "chips/" + keys::wpLyrics, "chips/" + keys::wpClock, "chips/" + keys::wpVisualizer}, {"wallpaper/banner/turnOn"}, {}},
      {"update busy", SettingsPage::about, [](FakeSettingsSources& s) { s.busy = true; }, {}, {}, {"about/update"}},
  };
  // Every row gets fresh sources and a fresh panel, so no state carries from one row to the next.
  for (const Condition& c : table) {
    SCOPED_TRACE(c.name);
    FakeSettingsSources src;
    // The page is stored before setup runs, so a setup that writes the page key would win.
    src.store->set(keys::settingsPage, toRaw(c.page));
    if (c.setup) c.setup(src);
    SettingsPanel panel(src);
    for (const QString& id : c.present) {
      EXPECT_TRUE(test::hasElement(panel, id)) << "missing " << id.toStdString();
      // Ids listed as disabled skip this check here and are checked the other way round below.
      EXPECT_TRUE(test::elementEnabled(panel, id) || c.disabled.contains(id)) << "disabled " << id.toStdString();
    }
    for (const QString& id : c.absent) EXPECT_FALSE(test::hasElement(panel, id)) << "shown " << id.toStdString();
    for (const QString& id : c.disabled) {
      EXPECT_TRUE(test::hasElement(panel, id)) << "missing " << id.toStdString();
      EXPECT_FALSE(test::elementEnabled(panel, id)) << "enabled " << id.toStdString();
      // A disabled element must also refuse activation, so being disabled blocks the action, not
      // only the look.
      EXPECT_FALSE(panel.activate(id));
    }
  }
}

// The caption is the saver mode's base text plus a suffix for the power level. Full adds nothing,
// while reduced and minimal each add a sentence that starts with a space.
TEST(SettingsPageTexts, PowerCaptionTable) {
  const QString off = "Runs at full speed all the time.";
  const QString autoText = "On battery, it turns off the orbel and beat pulse and slows everything else down to save "
                           "power. In power saver mode the animations stop.";
  const QString on = "Always runs lighter: no orbel or beat pulse, and a lower frame rate. In power saver mode the "
                     "animations stop.";
  const QString reduced = " At the moment it's running lighter.";
  const QString minimal = " Power saver mode is on, so animations are paused.";
  struct Case {
    BatterySaver saver;
    PowerLevel power;
    QString text;
  };
  const Case cases[] = {
      {BatterySaver::off, PowerLevel::full, off},          {BatterySaver::off, PowerLevel::reduced, off + reduced},
      {BatterySaver::off, PowerLevel::minimal, off + minimal}, {BatterySaver::auto_, PowerLevel::full, autoText},
      {BatterySaver::auto_, PowerLevel::reduced, autoText + reduced}, {BatterySaver::on, PowerLevel::minimal, on + minimal},
  };
  for (const Case& c : cases) EXPECT_EQ(SettingsPanel::batterySaverCaption(c.saver, c.power), c.text);
  // The page follows the power level live.
  FakeSettingsSources src;
  src.store->set(keys::settingsPage, "power");
  SettingsPanel panel(src);
  EXPECT_TRUE(test::hasElement(panel, captionId(off)));
  src.powerLevel = PowerLevel::minimal;
  // powerLevel is a field of the sources, not a store key; the caption picks up the change after
  // touch().
  src.touch();
  EXPECT_TRUE(test::hasElement(panel, captionId(off + minimal)));
}

TEST(SettingsPageTexts, CustomiseCaptions) {
  FakeSettingsSources src;
  src.store->set(keys::settingsPage, "customise");
  SettingsPanel panel(src);
  EXPECT_TRUE(test::hasElement(panel, captionId("The original look. See-through, and it suits pretty much any wallpaper.")));
  EXPECT_TRUE(test::hasElement(panel, captionId("Pick a theme above first, then you can use its colours on the widget and "
                                                "buttons too.")));
  EXPECT_TRUE(test::hasElement(panel, captionId("Panels are see-through and pick up the colours behind them.")));
  // Choosing albumGlow changes the theme caption and makes the widget colours row usable. Glass
  // "/1" is the second option, since "/0" is On.
  ASSERT_TRUE(panel.activate("theme/albumGlow"));
  ASSERT_TRUE(panel.activate(keys::glassEffect + "/1"));
  EXPECT_TRUE(test::hasElement(panel, captionId("Picks up the main colour from whatever album is playing. My personal "
                                                "favourite.")));
  EXPECT_TRUE(test::hasElement(panel, captionId("Uses the album glow colours on the lock screen widget and the round buttons "
                                                "as well, so it all matches.")));
  EXPECT_TRUE(test::hasElement(panel, captionId("Panels are solid instead. Easier to read if your wallpaper is busy.")));
  // The glass row lists On first.
  EXPECT_EQ(panel.elements().find(keys::glassEffect + "/0")->control->name, "On");
}

TEST(SettingsPageTexts, UpdateStatusAndRelativeDates) {
  const QDateTime now = QDateTime::fromString("2026-03-10T12:00:00Z", Qt::ISODate);
  // A non-empty status message is returned unchanged, whatever the last-check date.
  EXPECT_EQ(SettingsPanel::updateStatusText("You're up to date (version 1.0).", now.addDays(-1), now),
            "You're up to date (version 1.0).");
  // With no message, a missing date gives the prompt to check, and a date gives "Last checked"
  // followed by relativeDate.
  EXPECT_EQ(SettingsPanel::updateStatusText("", std::nullopt, now), "Check whether there's a newer version.");
  EXPECT_EQ(SettingsPanel::updateStatusText("", now.addDays(-1), now), "Last checked yesterday.");
  // Each pair is a signed offset in seconds from now and the expected phrase. Negative offsets are
  // in the past and positive ones in the future. For example, -7 days reads "last week" while -14
  // days reads "2 weeks ago", and +86400 reads "tomorrow".
  const std::pair<qint64, QString> cases[] = {
      {0, "now"},        {-30, "30 seconds ago"}, {-60, "1 minute ago"},  {-7200, "2 hours ago"},
      {-86400, "yesterday"}, {-3 * 86400, "3 days ago"}, {-7 * 86400, "last week"}, {-14 * 86400, "2 weeks ago"},
      {-40 * 86400, "last month"}, {-400 * 86400, "last year"}, {3600, "in 1 hour"}, {86400, "tomorrow"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(SettingsPanel::relativeDate(now.addSecs(seconds), now), text);

  FakeSettingsSources src;
  src.store->set(keys::settingsPage, "about");
  SettingsPanel panel(src);
  // The about page's caption is the status text followed by this fixed tail.
  const QString tail = " It also checks each time the app opens, and always asks before installing.";
  EXPECT_TRUE(test::hasElement(panel, captionId("Check whether there's a newer version." + tail)));
  EXPECT_EQ(panel.elements().find("about/update")->control->name, "Check for Updates");
  // busy is a field of the sources, so the button is renamed to "Checking…" only after touch().
  src.busy = true;
  src.touch();
  EXPECT_EQ(panel.elements().find("about/update")->control->name, "Checking…");
  src.busy = false;
  src.update = "You're up to date (version 1.2.3).";
  src.touch();
  EXPECT_TRUE(test::hasElement(panel, captionId(src.update + tail)));
  // The site caption drops "https://"; the address opened keeps it.
  ASSERT_TRUE(panel.activate("about/website"));
  // Opened addresses are recorded on the sources, so the full scheme can be checked there.
  EXPECT_EQ(src.opened.last().scheme(), "https");
  bool siteCaption = false;
  for (const auto& e : panel.elements().elements)
    siteCaption |= e.control->name.startsWith("Downloads, install help and news at ") && !e.control->name.contains("https://");
  EXPECT_TRUE(siteCaption);
  // No licence file: "Read" does nothing.
  const auto before = src.opened.size();
  // activate still returns true, so the element accepts the press even though nothing opens.
  ASSERT_TRUE(panel.activate("about/licence"));
  EXPECT_EQ(src.opened.size(), before);
}

TEST(SettingsPagePermissions, RowsByState) {
  struct Case {
    AutomationState access;
    QString word;
    QColor dot;
    bool fix;
  };
  // Allowed and denied get their own dot colours, while notAsked, appNotRunning and unknown share
  // one. Only denied offers a fix.
  const Case cases[] = {
      {AutomationState::allowed, "Allowed", QColor(52, 199, 89), false},
      {AutomationState::denied, "Blocked", QColor(255, 59, 48), true},
      {AutomationState::notAsked, "Not asked yet", QColor(142, 142, 147), false},
      {AutomationState::appNotRunning, "App not open", QColor(142, 142, 147), false},
      {AutomationState::unknown, "Unknown", QColor(142, 142, 147), false},
  };
  for (const Case& c : cases) {
    const auto look = SettingsPanel::accessLook(c.access);
    EXPECT_EQ(look.word, c.word);
    EXPECT_EQ(look.dot.toRgb(), c.dot);
    EXPECT_EQ(look.fix, c.fix);
  }
  // Audio confirmed reads "Working" with no fix; unconfirmed reads "Not confirmed yet" and offers
  // one.
  EXPECT_EQ(SettingsPanel::audioLook(true).word, "Working");
  EXPECT_FALSE(SettingsPanel::audioLook(true).fix);
  EXPECT_EQ(SettingsPanel::audioLook(false).word, "Not confirmed yet");
  EXPECT_TRUE(SettingsPanel::audioLook(false).fix);

  FakeSettingsSources src;
  src.store->set(keys::settingsPage, "permissions");
  src.spotify = AutomationState::appNotRunning;
  src.music = AutomationState::denied;
  SettingsPanel panel(src);
  // Showing the panel asks the sources for one permission refresh.
  panel.show();
  EXPECT_EQ(src.permissionRefreshes, 1);
  // A row for an app that is not open has no action at all, not just a disabled one.
  EXPECT_EQ(panel.elements().find("perm/spotify")->control->action, nullptr);
  // The blocked music row opens the automation pane, and the audio fix opens the screen-capture
  // pane.
  ASSERT_TRUE(panel.activate("perm/music"));
  EXPECT_EQ(src.panes, QStringList{"Privacy_Automation"});
  ASSERT_TRUE(panel.activate("perm/audio/fix"));
  EXPECT_EQ(src.panes.last(), "Privacy_ScreenCapture");
  // States changed elsewhere show when they are published; the audio row follows its setting.
  src.store->set(keys::audioTapGranted, true);
  EXPECT_FALSE(test::hasElement(panel, "perm/audio/fix"));
  EXPECT_EQ(panel.elements().find("perm/audio")->control->value, "Working");
  EXPECT_TRUE(test::hasElement(panel, captionId("Used for the visuals. It only listens to your music app and never records "
                                                "anything.")));
}

// The download of a translation language, from the press to the new translation.
TEST(SettingsPageLyrics, TranslationDownloadPhases) {
  FakeSettingsSources src;
  src.store->set(keys::settingsPage, "lyrics");
  src.store->set(keys::lyricsEnabled, true);
  src.store->set(keys::lyricsTranslate, true);
  src.language = "de";
  // Both notes have the flag true, so each gets a download button.
  src.notes = {{"ko", true, "Korean"}, {"es", true, "Spanish"}};
  SettingsPanel panel(src);
  // Before any press there is no download in progress.
  EXPECT_FALSE(panel.download());
  ASSERT_TRUE(panel.activate("download/ko"));
  // The download pairs the pressed note's code with the sources' language, and the press queues
  // one preparation.
  EXPECT_EQ(panel.download(), std::make_pair(QString("ko"), QString("de")));
  ASSERT_EQ(src.preparations.size(), 1u);
  // A second press replaces the first; only the latest one's end finishes the download.
  ASSERT_TRUE(panel.activate("download/es"));
  EXPECT_EQ(panel.download(), std::make_pair(QString("es"), QString("de")));
  // Finishing the first, replaced preparation leaves the download running and asks for no
  // retranslation.
  src.pendingPreparations[0]();
  EXPECT_TRUE(panel.download());
  EXPECT_EQ(src.retranslations, 0);
  // Whatever the outcome (here the user declined), the state clears and the lyrics are translated again.
  src.pendingPreparations[1]();
  EXPECT_FALSE(panel.download());
  EXPECT_EQ(src.retranslations, 1);
}

TEST(SettingsPageLyrics, SyncButtonAndLanguageName) {
  FakeSettingsSources src;
  src.store->set(keys::settingsPage, "lyrics");
  src.store->set(keys::lyricsEnabled, true);
  src.store->set(keys::lyricsTranslate, true);
  src.status = LyricsStatus::plain;
  // With no language label the caption says "your language"; the default sources name English
  // instead.
  src.languageLabel = std::nullopt;
  SettingsPanel panel(src);
  EXPECT_EQ(panel.elements().find("lyrics/sync")->control->name, "Sync lyrics…");
  EXPECT_TRUE(test::hasElement(panel, captionId("This song's lyrics aren't timed, so they won't follow along. You can time "
                                                "them yourself in one listen, and share it so everyone gets it.")));
  EXPECT_TRUE(test::hasElement(panel, captionId("Translates into your language, and works with songs that switch languages "
                                                "too. It's done on your computer, so the lyrics don't get sent anywhere.")));
  // Pressing sync on untimed lyrics counts one lyric sync on the sources.
  ASSERT_TRUE(panel.activate("lyrics/sync"));
  EXPECT_EQ(src.lyricSyncs, 1);
  // Marking the lyrics as timed renames the button to "Redo…" and swaps the caption after touch().
  src.timed = true;
  src.touch();
  EXPECT_EQ(panel.elements().find("lyrics/sync")->control->name, "Redo…");
  EXPECT_TRUE(test::hasElement(panel, captionId("You timed this song yourself, so it follows along now.")));
}

}  // namespace
}  // namespace qo

namespace qo {
namespace {

// Where the system has no privacy settings to open (Linux), no button pretends to open them.
TEST(SettingsPagePermissions, NoFixButtonsWithoutPrivacySettings) {
  test::FakeSettingsSources src;
  // Without privacy settings, the denied row still reads "Blocked" but refuses activation. The
  // audio fix and the visuals help stay hidden even while playing, and no pane is ever opened.
  src.privacySettings = false;
  src.store->set(keys::settingsPage, "permissions");
  src.music = AutomationState::denied;
  src.playing = true;
  SettingsPanel panel(src);
  EXPECT_EQ(panel.elements().find("perm/music")->control->value, "Blocked");
  EXPECT_FALSE(panel.activate("perm/music"));
  EXPECT_FALSE(test::hasElement(panel, "perm/audio/fix"));
  // selectPage switches this panel's page in place, so the visualizer page is checked under the
  // same sources.
  panel.selectPage(SettingsPage::visualizer);
  EXPECT_FALSE(test::hasElement(panel, "visualsHelp/open"));
  EXPECT_TRUE(src.panes.isEmpty());
}

}  // namespace
}  // namespace qo
