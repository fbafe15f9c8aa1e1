/*
 * Renders the settings panel offscreen to check that each page and a few animation frames draw,
 * and writes PNG files to the folder in QO_SHOTS_DIR when that variable is set. Each test fills a
 * fake settings source, builds a SettingsPanel from it and paints it with QWidget::render into a
 * QImage. One test switches the shared frame clock to manual steps to catch rows and pages
 * part-way through their animations. Another draws a sheet of the panel's symbols at two sizes.
 */
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <QPainter>

#include "settings/settingspanel.h"
#include "support/fakesettingssources.h"
#include "ui/frameclock.h"
#include "ui/symbols.h"

namespace qo {
namespace {

// Renders every page; with QO_SHOTS_DIR set, the pictures are written there to be looked at.
TEST(SettingsScreenshots, EveryPageRenders) {
  // Every source value is set before any panel is built from src, so each panel sees playing
  // media, lyrics with translation, a language note, an overlay reason and one allowed and one
  // denied automation.
  test::FakeSettingsSources src;
  src.playing = true;
  src.store->set(keys::lyricsEnabled, true);
  src.store->set(keys::lyricsTranslate, true);
  src.store->set(keys::backgroundStyle, QStringLiteral("pulse"));
  src.status = LyricsStatus::plain;
  src.notes = {{QStringLiteral("ko"), true, QStringLiteral("Korean lines can be translated once the language is downloaded.")}};
  src.overlayReason = QStringLiteral("Lock screen overlay is unavailable on this computer. The wallpaper still works.");
  src.spotify = AutomationState::allowed;
  src.music = AutomationState::denied;
  const QString dir = qEnvironmentVariable("QO_SHOTS_DIR");
  // Two themes times every SettingsPage value; the page is stored under keys::settingsPage before
  // a new panel is constructed, so each picture is a freshly built panel.
  for (const QString& theme : {QStringLiteral("glass"), QStringLiteral("albumGlow")}) {
    src.store->set(keys::theme, theme);
    for (SettingsPage page : allCases<SettingsPage>()) {
      src.store->set(keys::settingsPage, toRaw(page));
      SettingsPanel panel(src);
      QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
      // A new QImage holds uninitialised memory, so it is filled with an opaque colour first and
      // any translucent parts are drawn over a known background.
      image.fill(QColor(40, 60, 90));
      panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
      EXPECT_FALSE(image.isNull());
      // The name is the theme, a dash and the page's raw text, for example "glass-general.png".
      if (!dir.isEmpty()) image.save(QDir(dir).filePath(theme + QLatin1Char('-') + toRaw(page) + ".png"));
    }
  }
}

// Half-way through a row coming in, and a page switch.
TEST(SettingsScreenshots, MidTransition) {
  const QString dir = qEnvironmentVariable("QO_SHOTS_DIR");
  auto& clock = ui::FrameClock::shared();
  // In manual mode animations advance only through clock.step, which makes the half-way frames
  // below repeatable.
  clock.setManual(true);
  test::FakeSettingsSources src;
  src.store->set(keys::settingsPage, "appearance");
  SettingsPanel panel(src);
  QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
  panel.render(&image);
  ASSERT_TRUE(panel.activate(keys::backgroundStyle + "/2"));
  panel.render(&image);
  // A 0.12 step, against the 1/60 frame step used below, leaves the newly activated row part-way
  // in when the next render runs.
  clock.step(0.12);
  image.fill(QColor(40, 60, 90));
  panel.render(&image);
  if (!dir.isEmpty()) image.save(QDir(dir).filePath("mid-row.png"));
  panel.selectPage(SettingsPage::lyrics);
  panel.render(&image);
  clock.step(0.08);
  image.fill(QColor(40, 60, 90));
  panel.render(&image);
  if (!dir.isEmpty()) image.save(QDir(dir).filePath("mid-page.png"));
  // Runs out the remaining animations, at most 200 frames (about 3.3 s of 1/60 steps), then hands
  // the shared clock back to automatic so later tests are not left in manual mode.
  for (int i = 0; i < 200 && clock.isRunning(); ++i) clock.step(1.0 / 60);
  clock.setManual(false);
}

// The panel's symbols, large, to look at their drawing.
TEST(SettingsScreenshots, SymbolSheet) {
  const QString dir = qEnvironmentVariable("QO_SHOTS_DIR");
  const QStringList names{"switch.2", "paintbrush", "photo", "waveform", "quote.bubble", "lock",
                          "menubar.dock.rectangle", "leaf", "checkmark.shield", "info.circle", "sparkles", "link",
                          "arrow.up.right"};
  // Each symbol gets a 72-pixel column centred at 36 + i * 72, so the 13 names give a sheet 936
  // pixels wide; the large drawing sits at y 40 and the small demi-bold one at y 110.
  QImage sheet(names.size() * 72, 160, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(30, 30, 30));
  QPainter p(&sheet);
  for (int i = 0; i < names.size(); ++i) {
    const auto symbol = ui::symbolNamed(names[i]);
    // Stops at the first name that symbolNamed does not know and prints that name.
    ASSERT_TRUE(symbol) << names[i].toStdString();
    ui::drawSymbol(p, *symbol, QPointF(36 + i * 72, 40), 60, Qt::white);
    ui::drawSymbol(p, *symbol, QPointF(36 + i * 72, 110), 12, Qt::white, QFont::DemiBold);
  }
  // Painting is ended before the save so the sheet is complete when it is written.
  p.end();
  if (!dir.isEmpty()) sheet.save(QDir(dir).filePath("symbols.png"));
}

}  // namespace
}  // namespace qo
