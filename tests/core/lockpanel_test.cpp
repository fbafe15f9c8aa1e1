/*
 * Checks how LockPanel is built and how its content view stacks a background view under a scene
 * view. The tests use LockFixture, whose panel() gives the panel under test and whose server_
 * keeps a list of the calls it received. Each test orders the panel out again before it ends.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QPainter>
#include <QWindow>

#include "core/lockpanel.h"
#include "support/lockfixture.h"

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
  // Mouse events pass through by default. orderFront creates the native window, so its
  // transparent-for-input flag can be checked, and clearing the setting removes that flag.
  EXPECT_TRUE(p.ignoresMouseEvents());
  EXPECT_TRUE(server_->calls.contains("setLevel screenSaver"));
  // The panel covers the whole primary screen.
  EXPECT_EQ(p.geometry(), QGuiApplication::primaryScreen()->geometry());

  p.orderFront();
  ASSERT_NE(p.windowHandle(), nullptr);
  EXPECT_TRUE(p.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
  p.setIgnoresMouseEvents(false);
  EXPECT_FALSE(p.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(p.isVisible());  // changing the flag does not take the window down
  p.orderOut();
}

TEST_F(LockPanelBuild, ContentHasTheBackgroundUnderTheSceneFillingTheWindow) {
  auto* content = qobject_cast<SceneContainer*>(panel().contentView());
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->presentation(), Presentation::lock);

  // Views given later keep the order: background first, scene on top.
  auto* bg = new QWidget;
  bg->setAutoFillBackground(true);
  bg->setPalette(QPalette(Qt::red));
  auto* scene = new QWidget;
  scene->setAutoFillBackground(true);
  scene->setPalette(QPalette(Qt::blue));
  content->setScene(scene);
  content->setBackground(bg);
  panel().orderFront();
  // Resizing the panel resizes the content and both views to fill it.
  panel().setGeometry(0, 0, 200, 100);
  EXPECT_EQ(content->geometry(), panel().rect());
  EXPECT_EQ(bg->geometry(), content->rect());
  EXPECT_EQ(scene->geometry(), content->rect());

  QImage image(content->size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  content->render(&image);
  // The centre pixel comes from the blue scene, not the red background beneath it.
  EXPECT_EQ(QColor(image.pixel(100, 50)).toRgb(), QColor(Qt::blue).toRgb());

  content->setScene(nullptr);  // back to an empty slot: the background shows
  image.fill(Qt::transparent);
  content->render(&image);
  EXPECT_EQ(QColor(image.pixel(100, 50)).toRgb(), QColor(Qt::red).toRgb());
  panel().orderOut();
}

}  // namespace
}  // namespace qo::test
