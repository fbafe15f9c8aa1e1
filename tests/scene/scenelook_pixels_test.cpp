// Pixel checks of the scene's look, rendered offscreen on Mesa and read back.
#include <gtest/gtest.h>

#include <QPainter>

#include "scene/artworkview.h"
#include "scene/buttons.h"
#include "scene/clockview.h"
#include "scene/controlspanel.h"
#include "scene/glassitem.h"
#include "scene/topleftbuttons.h"
#include "support/qstringprinter.h"
#include "theme/themecolors.h"
#include "scenefixture.h"

namespace qo::test {
namespace {

class Fill : public ui::SceneItem {
 public:
  Fill(QRectF frame, QColor color) : color_(color) { setFrame(frame, ui::Animation::none()); }
  void paint(ui::GlPainter& p) override { p.fillRoundedRect(bounds(), 0, color_); }

 private:
  QColor color_;
};

class PixelTest : public SceneItemTest {
 protected:
  void SetUp() override {
    SceneItemTest::SetUp();
    ASSERT_TRUE(gl.ok()) << "no OpenGL display";
  }
  QImage render(QSize size = {200, 200}, const QColor& clear = Qt::black) { return gl.render(scene, size, 1.0, clear); }
  void twoColours(QSize size = {200, 200}) {
    scene.root().add<Fill>(QRectF(0, 0, size.width() / 2.0, size.height()), QColor(200, 40, 40));
    scene.root().add<Fill>(QRectF(size.width() / 2.0, 0, size.width() / 2.0, size.height()), QColor(40, 40, 200));
  }
  GlOffscreen gl;
};

QColor at(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

TEST_F(PixelTest, GlassBlursItsBackdropAndFollowsTheTheme) {
  twoColours();
  auto* glass = scene.root().add<GlassItem>(objects.env());
  glass->setFrame(QRectF(30, 60, 140, 80), ui::Animation::none());
  glass->setCornerRadius(24);
  QImage img = render();
  saveForReview(img, QStringLiteral("look-glass"));
  // Across the seam the blur mixes both sides; far from it each keeps its hue.
  const QColor seam = at(img, 100, 100);
  EXPECT_GT(seam.red(), 70);
  EXPECT_GT(seam.blue(), 70);
  EXPECT_GT(at(img, 45, 110).red(), at(img, 45, 110).blue());
  // The rim lights the top edge: brighter than the glass below it.
  EXPECT_GT(qGreen(img.pixel(60, 61)), qGreen(img.pixel(60, 100)) + 20);
  // The shadow darkens below the card; far outside nothing changes.
  EXPECT_LT(at(img, 60, 146).red(), 200);
  EXPECT_EQ(at(img, 10, 10), QColor(200, 40, 40));

  // The album theme extended to the widget tints the glass with the album colour.
  objects.player->setArtwork(QImage());
  objects.defaults.set(keys::theme, QStringLiteral("albumGlow"));
  objects.defaults.set(keys::themeWidget, true);
  ASSERT_TRUE(glass->look().glassTint().has_value());
  const QImage tinted = render();
  const QColor tint = glass->look().glassTint()->toRgb();
  const QColor before = at(img, 45, 110), after = at(tinted, 45, 110);
  // Half of the tint lies over the backdrop: the blue side moves toward the tint.
  EXPECT_NEAR(after.green(), before.green() * (1 - tint.alphaF()) + tint.green() * tint.alphaF(), 12);
}

TEST_F(PixelTest, GlassOffIsTheSolidPanelWithoutRim) {
  twoColours();
  objects.defaults.set(keys::glassEffect, false);
  auto* glass = scene.root().add<GlassItem>(objects.env());
  glass->setFrame(QRectF(30, 60, 140, 80), ui::Animation::none());
  glass->setCornerRadius(24);
  QImage img = render();
  saveForReview(img, QStringLiteral("look-solid"));
  const QColor solid = QColor(ThemeColors::glass().solid.rgb());
  EXPECT_EQ(at(img, 100, 100), solid);
  EXPECT_EQ(at(img, 60, 62), solid);  // no rim at the top
  EXPECT_NEAR(solid.red(), 33, 1);

  // Highlighted: white at 0.18 over the solid fill.
  glass->setHighlighted(true);
  img = render();
  EXPECT_NEAR(at(img, 100, 100).red(), 33 * 0.82 + 255 * 0.18, 2);
}

TEST_F(PixelTest, ClockBrightensWhatLiesBehindIt) {
  scene.root().add<Fill>(QRectF(0, 0, 400, 300), QColor(60, 60, 90));
  auto* clock = scene.root().add<ClockView>(objects.env(), 600);
  clock->setLocale(QStringLiteral("en_GB"));
  clock->setWallClock([] { return QDateTime(QDate(2024, 1, 5), QTime(21, 8), Qt::OffsetFromUTC, 0); });
  clock->setFrame(QRectF(0, 20, 400, clock->contentHeight()), ui::Animation::none());
  const QImage img = render({400, 300});
  saveForReview(img, QStringLiteral("look-clock"));
  int brightest = 0, darkest = 255;
  for (int y = 20; y < 20 + clock->contentHeight(); ++y)
    for (int x = 0; x < 400; ++x) {
      brightest = std::max(brightest, qRed(img.pixel(x, y)));
      darkest = std::min(darkest, qRed(img.pixel(x, y)));
    }
  // White at 0.62 added: a full glyph pixel is 60 + 158; nothing gets darker.
  EXPECT_NEAR(brightest, 60 + 158, 3);
  EXPECT_EQ(darkest, 60);
  EXPECT_EQ(qBlue(img.pixel(200, 290)), 90);
}

QImage cover(QColor c) {
  QImage img(32, 32, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

TEST_F(PixelTest, ArtworkCrossFadesOverTheTile) {
  auto* art = scene.root().add<ArtworkView>(objects.env(), 18);
  art->setFrame(QRectF(50, 40, 100, 100), ui::Animation::none());
  QImage img = render();
  saveForReview(img, QStringLiteral("look-artwork-empty"));
  // The bare tile: white at 0.08 over black, the note brighter at its centre region.
  EXPECT_NEAR(qRed(img.pixel(60, 130)), 20, 2);

  objects.player->setTrack(SceneObjects::track("a", 200, "https://covers.example/a.jpg"));
  objects.player->setArtwork(cover(QColor(250, 0, 0)));
  frames(60);
  img = render();
  EXPECT_EQ(at(img, 100, 90), QColor(250, 0, 0));

  objects.player->setTrack(SceneObjects::track("b", 200, "https://covers.example/b.jpg"));
  objects.player->setArtwork(cover(QColor(0, 0, 250)));
  frames(11);  // about half way through the 0.35 s fade
  img = render();
  saveForReview(img, QStringLiteral("look-artwork-crossfade"));
  EXPECT_GT(qRed(img.pixel(100, 90)), 40);
  EXPECT_GT(qBlue(img.pixel(100, 90)), 40);
  frames(60);
  img = render();
  EXPECT_EQ(at(img, 100, 90), QColor(0, 0, 250));
  // The shadow falls below the tile.
  EXPECT_GT(qRed(render({200, 200}, Qt::white).pixel(100, 150)), 0);
  EXPECT_LT(qRed(render({200, 200}, Qt::white).pixel(100, 150)), 230);
}

int brightPixels(const QImage& img, QRect area, int threshold) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qRed(img.pixel(x, y)) > threshold) ++n;
  return n;
}

TEST_F(PixelTest, APressScalesTheButtonsSymbol) {
  scene.root().add<Fill>(QRectF(0, 0, 100, 100), QColor(30, 30, 30));
  auto* b = scene.root().add<GlassCircleButton>(objects.env(), ui::Symbol::playFill, false, [] {});
  b->setFrame(QRectF(29, 29, 42, 42), ui::Animation::none());
  const QRect area(38, 38, 24, 24);
  QImage img = render({100, 100});
  const int before = brightPixels(img, area, 200);
  ASSERT_GT(before, 20);
  scene.pointerPress({50, 50});
  frames(60);
  img = render({100, 100});
  saveForReview(img, QStringLiteral("look-pressed"));
  const int pressed = brightPixels(img, area, 140);
  // 0.82 in each direction leaves about two thirds of the area, dimmed to 0.75.
  EXPECT_LT(pressed, before * 0.8);
  EXPECT_GT(pressed, before * 0.5);
  EXPECT_EQ(brightPixels(img, area, 215), 0);
  scene.pointerRelease({50, 50});
  frames(60);
  EXPECT_EQ(brightPixels(render({100, 100}), area, 200), before);
}

TEST_F(PixelTest, ZeroSizedAndHugeWindowsDrawSanely) {
  scene.root().add<Fill>(QRectF(0, 0, 4000, 4000), QColor(30, 30, 60));
  auto* clock = scene.root().add<ClockView>(objects.env(), 1e9);
  clock->setFrame(QRectF(0, 0, 1e7, 1e7), ui::Animation::none());
  auto* art = scene.root().add<ArtworkView>(objects.env(), 1e6);
  art->setFrame(QRectF(0, 0, 1e7, 1e7), ui::Animation::none());
  auto* controls = scene.root().add<ControlsPanel>(objects.env());
  controls->setFrame(QRectF(0, 0, 0, 0), ui::Animation::none());
  auto* buttons = scene.root().add<TopLeftButtons>(objects.env());
  buttons->setFrame(QRectF(-1e9, -1e9, 0, 0), ui::Animation::none());
  EXPECT_FALSE(render({64, 64}).isNull());
  EXPECT_FALSE(render({1, 1}).isNull());
  EXPECT_TRUE(render({0, 0}).isNull());
}

}  // namespace
}  // namespace qo::test
