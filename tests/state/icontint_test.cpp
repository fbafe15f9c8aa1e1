/*
 * Tests IconTinter, which puts an album colour into the system's icon tint through an
 * icon-appearance interface and keeps the user's own tint name and colour in Defaults so that
 * restore can write them back. A fake appearance exposes a shared state that counts writes
 * (saves), holds the tint name and colour, and can report entries as missing. Defaults is built
 * from an empty QString. relaunch makes a new tinter over the same appearance and defaults, which
 * is how the tests imitate a later run finding a tint left behind.
 */
#include <gtest/gtest.h>

#include "platform/defaults.h"
#include "platform/linux/linuxiconappearance.h"
#include "state/icontint.h"
#include "state/settings.h"
#include "support/fakeiconappearance.h"

namespace qo {
namespace {

using State = test::FakeIconAppearance::State;

// SetUp gives the user the tint name 10 and userColor and turns the iconTint setting on, so each
// test starts with a user tint the tinter may save.
struct IconTintTest : ::testing::Test {
  std::shared_ptr<test::FakeIconAppearance> appearance = std::make_shared<test::FakeIconAppearance>();
  std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(QString());
  std::unique_ptr<IconTinter> tinter = std::make_unique<IconTinter>(appearance, defaults);
  // A reference into the fake's shared state, so the tests read and change what the tinter sees
  // and writes.
  State& state = *appearance->state;
  const QColor userColor = QColor::fromRgbF(0.2f, 0.4f, 0.6f, 1.0f);
  const QColor album = QColor::fromRgbF(0.9f, 0.1f, 0.3f, 1.0f);

