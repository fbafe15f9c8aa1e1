// The wallpaper on a surface of the window system's own (a layer surface): the scene is
// drawn by a render thread and handed over as images, the main thread never touching GL.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QThread>

#include <mutex>
#include <set>

#include "platform/platform.h"
#include "platform/windowserver.h"
#include "scene/desktopwindow.h"
#include "scene/lockpanel.h"
#include "support/eventloop.h"
#include "support/glharness.h"
#include "ui/sceneitem.h"

namespace qo::test {
namespace {

class Fill : public ui::SceneItem {
 public:
  Fill(QColor color, QRectF frame) : color_(color) { setFrame(frame, ui::Animation::none()); }
  void paint(ui::GlPainter& p) override { p.fillRoundedRect(bounds(), 0, color_); }
  void setColor(QColor c) {
    color_ = c;
    update();
  }

 private:
  QColor color_;
};

// Keeps the newest image as the layer surface does, and notes where each came from.
class FakeWallpaper final : public WallpaperSurface {
 public:
  QSize outputSize{160, 90};
  bool shown = false;

  void setShown(bool on) override { shown = on; }
  void present(const QImage& image, bool bottomUp) override {
    std::lock_guard lock(mutex_);
    last_ = image;
    ++count_;
    allBottomUp_ = allBottomUp_ && bottomUp;
    onMainThread_ = onMainThread_ || QThread::currentThread() == QCoreApplication::instance()->thread();
    // The high half of the key names the image's pixel store, the low half its changes.
    stores_.insert(image.cacheKey() >> 32);
  }
  void* nativeDisplay() override { return nullptr; }
  QVector<Output> outputs() override { return {{nullptr, outputSize}}; }

  long count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // The newest image, top row first.
  QImage last() const {
    std::lock_guard lock(mutex_);
    return last_.mirrored();
  }
  bool allBottomUp() const {
    std::lock_guard lock(mutex_);
    return allBottomUp_;
  }
  bool onMainThread() const {
    std::lock_guard lock(mutex_);
    return onMainThread_;
  }
  std::size_t pixelStores() const {
    std::lock_guard lock(mutex_);
    return stores_.size();
  }

 private:
  mutable std::mutex mutex_;
  QImage last_;
  long count_ = 0;
  bool allBottomUp_ = true, onMainThread_ = false;
  std::set<qint64> stores_;
};

class WallpaperServer final : public WindowServer {
 public:
  FakeWallpaper* wallpaper = nullptr;
  std::function<void()> frameWanted;

  void setLevel(QWidget&, WindowLevel) override {}
  std::unique_ptr<WallpaperSurface> makeWallpaperSurface(std::function<void()> wanted,
                                                         std::function<void(bool)>) override {
    frameWanted = std::move(wanted);
    auto surface = std::make_unique<FakeWallpaper>();
    wallpaper = surface.get();
    return surface;
  }
  bool hasLockScreenSpace() override { return false; }
  std::int32_t mainConnection() override { return 0; }
  std::uint64_t createSpace(std::int32_t, int, int) override { return 0; }
  void setSpaceAbsoluteLevel(std::int32_t, std::uint64_t, int) override {}
  void showSpaces(std::int32_t, const QVector<std::uint64_t>&) override {}
  std::int32_t addWindowsAndRemoveFromSpaces(std::int32_t, std::uint64_t, const QVector<std::int64_t>&, int) override {
    return 0;
  }
};

TEST(WallpaperSurfaceDrawing, RenderThreadHandsOverReusedImagesAndTheMainThreadNeverHoldsAContext) {
  ASSERT_TRUE(ensureGlDisplay());
  const Platform saved = Platform::current();
  auto server = std::make_shared<WallpaperServer>();
  Platform p = saved;
  p.windowServer = server;
  Platform::install(p);

  // Checked at every turn of the event loop while the wallpaper runs.
  bool mainHadContext = false;
  auto wait = [&](const std::function<bool()>& done) {
    return waitUntil(
        [&] {
          mainHadContext = mainHadContext || QOpenGLContext::currentContext() != nullptr;
          return done();
        },
        30000);
  };
  {
    DesktopWindow window(QRect(0, 0, 100, 50));
    FakeWallpaper& wallpaper = *server->wallpaper;
    ASSERT_TRUE(window.onWallpaperSurface());
    auto* content = new SceneContainer(Presentation::desktop);
    window.setContentView(content);
    content->backgroundLayer().add<Fill>(QColor(Qt::red), QRectF(0, 0, 160, 90));
    // The layers stretch their children: the top half is a child of a clear one.
    auto* clear = content->sceneLayer().add<Fill>(QColor(Qt::transparent), QRectF(0, 0, 160, 90));
    auto* top = clear->add<Fill>(QColor(Qt::blue), QRectF(0, 0, 160, 45));
    window.orderFront();
    EXPECT_TRUE(wallpaper.shown);

    // Drawn at the output's size, the scene's top half at the top.
    ASSERT_TRUE(wait([&] { return wallpaper.count() >= 1; }));
    EXPECT_EQ(window.size(), wallpaper.outputSize);
    QImage shot = wallpaper.last();
    ASSERT_EQ(shot.size(), wallpaper.outputSize);
    EXPECT_EQ(QColor(shot.pixel(80, 10)), QColor(Qt::blue));
    EXPECT_EQ(QColor(shot.pixel(80, 80)), QColor(Qt::red));

    // One image per frame the surface asks for while the scene changes; the surface keeps
    // the newest, and the thread draws into the images it no longer holds.
    for (int i = 1; i <= 20; ++i) {
      top->setColor(i % 2 ? Qt::green : Qt::blue);
      server->frameWanted();
      ASSERT_TRUE(wait([&] { return wallpaper.count() >= i + 1; })) << "frame " << i;
    }
    // The thread counts a frame once it has handed it over, a step after the surface has it.
    ASSERT_TRUE(wait([&] { return window.surfaceFrames() >= 21; }));
    EXPECT_EQ(wallpaper.count(), 21);
    EXPECT_EQ(window.surfaceFrames(), 21);
    EXPECT_EQ(QColor(wallpaper.last().pixel(80, 10)), QColor(Qt::blue));
    EXPECT_LE(wallpaper.pixelStores(), 3u);

    // A panel takes room: the compositor sizes the surface anew and asks for a frame; the
    // still scene is laid out and drawn again at the new size, not stretched.
    wallpaper.outputSize = QSize(160, 70);
    server->frameWanted();
    ASSERT_TRUE(wait([&] { return wallpaper.last().size() == QSize(160, 70); }));
    shot = wallpaper.last();
    EXPECT_EQ(QColor(shot.pixel(80, 10)), QColor(Qt::blue));
    EXPECT_EQ(QColor(shot.pixel(80, 65)), QColor(Qt::red));

    window.orderOut();
    EXPECT_FALSE(wallpaper.shown);
    EXPECT_TRUE(wallpaper.allBottomUp());
    EXPECT_FALSE(wallpaper.onMainThread());
  }
  EXPECT_FALSE(mainHadContext);
  EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
  Platform::install(saved);
}

}  // namespace
}  // namespace qo::test
