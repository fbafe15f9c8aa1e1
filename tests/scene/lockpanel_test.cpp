/*
 * Tests the lock panel window and its content. LockPanelBuild is the lock fixture, which supplies
 * panel() and a window-server double whose calls list records requests. The first test checks the
 * window's flags and level before and after it is shown. The second checks that the content is one
 * scene container whose background layer lies under the scene layer, that both stretch to the
 * window, and it renders them offscreen to see which colour wins.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QPainter>
#include <QWindow>

#include "scene/lockpanel.h"
#include "support/glharness.h"
#include "support/lockfixture.h"
#include "ui/scenerenderer.h"
#include "ui/scenesurface.h"

namespace qo::test {
namespace {

using LockPanelBuild = LockFixture;

TEST_F(LockPanelBuild, PanelIsABorderlessClickThroughScreenSaverWindow) {
  LockPanel& p = panel();
  EXPECT_FALSE(p.isVisible());  // made without being shown
  EXPECT_TRUE(p.isWindow());
  EXPECT_TRUE(p.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(p.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(p.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(p.ignoresMouseEvents());
  // The window-server double records the screen-saver level request made while the panel is built.
  EXPECT_TRUE(server_->calls.contains("setLevel screenSaver"));
  EXPECT_EQ(p.geometry(), QGuiApplication::primaryScreen()->geometry());

  p.orderFront();
  ASSERT_NE(p.windowHandle(), nullptr);
  // Ignoring mouse events maps to the native window's input-transparent flag, which exists only
  // once orderFront has made a window handle.
  EXPECT_TRUE(p.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
  p.setIgnoresMouseEvents(false);
  EXPECT_FALSE(p.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(p.isVisible());  // changing the flag does not take the window down
  p.orderOut();
}

// A plain filled item for the layers.
class Fill : public ui::SceneItem {
 public:
  explicit Fill(QColor color, QRectF frame = {}) : color_(color) {
    // An empty frame is left unset so the layer can size the item.
    if (!frame.isEmpty()) setFrame(frame, ui::Animation::none());
  }
  void paint(ui::GlPainter& p) override { p.fillRoundedRect(bounds(), 0, color_); }

 private:
  QColor color_;
};

TEST_F(LockPanelBuild, ContentIsOneSceneSurfaceWithTheBackgroundUnderTheScene) {
  auto* content = qobject_cast<SceneContainer*>(panel().contentView());
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->presentation(), Presentation::lock);
  ui::SceneItem& root = content->renderer().root();
  // The background is child 0, so it is drawn before the scene layer.
  ASSERT_EQ(root.children().size(), 2u);
  EXPECT_EQ(root.children()[0].get(), &content->backgroundLayer());
  EXPECT_EQ(root.children()[1].get(), &content->sceneLayer());
  EXPECT_EQ(content->surface(), nullptr);  // the offscreen platform has no OpenGL widgets

  // Items given later fill the window; the scene is drawn over the background.
  content->backgroundLayer().add<Fill>(QColor(Qt::red));
  auto* scene = content->sceneLayer().add<Fill>(QColor(Qt::blue));
  panel().orderFront();
  panel().setGeometry(0, 0, 200, 100);
  EXPECT_EQ(content->geometry(), panel().rect());
  // After the panel resizes, both layers and the item added to them take the whole 200 × 100
  // window.
  EXPECT_EQ(scene->frame(), QRectF(0, 0, 200, 100));
  EXPECT_EQ(content->backgroundLayer().frame(), QRectF(0, 0, 200, 100));

  GlOffscreen gl;
  ASSERT_TRUE(gl.ok());
  QImage image = gl.render(content->renderer(), QSize(200, 100));
  EXPECT_EQ(QColor(image.pixel(100, 50)).toRgb(), QColor(Qt::blue).toRgb());
  // Hiding the scene reveals the red background at the same pixel.
  scene->setOpacity(0, ui::Animation::none());  // the background shows through
  image = gl.render(content->renderer(), QSize(200, 100));
  EXPECT_EQ(QColor(image.pixel(100, 50)).toRgb(), QColor(Qt::red).toRgb());
  panel().orderOut();
}

}  // namespace
}  // namespace qo::test
