/*
 * Tests MenuBarController with fake services. Every service lambda appends to calls, and record
 * also notes whether the dropdown was still shown, which proves the dropdown closes before the
 * action runs. The tests cover the menu's items and order, refreshing item states when the menu
 * opens, click toggling, running without a tray, each action's effect, and the drawn status icon.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>

#include "menu/menubarcontroller.h"
#include "menu/settingsdropdown.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "state/appstate.h"
#include "state/icontint.h"
#include "state/settings.h"
#include "support/eventloop.h"
#include "support/fakeiconappearance.h"
#include "ui/frameclock.h"

namespace qo {
namespace {

struct MenuBarTest : ::testing::Test {
  // A fresh temporary directory holds the login agent file. Whether the file exists is what "Open
  // at Login" reflects.
  QTemporaryDir dir;
  std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(QString());
  std::shared_ptr<test::FakeIconAppearance> appearance = std::make_shared<test::FakeIconAppearance>();
  // Shares the fake appearance and the defaults, so tint tests can read both sides.
  IconTinter tinter{appearance, defaults};
  AppState state;
  Player player{nullptr, nullptr, SteadyClock::instance(), false};
  QString agent = dir.filePath(QStringLiteral("com.quorvane.orbel.service"));
  // Read through s.canSync each time the menu opens.
  bool canSync = false;
  QStringList calls;
  std::unique_ptr<MenuBarController> bar;

  void SetUp() override {
    ui::FrameClock::shared().setManual(true);
    MenuBarController::Services s;
    s.defaults = defaults;
    s.tinter = &tinter;
    s.loginAgentPath = [this] { return agent; };
    // Creates or removes the agent file, so a second toggle undoes the first.
    s.setLoginAgent = [this](bool on) {
      calls << (on ? QStringLiteral("login on") : QStringLiteral("login off"));
      if (on) {
        QFile f(agent);
        f.open(QIODevice::WriteOnly);
      } else {
        QFile::remove(agent);
      }
    };
    s.canSync = [this] { return canSync; };
    s.syncLyrics = [this] { record(QStringLiteral("sync")); };
    s.checkForUpdates = [this] { record(QStringLiteral("updates")); };
    s.uninstall = [this] { record(QStringLiteral("uninstall")); };
    // Calls back at once with text holding markup and an ampersand, to show the clipboard receives
    // it as plain text.
    s.diagnostics = [](std::function<void(const QString&)> done) {
      done(QStringLiteral("Quorvane Orbel 1 (2)\n<b>not bold</b> & more"));
    };
    s.openProblemReport = [this] { record(QStringLiteral("report")); };
    s.showAbout = [this] { record(QStringLiteral("about")); };
    s.quit = [this] { record(QStringLiteral("quit")); };
    s.watchTrayHost = false;
    bar = std::make_unique<MenuBarController>(state, player, s);
  }
  void TearDown() override {
    // The controller is destroyed while the frame clock is still manual.
    bar.reset();
    ui::FrameClock::shared().setManual(false);
  }
  // Each effect also notes whether the dropdown was still shown when it ran.
  void record(const QString& what) { calls << what + (bar->panel().isShown() ? QStringLiteral(" (shown)") : QString()); }

  void openDropdown() {
    bar->showSettings();
    ASSERT_TRUE(bar->panel().isShown());
  }
  // A right click: the menu is about to show.
  void rightClick() { emit bar->menu()->aboutToShow(); }
  QAction* item(const char* title) { return bar->item(QString::fromUtf8(title)); }
};

// Fourteen entries, counting three separators. The loop checks that every entry starts visible,
// enabled and unchecked.
TEST_F(MenuBarTest, FourteenItemsInOrderAllShownAndOffAtFirst) {
  QStringList titles;
  for (QAction* a : bar->menu()->actions()) {
    titles << (a->isSeparator() ? QStringLiteral("---") : a->text());
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(a->isSeparator() || a->isEnabled());
    EXPECT_FALSE(a->isChecked());
  }
  EXPECT_EQ(titles, (QStringList{"About Quorvane Orbel", "Check for Updates…", "---", "Settings…", "Sync Lyrics…",
                                 "Open at Login", "Restore My Icon Tint", "Disable Lock Screen Overlay", "---",
                                 "Copy Diagnostic Info", "Report a Problem…", "---", "Uninstall Quorvane Orbel…",
                                 "Quit Quorvane Orbel"}));
  EXPECT_EQ(item("Settings…")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  EXPECT_EQ(item("Quit Quorvane Orbel")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_TRUE(item("About Quorvane Orbel")->shortcut().isEmpty());
  EXPECT_TRUE(item("Open at Login")->isCheckable());
  EXPECT_TRUE(item("Disable Lock Screen Overlay")->isCheckable());
  // The ellipsis is one character.
  EXPECT_TRUE(item("Report a Problem…")->text().endsWith(QChar(0x2026)));
}

TEST_F(MenuBarTest, StatesFollowTheSettingsWhenTheMenuOpens) {
  struct Row {
    bool loginFile, overlayOff, sync, iconTint, savedTint;
  };
  // Each flag is set alone, then all together. Only one flag of the pair, iconTint or a saved tint
  // name, is needed to show the restore item.
  const Row rows[] = {
      {false, false, false, false, false}, {true, false, false, false, false}, {false, true, false, false, false},
      {false, false, true, false, false},  {false, false, false, true, false}, {false, false, false, false, true},
      {true, true, true, true, true},
  };
  for (const Row& r : rows) {
    // The agent file's presence, not a stored value, sets the login check mark.
    if (r.loginFile) {
      QFile f(agent);
      f.open(QIODevice::WriteOnly);
    } else {
      QFile::remove(agent);
    }
    defaults->set(keys::lockOverlayDisabled, r.overlayOff);
    canSync = r.sync;
    defaults->set(keys::iconTint, r.iconTint);
    if (r.savedTint)
      defaults->set(keys::iconTintSavedName, 4);
    else
      defaults->remove(keys::iconTintSavedName);
    rightClick();
    EXPECT_EQ(item("Open at Login")->isChecked(), r.loginFile);
    EXPECT_EQ(item("Disable Lock Screen Overlay")->isChecked(), r.overlayOff);
    EXPECT_EQ(item("Sync Lyrics…")->isVisible(), r.sync);
    EXPECT_EQ(item("Restore My Icon Tint")->isVisible(), r.iconTint || r.savedTint);
    // A hidden item also takes no shortcut; every shown one is enabled.
    for (QAction* a : bar->menu()->actions()) EXPECT_TRUE(a->isSeparator() || !a->isVisible() || a->isEnabled());
  }
}

TEST_F(MenuBarTest, ClicksToggleTheDropdownAndTheMenuHidesIt) {
  bar->installTray();
  bar->clicked();
  EXPECT_TRUE(bar->panel().isShown());
  bar->clicked();
  EXPECT_FALSE(bar->panel().isShown());

  bar->clicked();
  rightClick();
  EXPECT_FALSE(bar->panel().isShown());
  // "Settings…" from the menu opens it again right after.
  item("Settings…")->trigger();
  EXPECT_TRUE(bar->panel().isShown());

  // The timing button's notification closes it.
  HideSettingsDropdown::post();
  EXPECT_FALSE(bar->panel().isShown());
}

// No tray (no host yet): nothing to anchor at, so Settings… does nothing.
TEST_F(MenuBarTest, WithoutATraySettingsDoesNothing) {
  EXPECT_FALSE(bar->statusButtonFrame().has_value());
  bar->showSettings();
  EXPECT_FALSE(bar->panel().isShown());
  // The tray tells no geometry here: the anchor is the screen's top-right corner.
  bar->installTray();
  const auto frame = bar->statusButtonFrame();
  ASSERT_TRUE(frame.has_value());
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  // With no tray geometry, the anchor's left edge sits at x + width of the available area, one
  // past its right edge.
  EXPECT_EQ(frame->topLeft(), QPoint(avail.x() + avail.width(), avail.y()));
}

TEST_F(MenuBarTest, ActionsDoWhatTheyNameAndHideTheDropdownFirst) {
  bar->installTray();
  const struct {
    const char* title;
    const char* effect;
  } hiding[] = {{"About Quorvane Orbel", "about"},
                {"Sync Lyrics…", "sync"},
                {"Report a Problem…", "report"},
                {"Uninstall Quorvane Orbel…", "uninstall"}};
  // Each of these actions must hide the dropdown first, so its recorded call carries no " (shown)"
  // tag.
  for (const auto& h : hiding) {
    calls.clear();
    openDropdown();
    item(h.title)->trigger();
    EXPECT_FALSE(bar->panel().isShown()) << h.title;
    EXPECT_EQ(calls, QStringList{QString::fromUtf8(h.effect)}) << h.title;
  }

  // The update check starts after the menu has returned.
  calls.clear();
  openDropdown();
  item("Check for Updates…")->trigger();
  EXPECT_FALSE(bar->panel().isShown());
  // The update check is deferred. Nothing has run yet when trigger returns, and waitUntil spins
  // the event loop until it does.
  EXPECT_TRUE(calls.isEmpty());
  ASSERT_TRUE(test::waitUntil([&] { return !calls.isEmpty(); }));
  EXPECT_EQ(calls, QStringList{QStringLiteral("updates")});

  calls.clear();
  // Quit runs with the dropdown already closed.
  item("Quit Quorvane Orbel")->trigger();
  EXPECT_EQ(calls, QStringList{QStringLiteral("quit")});
}

TEST_F(MenuBarTest, LoginOverlayTintAndDiagnostics) {
  // The file decides, not a stored flag: twice leaves it as it was.
  item("Open at Login")->trigger();
  EXPECT_TRUE(QFile::exists(agent));
  item("Open at Login")->trigger();
  EXPECT_FALSE(QFile::exists(agent));
  EXPECT_EQ(calls, (QStringList{"login on", "login off"}));

  item("Disable Lock Screen Overlay")->trigger();
  EXPECT_TRUE(defaults->boolValue(keys::lockOverlayDisabled));
  item("Disable Lock Screen Overlay")->trigger();
  EXPECT_FALSE(defaults->boolValue(keys::lockOverlayDisabled));

  // Our tint is on: restoring switches the feature off and puts the user's tint back.
  appearance->state->name = 3;
  defaults->set(keys::iconTint, true);
  tinter.apply(QColor(Qt::red));
  ASSERT_TRUE(tinter.active());
  item("Restore My Icon Tint")->trigger();
  EXPECT_FALSE(defaults->boolValue(keys::iconTint));
  EXPECT_FALSE(tinter.active());
  EXPECT_EQ(appearance->state->name, 3);
  EXPECT_FALSE(defaults->contains(keys::iconTintSavedName));
  rightClick();
  // With both the flag and the saved name gone, the restore item is hidden again.
  EXPECT_FALSE(item("Restore My Icon Tint")->isVisible());

  // Old text is set first, so the check proves the copy replaced it.
  QGuiApplication::clipboard()->setText(QStringLiteral("old"));
  item("Copy Diagnostic Info")->trigger();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), QStringLiteral("Quorvane Orbel 1 (2)\n<b>not bold</b> & more"));
  // No HTML is offered, so the markup stays literal in any paste.
  EXPECT_FALSE(data->hasHtml());
}

TEST(StatusIcon, FiveBarsAtEverySize) {
  for (double size : {16.0, 22.0, 32.0}) {
    // Drawn at a device pixel ratio of 2, so the image is twice the point size wide.
    const QImage img = statusIconPixmap(size, 2).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(img.width(), int(size * 2));
    // Along the middle row: five bars of light pixels separated by gaps.
    int bars = 0;
    bool inBar = false;
    // Counts each step from a dark to a light pixel along the middle row. Five steps means five
    // bars separated by gaps.
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, img.height() / 2);
      const bool light = c.alpha() > 200 && c.lightness() > 200;
      if (light && !inBar) ++bars;
      inBar = light;
    }
    EXPECT_EQ(bars, 5) << size;
    // The top-left corner is transparent, so the bars do not fill the whole image.
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
  }
  EXPECT_FALSE(statusIcon().availableSizes().isEmpty());
}

}  // namespace
}  // namespace qo