  void SetUp() override {
    state.name = 10;
    state.color = userColor;
    defaults->set(keys::iconTint, true);
  }
  // A new run of the application over the same system and settings.
  void relaunch() { tinter = std::make_unique<IconTinter>(appearance, defaults); }
};

// Applying the same colour twice writes once. The user's name 10 and colour are saved as four
// numbers, green 0.4 from userColor. A different colour is written again, but the saved colour
// stays the user's. restore is the third write and removes both saved keys.
TEST_F(IconTintTest, SavesTheUserTintOnceAndWritesEachNewColourOnce) {
  tinter->apply(album);
  tinter->apply(album);
  ASSERT_EQ(state.saves, 1);
  EXPECT_EQ(state.name, 10);
  EXPECT_EQ(state.color->toRgb(), album.toRgb());
  EXPECT_EQ(defaults->integerValue(keys::iconTintSavedName), 10);
  EXPECT_EQ(defaults->listValue(keys::iconTintSavedColor).size(), 4);
  EXPECT_NEAR(defaults->listValue(keys::iconTintSavedColor).at(1).toDouble(), 0.4, 1e-3);

  const QColor next = QColor::fromRgbF(0.1f, 0.8f, 0.2f, 1.0f);
  tinter->apply(next);
  EXPECT_EQ(state.saves, 2);
  EXPECT_NEAR(defaults->listValue(keys::iconTintSavedColor).at(1).toDouble(), 0.4, 1e-3);

  tinter->restore();
  EXPECT_EQ(state.saves, 3);
  EXPECT_EQ(state.name, 10);
  EXPECT_NEAR(state.color->greenF(), 0.4, 1e-3);
  EXPECT_FALSE(defaults->contains(keys::iconTintSavedName));
  EXPECT_FALSE(defaults->contains(keys::iconTintSavedColor));
  EXPECT_FALSE(tinter->active());
}

// Three attempts, each blocked by one condition: theme "Dark", no theme, and "TintedLight" with
// the setting off. So a write needs a tinted theme and the setting on. restore with nothing saved
// writes nothing.
TEST_F(IconTintTest, DoesNothingUnlessTintedStyleAndSwitchedOn) {
  appearance->theme = QStringLiteral("Dark");
  tinter->apply(album);
  appearance->theme.reset();
  tinter->apply(album);
  appearance->theme = QStringLiteral("TintedLight");
  defaults->set(keys::iconTint, false);
  tinter->apply(album);
  EXPECT_EQ(state.saves, 0);
  EXPECT_FALSE(defaults->contains(keys::iconTintSavedName));
  tinter->restore();
  EXPECT_EQ(state.saves, 0);
}

// The user picks another tint while ours shows: we keep theirs and switch off.
TEST_F(IconTintTest, UserChangeWinsOverOurTint) {
  tinter->apply(album);
  // Changing the colour between two applies stands for the user picking a tint; the second apply
  // writes nothing, turns iconTint off and drops the saved keys.
  state.color = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
  tinter->apply(QColor(Qt::green));
  EXPECT_EQ(state.saves, 1);
  EXPECT_FALSE(defaults->boolValue(keys::iconTint));
  EXPECT_FALSE(defaults->contains(keys::iconTintSavedName));
  EXPECT_FALSE(tinter->active());

  // A small drift of the stored colour is still ours.
  defaults->set(keys::iconTint, true);
  state.name = 10;
  state.color = userColor;
  tinter->apply(album);
  // Each channel is 0.01 off album, which still counts as the tinter's own colour. Green is
  // written, taking saves from 1 to 2 (album) and then 3.
  state.color = QColor::fromRgbF(0.91f, 0.11f, 0.31f, 1.0f);
  tinter->apply(QColor(Qt::green));
  EXPECT_EQ(state.saves, 3);
  EXPECT_TRUE(tinter->active());
}

// The new tinter remembers nothing, but the saved keys in Defaults remain, so restore writes the
// user's tint back (second write, blue 0.6) and clears them.
TEST_F(IconTintTest, NextLaunchRestoresATintLeftByACrash) {
  tinter->apply(album);
  relaunch();
  tinter->restore();
  EXPECT_EQ(state.saves, 2);
  EXPECT_NEAR(state.color->blueF(), 0.6, 1e-3);
  EXPECT_FALSE(defaults->contains(keys::iconTintSavedName));

  // Meanwhile the user chose a named tint: the saved one is dropped, nothing written.
  tinter->apply(album);
  relaunch();
  // The shown name 4 no longer matches the saved state, so restore only drops the saved keys;
  // saves stays at 3, the count after the apply above.
  state.name = 4;
  tinter->restore();
  EXPECT_EQ(state.saves, 3);
  EXPECT_EQ(state.name, 4);
  EXPECT_FALSE(defaults->contains(keys::iconTintSavedName));
  EXPECT_FALSE(defaults->contains(keys::iconTintSavedColor));
}

// The "x" in place of a number spoils the saved colour, so restore writes name 7 with no colour,
// in one write.
TEST_F(IconTintTest, ASavedColourThatIsNotFourNumbersRestoresTheNameAlone) {
  defaults->set(keys::iconTintSavedName, 7);
  defaults->set(keys::iconTintSavedColor, QVariantList{0.1, QStringLiteral("x"), 0.3, 1.0});
  tinter->restore();
  ASSERT_EQ(state.saves, 1);
  EXPECT_EQ(state.name, 7);
  EXPECT_FALSE(state.color.has_value());
}

TEST_F(IconTintTest, UnsupportedAppearanceIsDecidedOnceAndLeftAlone) {
  // Reporting "save" and "otherIconTintColor" missing makes the tinter unsupported after a single
  // fetch, and neither apply nor restore writes.
  state.missing = QStringList{QStringLiteral("save"), QStringLiteral("otherIconTintColor")};
  tinter->apply(album);
  tinter->restore();
  EXPECT_FALSE(tinter->supported());
  EXPECT_EQ(state.saves, 0);
  EXPECT_EQ(appearance->fetches, 1);

  // Linux: no configuration at all.
  IconTinter linux(std::make_shared<LinuxIconAppearance>(), defaults);
  defaults->set(keys::iconTintSavedName, 3);
  linux.apply(album);
  linux.restore();
  EXPECT_FALSE(linux.supported());
  // Unsupported restore leaves the saved name 3 in Defaults untouched. describeColor joins the
  // four components with commas at three decimals, so (1, 0.5, 0, 1) gives
  // "1.000,0.500,0.000,1.000".
  EXPECT_EQ(defaults->integerValue(keys::iconTintSavedName), 3);
  EXPECT_EQ(IconTinter::describeColor(QColor::fromRgbF(1, 0.5f, 0, 1)), QStringLiteral("1.000,0.500,0.000,1.000"));
}

}  // namespace
}  // namespace qo
