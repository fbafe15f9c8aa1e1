#include <QImage>
#include <QApplication>
#include <QMainWindow>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "audio/autoreadout.h"
#include "settings/settingspanel.h"
#include "support/fakesettingssources.h"
#include "ui/frameclock.h"
#include "panelhelpers.h"

namespace qo {
namespace {

TEST(SettingsPanelSize, HeightRule) {
  struct Case {
    std::optional<double> override_, screen;
    double height;
  };
  const Case cases[] = {
      {800, 900, 540},                     // the dropdown's limit above 540
      {472, 900, 472},                     // the dropdown leaves less: the pages scroll
      {std::nullopt, 700, 510},            // in the scene: the screen minus 190
      {std::nullopt, 1440, 540},           // a tall screen
      {std::nullopt, std::nullopt, 540},   // no screen: 710, so 540
      {std::nan(""), 700, 510},            // a limit that is not a number counts as none
  };
  for (const Case& c : cases) EXPECT_EQ(SettingsPanel::heightFor(c.override_, c.screen), c.height);
  test::FakeSettingsSources src;
  src.screenHeight = 700;
  SettingsPanel panel(src);
  EXPECT_EQ(panel.size(), QSize(540, 510));
  panel.setMaxHeightOverride(472);
  EXPECT_EQ(panel.size(), QSize(540, 472));
  src.screenHeight = std::nullopt;
  panel.setMaxHeightOverride(std::nullopt);
  EXPECT_EQ(panel.size(), QSize(540, 540));
}

// Two panels (the dropdown's and the scene's) opened and closed in any order.
TEST(SettingsPanelWatchers, FollowShowAndHideOfEachPanel) {
  const int base = autoReadoutWatchers.load();
  test::FakeSettingsSources src;
  QWidget window;  // the dropdown's window holds its panel for the whole run
  auto* dropdown = new SettingsPanel(src, &window);
  QWidget scene;
  EXPECT_EQ(autoReadoutWatchers.load(), base);
  window.show();
  EXPECT_EQ(autoReadoutWatchers.load(), base + 1);
  EXPECT_EQ(src.permissionRefreshes, 1);
  scene.show();
  auto* inScene = new SettingsPanel(src, &scene);
  EXPECT_EQ(autoReadoutWatchers.load(), base + 1);
  inScene->show();
  EXPECT_EQ(autoReadoutWatchers.load(), base + 2);
  window.hide();  // closing one leaves the readouts running
  EXPECT_EQ(autoReadoutWatchers.load(), base + 1);
  inScene->hide();
  EXPECT_EQ(autoReadoutWatchers.load(), base);
  inScene->hide();
  EXPECT_EQ(autoReadoutWatchers.load(), base);
  window.show();
  inScene->show();
  EXPECT_EQ(autoReadoutWatchers.load(), base + 2);
  delete inScene;  // a panel taken away while shown counts itself out
  EXPECT_EQ(autoReadoutWatchers.load(), base + 1);
  scene.hide();
  window.hide();
  EXPECT_EQ(autoReadoutWatchers.load(), base);
  Q_UNUSED(dropdown);
}

TEST(SettingsPanelWarnings, DotsPerPage) {
  using W = SettingsPanel::WarningInputs;
  auto w = [](std::optional<QString> reason, bool disabled, bool translate = false, QVector<TranslationNote> notes = {},
              AutomationState spotify = AutomationState::unknown, AutomationState music = AutomationState::unknown) {
    W in;
    in.overlayOffReason = std::move(reason);
    in.overlayDisabled = disabled;
    in.translate = translate;
    in.notes = std::move(notes);
    in.spotify = spotify;
    in.music = music;
    return in;
  };
  const TranslationNote missing{"ko", true, "x"};
  const TranslationNote ready{"es", false, "y"};
  struct Case {
    SettingsPage page;
    W in;
    bool dot;
  };
  const Case cases[] = {
      {SettingsPage::general, w(QString("Safe mode"), false), true},
      {SettingsPage::general, w(QString("Safe mode"), true), false},
      {SettingsPage::general, w(std::nullopt, false), false},
      {SettingsPage::lyrics, w({}, false, true, {missing}), true},
      {SettingsPage::lyrics, w({}, false, false, {missing}), false},
      {SettingsPage::lyrics, w({}, false, true, {ready}), false},
      {SettingsPage::permissions, w({}, false, false, {}, AutomationState::denied), true},
      {SettingsPage::permissions, w({}, false, false, {}, AutomationState::allowed, AutomationState::denied), true},
      {SettingsPage::permissions,
       w({}, false, false, {}, AutomationState::notAsked, AutomationState::appNotRunning), false},
      {SettingsPage::customise, w(QString("x"), false, true, {missing}, AutomationState::denied), false},
  };
  for (const Case& c : cases) EXPECT_EQ(SettingsPanel::pageWarning(c.page, c.in), c.dot) << toRaw(c.page).toStdString();

  // The sidebar says it too.
  test::FakeSettingsSources src;
  src.overlayReason = "Safe mode: the lock screen overlay is off.";
  src.spotify = AutomationState::denied;
  SettingsPanel panel(src);
  auto dot = [&](const char* page) {
    return panel.elements().find(QString("sidebar/") + page)->control->description == "Needs attention";
  };
  EXPECT_TRUE(dot("general"));
  EXPECT_TRUE(dot("permissions"));
  EXPECT_FALSE(dot("lyrics"));
  src.store->set(keys::lockOverlayDisabled, true);
  EXPECT_FALSE(dot("general"));
}

QImage render(SettingsPanel& panel) {
  QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Where things land, read from the rendered pixels.
TEST(SettingsPanelLayout, SidebarDividerAndSelectionSitWhereTheyShould) {
  test::FakeSettingsSources src;
  src.store->set(keys::glassEffect, false);  // solid: flat colours to compare
  SettingsPanel panel(src);
  const QImage img = render(panel);
  ASSERT_EQ(img.size(), QSize(540, 540));
  // Rounded corners: the very corner is clear, the middle is painted.
  EXPECT_LT(qAlpha(img.pixel(1, 1)), 40);  // at most the faint shadow
  EXPECT_EQ(qAlpha(img.pixel(270, 270)), 255);
  // The divider: one pixel column at x = 156, lighter than both neighbours.
  const int y = 480;
  const QColor divider = img.pixelColor(156, y), left = img.pixelColor(150, y), right = img.pixelColor(170, y);
  EXPECT_GT(divider.lightness(), left.lightness());
  EXPECT_GT(divider.lightness(), right.lightness());
  EXPECT_EQ(left.lightness(), right.lightness());
  // The selected sidebar entry's fill (General, the first entry) spans x 10…146.
  const auto* general = panel.elements().find("sidebar/general");
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(general->rect.left(), 10);
  EXPECT_EQ(general->rect.width(), 136);
  const int gy = static_cast<int>(general->rect.center().y());
  EXPECT_GT(img.pixelColor(14, gy).lightness(), img.pixelColor(5, gy).lightness());
  EXPECT_GT(img.pixelColor(144, gy).lightness(), img.pixelColor(150, gy).lightness());
  // The page column starts 18 + 157 in, 16 down.
  const auto* title = panel.elements().find("header/title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->rect.left(), 157 + 18);
  EXPECT_EQ(title->rect.top(), 16);
  // Rows' controls are at most 210 wide and end at the card's inner edge.
  const auto* desktop = panel.elements().find(keys::desktopMode);
  ASSERT_NE(desktop, nullptr);
  EXPECT_LE(desktop->rect.width(), 210);
  EXPECT_DOUBLE_EQ(desktop->rect.right(), 540 - 18 - 12);
}

// The album-glow theme: the wash over the panel and the accent on the selected entry.
TEST(SettingsPanelLayout, AlbumGlowWashesThePanel) {
  test::FakeSettingsSources src;
  src.store->set(keys::glassEffect, false);
  src.store->set(keys::theme, "albumGlow");
  src.colours = {{0.0, 0.9, 0.9}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}};
  SettingsPanel panel(src);
  const QImage img = render(panel);
  const QColor body = img.pixelColor(400, 500);
  EXPECT_GT(body.red(), body.blue());  // a red album tints the panel
  const auto* general = panel.elements().find("sidebar/general");
  const QColor accent = ThemeColors::make(AppTheme::albumGlow, src.colours).accent.toRgb();
  const QColor fill = img.pixelColor(20, static_cast<int>(general->rect.top()) + 2);
  EXPECT_NEAR(fill.red(), accent.red(), 3);
  EXPECT_NEAR(fill.green(), accent.green(), 3);
}

TEST(SettingsPanelPages, AStoredUnknownPageShowsGeneralAndChoicesPersist) {
  test::FakeSettingsSources src;
  src.store->set(keys::settingsPage, "settings");
  SettingsPanel first(src);
  EXPECT_EQ(first.page(), SettingsPage::general);
  first.selectPage(SettingsPage::lyrics);
  EXPECT_EQ(src.store->stringValue(keys::settingsPage), "lyrics");
  // The page chosen in one panel is the one the other opens on.
  SettingsPanel second(src);
  EXPECT_EQ(second.page(), SettingsPage::lyrics);
}

TEST(SettingsPanelPages, ANewPageStartsAtTheTop) {
  test::FakeSettingsSources src;
  src.store->set(keys::settingsPage, "about");
  src.screenHeight = 560;  // 370 high: the About page scrolls
  SettingsPanel panel(src);
  (void)panel.elements();
  ASSERT_GT(panel.contentHeight(), 370);
  panel.scrollTo(1e6);
  EXPECT_DOUBLE_EQ(panel.scrollOffset(), panel.contentHeight() - 370);
  QWheelEvent wheel(QPointF(400, 200), QPointF(400, 200), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&panel, &wheel);
  EXPECT_LT(panel.scrollOffset(), panel.contentHeight() - 370);
  panel.selectPage(SettingsPage::general);
  (void)panel.elements();
  EXPECT_EQ(panel.scrollOffset(), 0);
  EXPECT_EQ(panel.elements().find("header/title")->rect.top(), 16);
}

// The panel as a child laid over another widget (the scene) and as a window's content.
TEST(SettingsPanelHosting, WorksAsChildAndAsWindowContent) {
  test::FakeSettingsSources src;
  QWidget surface;
  surface.resize(1200, 800);
  auto* child = new SettingsPanel(src, &surface);
  child->setDrawsGlass(false);  // the surface draws the glass behind
  child->move(24, 80);
  surface.show();
  EXPECT_TRUE(child->isVisible());
  EXPECT_EQ(child->geometry(), QRect(24, 80, 540, 540));
  QImage shot(surface.size(), QImage::Format_ARGB32_Premultiplied);
  shot.fill(QColor(0, 0, 255));
  surface.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
  // Without glass of its own, the surface shows through the glass theme's panel.
  EXPECT_GT(shot.pixelColor(24 + 300, 80 + 500).blue(), 200);

  QMainWindow window;
  auto* content = new SettingsPanel(src);
  window.setCentralWidget(content);
  window.show();
  EXPECT_EQ(content->size(), QSize(540, 540));
  EXPECT_TRUE(content->isVisible());
}

}  // namespace
}  // namespace qo

namespace qo {
namespace {

// A row that comes in grows from nothing while the motion spring runs, then settles and
// the frame clock goes idle; one that leaves is drawn but no longer read or hit.
TEST(SettingsPanelMotion, RowsComeAndGoWithTheSpring) {
  auto& clock = ui::FrameClock::shared();
  clock.setManual(true);
  test::FakeSettingsSources src;
  src.store->set(keys::settingsPage, "appearance");
  SettingsPanel panel(src);
  (void)panel.elements();
  const double before = panel.contentHeight();
  ASSERT_TRUE(panel.activate(keys::backgroundStyle + "/2"));  // Pulse
  (void)panel.elements();
  ASSERT_TRUE(test::hasElement(panel, keys::pulseStrength));
  const double start = panel.contentHeight();
  EXPECT_LT(start, before + 60);  // still small
  clock.step(0.1);
  (void)panel.elements();
  const double mid = panel.contentHeight();
  EXPECT_GT(mid, start);
  for (int i = 0; i < 200 && clock.isRunning(); ++i) {
    clock.step(1.0 / 60);
    (void)panel.elements();
  }
  EXPECT_FALSE(clock.isRunning());
  const double settled = panel.contentHeight();
  EXPECT_GT(settled, before + 150);
  // Flowing again: the block leaves, first unreadable, then gone.
  ASSERT_TRUE(panel.activate(keys::backgroundStyle + "/0"));
  EXPECT_FALSE(test::hasElement(panel, keys::pulseStrength));
  EXPECT_GT(panel.contentHeight(), before);
  for (int i = 0; i < 200 && clock.isRunning(); ++i) {
    clock.step(1.0 / 60);
    (void)panel.elements();
  }
  EXPECT_DOUBLE_EQ(panel.contentHeight(), before);
  clock.setManual(false);
}

}  // namespace
}  // namespace qo

#include <QScreen>

#include "menu/settingsdropdown.h"

namespace qo {
namespace {

// The dropdown hosts the panel: the panel takes the dropdown's limit, and the dropdown
// follows the panel's height.
TEST(SettingsPanelHosting, InTheDropdown) {
  ui::FrameClock::shared().setManual(true);
  test::FakeSettingsSources src;
  SettingsDropdown dropdown;
  auto* panel = new SettingsPanel(src);
  dropdown.setContent(panel);
  QScreen* screen = QGuiApplication::primaryScreen();
  dropdown.show(QRectF(100, 0, 24, 24), screen);
  const double limit = dropdown::heightLimit(screen->availableGeometry());
  EXPECT_EQ(panel->maxHeightOverride(), limit);
  EXPECT_EQ(panel->height(), static_cast<int>(std::min(limit, 540.0)));
  EXPECT_EQ(dropdown.finalFrame().height(), panel->height() + 2 * dropdown::kPad);
  for (int i = 0; i < 200 && ui::FrameClock::shared().isRunning(); ++i) ui::FrameClock::shared().step(1.0 / 60);
  EXPECT_TRUE(panel->isVisible());
  panel->setSettingsMaxHeight(300);
  QApplication::sendPostedEvents();
  EXPECT_EQ(dropdown.window()->height(), 316);
  dropdown.hide();
  for (int i = 0; i < 200 && ui::FrameClock::shared().isRunning(); ++i) ui::FrameClock::shared().step(1.0 / 60);
  ui::FrameClock::shared().setManual(false);
}

}  // namespace
}  // namespace qo

#include <QTest>

namespace qo {
namespace {

// The pointer: a click on a pill chooses it, a click that leaves the control before the
// release does nothing, a drag along a slider sets its value, disabled controls ignore it.
TEST(SettingsPanelPointer, ClicksAndDrags) {
  test::FakeSettingsSources src;
  src.store->set(keys::settingsPage, "appearance");
  src.store->set(keys::backgroundStyle, "pulse");
  src.store->set("bgMixAuto", false);
  SettingsPanel panel(src);
  panel.show();
  auto centre = [&](const QString& id) { return panel.elements().find(id)->rect.center().toPoint(); };
  QTest::mouseClick(&panel, Qt::LeftButton, {}, centre(keys::motion + "/2"));
  EXPECT_EQ(src.store->stringValue(keys::motion), "snappy");

  const QPoint from = centre(keys::motion + "/1");
  QTest::mousePress(&panel, Qt::LeftButton, {}, from);
  QTest::mouseMove(&panel, from + QPoint(0, 200));
  QTest::mouseRelease(&panel, Qt::LeftButton, {}, from + QPoint(0, 200));
  EXPECT_EQ(src.store->stringValue(keys::motion), "snappy");

  const QRectF bass = panel.elements().find("bg/Bass")->rect;
  const double inset = panel.elements().find("bg/Bass")->control->trackInset;
  QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(int(bass.left() + inset), int(bass.center().y())));
  EXPECT_NEAR(src.store->doubleValue("bgBass"), 0.0, 0.01);
  QTest::mouseMove(&panel, QPoint(int(bass.right() + 40), int(bass.center().y())));
  EXPECT_DOUBLE_EQ(src.store->doubleValue("bgBass"), 1.0);
  QTest::mouseMove(&panel, QPoint(int(bass.center().x()), int(bass.center().y())));
  EXPECT_NEAR(src.store->doubleValue("bgBass"), 0.5, 0.02);
  QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(int(bass.center().x()), int(bass.center().y())));

