/*
 * Tests the settings dropdown. First come the pure geometry functions in the dropdown namespace:
 * where it shows, how far it slides and how tall it may be. Then a SettingsDropdown on the
 * offscreen screen is moved by a manual frame clock. It slides and fades in, closes on Escape or
 * when the application goes inactive, and follows height reports from its content.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>

#include "menu/settingsdropdown.h"
#include "nowplaying/player.h"
#include "state/appstate.h"
#include "ui/frameclock.h"

namespace qo {
namespace {

using namespace dropdown;

TEST(DropdownGeometry, StaysInsideTheAvailableArea) {
  // The available area starts 25 points down, so a dropdown placed 6 points below its top lands at
  // y = 31.
  const QRectF laptop(0, 25, 1440, 875);  // below a 25-point top panel
  struct Row {
    const char* name;
    QRectF anchor, available;
    double height;
    QRectF expected;
  };
  // The frame is centred under the anchor and kept 8 points inside each side of the area. For the
  // first row, the anchor centre is 700 + 12 = 712, so x = 712 - 278 = 434. In the narrow area the
  // right margin wins: 500 - 564 gives x = -64, off the left edge.
  const Row rows[] = {
      {"centred under the icon", QRectF(700, 0, 24, 24), laptop, 556, QRectF(712 - 278, 31, 556, 556)},
      {"icon at the right end", QRectF(1400, 0, 24, 24), laptop, 556, QRectF(1440 - 564, 31, 556, 556)},
      {"icon at the left end", QRectF(10, 0, 24, 24), laptop, 556, QRectF(8, 31, 556, 556)},
      {"second screen to the right", QRectF(2500, 0, 24, 24), QRectF(1440, 0, 1920, 1080), 556,
       QRectF(2512 - 278, 6, 556, 556)},
      {"right end of the second screen", QRectF(3340, 0, 20, 24), QRectF(1440, 0, 1920, 1080), 556,
       QRectF(3360 - 564, 6, 556, 556)},
      {"screen to the left of the primary", QRectF(-1900, 0, 24, 24), QRectF(-1920, 0, 1920, 1080), 556,
       QRectF(-1912, 6, 556, 556)},
      {"narrower than the dropdown: the right edge wins", QRectF(100, 0, 24, 24), QRectF(0, 0, 500, 700), 556,
       QRectF(500 - 564, 6, 556, 556)},
      {"no tray geometry: the top-right corner", cornerAnchor(laptop), laptop, 300, QRectF(1440 - 564, 31, 556, 300)},
  };
  for (const Row& r : rows) EXPECT_EQ(shownFrame(r.anchor, r.available, r.height), r.expected) << r.name;

  // The frame moves up by its height, capped at 420. A 556-tall frame moves 420, and a 300-tall
  // frame moves all 300.
  EXPECT_EQ(slidUp(QRectF(10, 31, 556, 556)), QRectF(10, 31 - 420, 556, 556));
  EXPECT_EQ(slidUp(QRectF(10, 31, 556, 300)), QRectF(10, 31 - 300, 556, 300));
  // A short screen: the content takes the visible height minus 28 and the dropdown ends
  // 6 points above the bottom of the area.
  const QRectF shortArea(0, 25, 1280, 500);
  // Available height 500 - 28 = 472. The check then reads 31 + 472 + 2 * kPad = 525 - 6, which
  // holds with kPad at 8.
  EXPECT_EQ(heightLimit(shortArea), 472);
  EXPECT_EQ(topEdge(shortArea) + heightLimit(shortArea) + 2 * kPad, shortArea.bottom() - 6);
}

// The dropdown on the offscreen screen, moved by a hand-stepped frame clock.
struct DropdownTest : ::testing::Test {
  AppState state;
  Player player{nullptr, nullptr, SteadyClock::instance(), false};
  SettingsDropdown dropdown;
  QScreen* screen = QGuiApplication::primaryScreen();
  QRectF area = screen->availableGeometry();

  void SetUp() override {
    // Animations advance only when step() is called, so the tests can observe frames in between.
    // TearDown switches this back for other tests.
    ui::FrameClock::shared().setManual(true);
    dropdown.install(state, player);
  }
  void TearDown() override { ui::FrameClock::shared().setManual(false); }
  // Steps in 0.02 s frames. The default 0.5 s is 25 frames, enough for the show and hide
  // animations to finish.
  void settle(double seconds = 0.5) {
    for (int i = 0; i < int(seconds / 0.02); ++i) ui::FrameClock::shared().step(0.02);
  }
  void show() { dropdown.show(cornerAnchor(area), screen); }
};

TEST_F(DropdownTest, SlidesInAtTheContentsHeightAndOutAgain) {
  show();
  // With the default content, the shown height is kContentWidth capped at the height limit, plus
  // padding top and bottom.
  const double expectedHeight = std::min(heightLimit(area), kContentWidth) + 2 * kPad;
  const QRectF final = shownFrame(cornerAnchor(area), area, expectedHeight);
  EXPECT_EQ(dropdown.finalFrame(), final);
  EXPECT_EQ(dropdown.maxHeight(), heightLimit(area));
  // It starts at the slid-up frame, fully transparent but already visible.
  EXPECT_EQ(dropdown.window()->geometry(), slidUp(final).toAlignedRect());
  EXPECT_EQ(dropdown.window()->windowOpacity(), 0.0);
  EXPECT_TRUE(dropdown.window()->isVisible());

  // After 0.1 s the top edge lies strictly between the start and end positions.
  ui::FrameClock::shared().step(0.1);
  EXPECT_GT(dropdown.window()->geometry().top(), slidUp(final).top());
  EXPECT_LT(dropdown.window()->geometry().top(), final.top());
  settle();
  EXPECT_EQ(dropdown.window()->geometry(), final.toAlignedRect());
  EXPECT_DOUBLE_EQ(dropdown.window()->windowOpacity(), 1.0);
  // The content is inset by the 8-point padding on every side.
  EXPECT_EQ(dropdown.content()->geometry(), QRect(8, 8, 540, int(expectedHeight) - 16));

  dropdown.hide();
  // isShown turns false at once, but the window stays visible until the hide animation has run.
  EXPECT_FALSE(dropdown.isShown());
  ui::FrameClock::shared().step(0.1);
  EXPECT_TRUE(dropdown.window()->isVisible());
  settle();
  EXPECT_FALSE(dropdown.window()->isVisible());
  dropdown.hide();  // hidden already: nothing happens
  EXPECT_FALSE(dropdown.window()->isVisible());
}

// Reopening mid-hide must cancel the pending hide and end at the final frame, not disappear.
TEST_F(DropdownTest, ReopeningDuringTheHideKeepsItOnScreen) {
  show();
  settle();
  dropdown.hide();
  ui::FrameClock::shared().step(0.1);
  show();
  settle();
  EXPECT_TRUE(dropdown.isShown());
  EXPECT_TRUE(dropdown.window()->isVisible());
  EXPECT_EQ(dropdown.window()->geometry(), dropdown.finalFrame().toAlignedRect());
}

TEST_F(DropdownTest, EscapeAndLosingTheFocusCloseIt) {
  auto* field = new QLineEdit(dropdown.content());
  show();
  settle();
  // Other keys reach the controls.
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(field, &a);
  EXPECT_EQ(field->text(), QStringLiteral("a"));
  EXPECT_TRUE(dropdown.isShown());
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(field, &esc);
  EXPECT_FALSE(dropdown.isShown());
  // Escape is consumed, as well as closing the dropdown.
  EXPECT_TRUE(esc.isAccepted());

  // Another application takes the focus.
  show();
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(dropdown.isShown());
  // Closes only when the application becomes inactive. Becoming active leaves it shown.
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(dropdown.isShown());
  // Closed: the monitors are gone with it.
  QKeyEvent esc2(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(field, &esc2);
  EXPECT_FALSE(dropdown.isShown());
}

// The content asks for another height: the top edge stays, the bottom edge moves.
TEST_F(DropdownTest, FollowsTheContentsHeightFromTheTop) {
  show();
  settle();
  const QRect before = dropdown.window()->geometry();
  // Without setContent, the content is an EmptySettingsPanel.
  auto* panel = qobject_cast<EmptySettingsPanel*>(dropdown.content());
  ASSERT_NE(panel, nullptr);
  // The requested 300 plus 8 points of padding on each side gives 316. The report reaches the
  // dropdown only through posted events, hence the flush.
  panel->setSettingsMaxHeight(300);
  QApplication::sendPostedEvents();
  const QRect after = dropdown.window()->geometry();
  EXPECT_EQ(after.top(), before.top());
  EXPECT_EQ(after.left(), before.left());
  EXPECT_EQ(after.height(), 316);

  // Hidden: size reports are ignored.
  dropdown.hide();
  settle();
  // A report while hidden is ignored, so the height stays 316.
  panel->setSettingsMaxHeight(200);
  QApplication::sendPostedEvents();
  EXPECT_EQ(dropdown.window()->height(), 316);
}

TEST_F(DropdownTest, HostsTheContentItIsGiven) {
  auto* mine = new QWidget();
  mine->setMinimumSize(540, 400);
  dropdown.setContent(mine);
  // setContent reparents the widget into the dropdown window.
  EXPECT_EQ(mine->parentWidget(), dropdown.window());
  show();
  // The frame height is the content's size hint plus 16 for padding. The content is told the
  // height limit through its settingsMaxHeight property.
  EXPECT_EQ(dropdown.finalFrame().height(), mine->sizeHint().height() + 16);
  EXPECT_EQ(mine->property("settingsMaxHeight").toDouble(), heightLimit(area));
}

}  // namespace
}  // namespace qo
