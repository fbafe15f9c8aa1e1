/*
 * Checks the rules of the two band-mix editors, "bg" and "orbel": copying, syncing, clamping,
 * percent rounding and the all-down warning. It also checks how the panel draws those rows, the
 * segmented and chip controls, and the sidebar item colours. The rule tests run on a Defaults
 * store filled by registerDefaultSettings, so every key starts at its registered default. The view
 * tests build a SettingsPanel or a PanelContext over FakeSettingsSources and look elements up by
 * id. A store write shows in the very next elements() lookup.
 */
#include <gtest/gtest.h>

#include "platform/defaults.h"
#include "settings/controls.h"
#include "settings/panelsettings.h"
#include "settings/settingspanel.h"
#include "support/fakesettingssources.h"

namespace qo {
namespace {

// Each test gets its own store filled with the registered defaults, so orbelMids starts at 1.0 and
// both MixAuto keys start true, as the first assertions rely on.
class BandMixRules : public ::testing::Test {
 protected:
  BandMixRules() : d(QString()) { registerDefaultSettings(d); }
  Defaults d;
};

// The copy rules of the two mix editors.
TEST_F(BandMixRules, SyncCopiesAndMirrorsWhileOn) {
  // Unsynced: a change stays in its own prefix.
  setBandValue(d, "bg", Band::mids, 0.4);
  EXPECT_EQ(d.doubleValue("bgMids"), 0.4);
  // The ring's mids keep their default of 1.0, which shows that a write made while unsynced stays
  // in its own prefix.
  EXPECT_EQ(d.doubleValue("orbelMids"), 1.0);
  toggleMixAuto(d, "bg");
  // Auto is also per prefix: bg flips from its default of on to off, while orbel stays on.
  EXPECT_FALSE(d.boolValue("bgMixAuto"));
  EXPECT_TRUE(d.boolValue("orbelMixAuto"));

  // Turning sync on from the ring's editor copies the ring's mix and Auto state to "bg".
  d.set("orbelBass", 0.7);
  // Sync is switched on from the orbel editor, so orbel is the source. bg takes bass 0.7, mids 1.0
  // (overwriting its 0.4), treble 0.0 and Auto true.
  toggleMixSync(d, "orbel");
  EXPECT_TRUE(d.boolValue(keys::syncBandMixes));
  EXPECT_EQ(d.doubleValue("bgBass"), 0.7);
  EXPECT_EQ(d.doubleValue("bgMids"), 1.0);
  EXPECT_EQ(d.doubleValue("bgTreble"), 0.0);
  EXPECT_TRUE(d.boolValue("bgMixAuto"));

  // While synced, every band and Auto change goes to both.
  setBandValue(d, "bg", Band::mids, 0.4);
  // The write went through the bg editor but lands in orbel too, because the shared sync key is
  // now true.
  EXPECT_EQ(d.doubleValue("orbelMids"), 0.4);
  toggleMixAuto(d, "orbel");
  EXPECT_FALSE(d.boolValue("orbelMixAuto"));
  EXPECT_FALSE(d.boolValue("bgMixAuto"));

  // Turning sync off copies nothing.
  d.set("orbelTreble", 0.9);
  // Either prefix toggles the same syncBandMixes key; switching off leaves bg's treble at 0.0
  // instead of copying orbel's 0.9.
  toggleMixSync(d, "bg");
  EXPECT_FALSE(d.boolValue(keys::syncBandMixes));
  EXPECT_EQ(d.doubleValue("bgTreble"), 0.0);
  setBandValue(d, "orbel", Band::bass, 0.1);
  // bg bass still holds the 0.7 copied at sync-on, so writes have gone back to staying in their
  // own prefix.
  EXPECT_EQ(d.doubleValue("bgBass"), 0.7);
}

TEST_F(BandMixRules, OtherPrefixAndValues) {
  EXPECT_EQ(otherBandPrefix("bg"), "orbel");
  EXPECT_EQ(otherBandPrefix("orbel"), "bg");
  // Any prefix other than "bg", even an unknown one, maps to "bg".
  EXPECT_EQ(otherBandPrefix("x"), "bg");
  // Written values stay within 0…1.
  setBandValue(d, "bg", Band::bass, 3.0);
  // 3.0 is clamped down to 1.0 and -1.0 up to 0.0 before it is stored.
  EXPECT_EQ(d.doubleValue("bgBass"), 1.0);
  setBandValue(d, "bg", Band::bass, -1.0);
  EXPECT_EQ(d.doubleValue("bgBass"), 0.0);
}

TEST(BandPercent, RoundsHalvesAwayFromZeroAndClamps) {
  // Each pair is a fraction and its expected percent. 0.125 is 12.5 and rounds up to 13. 0.005 is
  // 0.5 and rounds to 1, while 0.004 gives 0. 0.999 gives 100 and 0.994 gives 99. Values above 1,
  // negatives and NaN are clamped into 0 to 100, with NaN reading 0.
  const std::pair<double, int> cases[] = {{0.5, 50},  {0.125, 13}, {0.005, 1},    {0.004, 0},
                                          {1.0, 100}, {1e9, 100},  {-0.2, 0},     {std::nan(""), 0},
                                          {0.0, 0},   {0.999, 100}, {0.994, 99}};
  for (const auto& [v, want] : cases) EXPECT_EQ(bandPercent(v), want) << v;
}

TEST(BandMixWarning, OnlyWhileSetByHandAndAllDown) {
  struct Case {
    bool autoOn;
    double bass, mids, treble;
    bool warn;
  };
  // Auto on never warns. With Auto off, a lone band at 0.005 still warns even though it reads 1%,
  // while two bands at 0.005 or one at 0.01 do not. The cutoff is therefore not each band's
  // displayed percent.
  const Case cases[] = {{false, 0, 0, 0, true},       {false, 0.005, 0, 0, true}, {false, 0.005, 0.005, 0, false},
                        {false, 0.01, 0, 0, false},   {true, 0, 0, 0, false},     {false, 0, 1, 0, false}};
  for (const Case& c : cases) {
    BandMixSettings m;
    m.autoOn = c.autoOn;
    m.bass = c.bass;
    m.mids = c.mids;
    m.treble = c.treble;
    EXPECT_EQ(bandMixWarning(m), c.warn) << c.bass << " " << c.mids << " " << c.autoOn;
  }
}

// The editor as drawn: what the rows show and when the warning is up.
TEST(BandSlidersView, ShowsStoredOrAutomaticValues) {
  test::FakeSettingsSources src;
  src.store->set(keys::settingsPage, "appearance");
  src.store->set(keys::backgroundStyle, "pulse");
  src.store->set("bgMixAuto", false);
  // mix is the readout shown while Auto is on; 0.2 and 0.5 later appear as 20% and 50%.
  src.mix = {0.2f, 0.3f, 0.5f};
  SettingsPanel panel(src);
  auto value = [&](const char* id) { return panel.elements().find(id)->control->value; };
  // With Auto off the rows show the stored bg defaults (bass 0, mids 1, treble 0), not the
  // readout.
  EXPECT_EQ(value("bg/Bass"), "0%");
  EXPECT_EQ(value("bg/Mids"), "100%");
  EXPECT_EQ(value("bg/Treble"), "0%");
  // Mids at 100% means the bands are not all down, so no warning element is built.
  EXPECT_EQ(panel.elements().find("bg/warning"), nullptr);
  for (const char* k : {"bgBass", "bgMids", "bgTreble"}) src.store->set(k, 0.0);
  // With all three bands at 0 the warning element appears on the next lookup.
  EXPECT_NE(panel.elements().find("bg/warning"), nullptr);
  src.store->set("bgBass", 0.005);
  EXPECT_EQ(value("bg/Bass"), "1%");
  // Bass at 0.005 reads 1%, yet the warning stays up, matching the bandMixWarning table above.
  EXPECT_NE(panel.elements().find("bg/warning"), nullptr);
  // With Auto on the rows show the readout and are disabled; the stored mix is untouched.
  EXPECT_TRUE(panel.activate("bg/auto"));
  EXPECT_EQ(value("bg/Bass"), "20%");
  EXPECT_EQ(value("bg/Treble"), "50%");
  EXPECT_FALSE(panel.elements().find("bg/Bass")->enabled);
  // With Auto on the warning is dropped even though the stored bands are still all but zero.
  EXPECT_EQ(panel.elements().find("bg/warning"), nullptr);
  EXPECT_TRUE(panel.activate("bg/auto"));
  // Switching Auto back off shows the stored 0.005 again, so the readout never overwrote it.
  EXPECT_EQ(value("bg/Bass"), "1%");
  // Tooltips follow the state.
  EXPECT_EQ(panel.elements().find("bg/auto")->control->tooltip,
            "Let Quorvane Orbel find each song's main instruments");
  EXPECT_EQ(panel.elements().find("bg/sync")->control->tooltip, "Make Pulse and Orbel follow exactly the same mix");
  // Pressing sync changes the element's name and its tooltip together.
  EXPECT_TRUE(panel.activate("bg/sync"));
  EXPECT_EQ(panel.elements().find("bg/sync")->control->name, "Synced");
  EXPECT_EQ(panel.elements().find("bg/sync")->control->tooltip, "Pulse and Orbel move together. Click to unlink.");
}

TEST(SegmentedView, UnknownValueSelectsNothingUntilChosen) {
  test::FakeSettingsSources src;
  Defaults& d = *src.store;
  view::AnimationStore anim;
  PanelContext ctx{ThemeColors::glass(), anim, 0, {}, {}, d, {}};
  // A value that matches none of the options.
  const auto options = enumOptions<Motion>(d, keys::motion, static_cast<Motion>(99),
                                           {{Motion::bouncy, "Bouncy"}, {Motion::smooth, "Smooth"}});
  view::Node n = segmented(ctx, "seg", "Animation", options, 200);
  // No option matches the given value, so every pill starts unchecked.
  for (const auto& pillNode : n.children) EXPECT_FALSE(pillNode.control->checked);
  // The second pill's action writes that option's raw form, "smooth", to keys::motion.
  n.children[1].control->action();
  EXPECT_EQ(d.stringValue(keys::motion), "smooth");
  // Options share the width equally.
  EXPECT_DOUBLE_EQ(n.children[0].rect.width(), n.children[1].rect.width());
}

TEST(ToggleChipsView, AbsentKeyShowsOnAndClickStoresFalse) {
  test::FakeSettingsSources src;
  view::AnimationStore anim;
  PanelContext ctx{ThemeColors::glass(), anim, 0, {}, {}, *src.store, {}};
  // Neither wpArt nor wpClock is in the store; a missing key reads as on.
  view::Node n = toggleChips(ctx, "chips", "Shows", {{"wpArt", "Art"}, {"wpClock", "Clock"}}, 200);
  ASSERT_EQ(n.children.size(), 2u);
  EXPECT_TRUE(n.children[0].control->checked);
  // Clicking a chip that shows as on stores an explicit false rather than removing the key.
  n.children[0].control->action();
  EXPECT_EQ(src.store->object("wpArt"), QVariant(false));
}

TEST(SidebarItemLook, AccentOnlyForWashWithoutTiles) {
  // albumGlow with an empty colour list still sets wash, which the accent case needs.
  ThemeColors washed = ThemeColors::make(AppTheme::albumGlow, {});
  ASSERT_TRUE(washed.wash);
  // A washed theme without tiles, with the second argument true, gives the accent state: an accent
  // fill and onAccent text and symbol.
  SidebarItemLook look = sidebarItemLook(washed, true, false);
  EXPECT_TRUE(look.accentState);
  EXPECT_EQ(look.fill, washed.accent.toRgb());
  EXPECT_EQ(look.text, washed.onAccent.toRgb());
  EXPECT_EQ(look.symbol, washed.onAccent.toRgb());

  const ThemeColors& plain = ThemeColors::glass();
  // The plain glass theme never takes the accent. The same arguments give a white fill at 0.16
  // with full-white text, the swapped arguments give 0.07 and 0.72, and both false give a fully
  // transparent fill.
  look = sidebarItemLook(plain, true, false);
  EXPECT_FALSE(look.accentState);
  EXPECT_EQ(look.fill, white(0.16));
  EXPECT_EQ(look.text, white(1));
  look = sidebarItemLook(plain, false, true);
  EXPECT_EQ(look.fill, white(0.07));
  EXPECT_EQ(look.text, white(0.72));
  EXPECT_EQ(sidebarItemLook(plain, false, false).fill.alpha(), 0);

  // Only tiles changes from the washed theme, yet the accent state goes away and the symbol falls
  // back to white.
  ThemeColors tiled = washed;
  tiled.tiles = true;
  look = sidebarItemLook(tiled, true, false);
  EXPECT_FALSE(look.accentState);
  EXPECT_EQ(look.symbol, white(1));
}

}  // namespace
}  // namespace qo