  // Auto on: the slider is disabled and a drag leaves the stored value alone.
  src.store->set("bgMixAuto", true);
  const double before = src.store->doubleValue("bgBass");
  QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(int(bass.right() - inset), int(bass.center().y())));
  QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(int(bass.right() - inset), int(bass.center().y())));
  EXPECT_DOUBLE_EQ(src.store->doubleValue("bgBass"), before);

  // The sidebar.
  QTest::mouseClick(&panel, Qt::LeftButton, {}, centre("sidebar/power"));
  EXPECT_EQ(src.store->stringValue(keys::settingsPage), "power");
}

}  // namespace
}  // namespace qo

#include <QProcess>

#include <sys/prctl.h>
#include <csignal>

#include "support/xvfb.h"

namespace qo {
namespace {

// Over the real OpenGL scene surface on an X server: the scene around and behind the
// panel, the panel's own drawing, its pointer and its watcher count.
TEST(SettingsPanelHosting, OverTheOpenGLSceneSurface) {
  test::Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", x.display());
  env.insert("QT_QPA_PLATFORM", "xcb");
  child.setProcessEnvironment(env);
  child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  child.start(QStringLiteral(QO_TEST_CHILD), {QStringLiteral("panel-over-scene")});
  ASSERT_TRUE(child.waitForFinished(240000));
  const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << QString::fromLocal8Bit(child.readAllStandardError()).toStdString();
}

}  // namespace
}  // namespace qo

#include "scene/topleftbuttons.h"

namespace qo {
namespace {

// The scene lays the panel's glass out with the same size rule the panel follows.
TEST(SettingsPanelHosting, SceneAndPanelAgreeOnTheSize) {
  for (std::optional<double> screen : {std::optional<double>(700), std::optional<double>(900), std::optional<double>(400),
                                       std::optional<double>()}) {
    const QSizeF scene = TopLeftButtons::settingsPanelSize(screen);
    EXPECT_EQ(scene.width(), SettingsPanel::kWidth);
    EXPECT_EQ(scene.height(), SettingsPanel::heightFor(std::nullopt, screen));
  }
}

}  // namespace
}  // namespace qo
