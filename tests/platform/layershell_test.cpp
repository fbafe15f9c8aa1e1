#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

#include "platform/linux/layershell.h"
#include "support/eventloop.h"
#include "support/layerpanel.h"
#include "support/sway.h"

namespace qo::test {
namespace {

void start(QProcess& p, const Sway& sway, const QString& program, const QStringList& args) {
  p.setProcessEnvironment(sway.clientEnvironment());
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  p.start(program, args);
}

void stop(QProcess& p) {
  p.kill();
  p.waitForFinished(5000);
}

// A wallpaper of one colour that draws whenever the compositor lets it, as the scene
// does, on a connection of its own to the test's compositor.
class Wallpaper {
 public:
  explicit Wallpaper(const Sway& sway, QRgb color) : image_(1280, 720, QImage::Format_ARGB32_Premultiplied) {
    image_.fill(color);
    const QProcessEnvironment saved = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
      qputenv(v, sway.clientEnvironment().value(QString::fromLatin1(v)).toLocal8Bit());
    shell_ = std::make_unique<wayland::LayerShell>(
        wayland::LayerShell::Callbacks{[this] { ++wanted_; }, [this](bool c) { covered_ = c; }}, 500);
    for (const char* v : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
      saved.contains(QString::fromLatin1(v)) ? qputenv(v, saved.value(QString::fromLatin1(v)).toLocal8Bit())
                                             : qunsetenv(v);
  }

  wayland::LayerShell& shell() { return *shell_; }
  int covered() const { return covered_.load(); }
  void show() {
    shell_->setShown(true);
    shell_->present(image_);
  }
  // Draws the next image if the compositor asked for one.
  void keepDrawing() {
    if (wanted_.load() != asked_) {
      asked_ = wanted_.load();
      shell_->present(image_);
    }
  }
  // Waits, drawing, until `done`.
  bool drawUntil(const std::function<bool()>& done, int ms = 30000) {
    return waitUntil(
        [&] {
          keepDrawing();
          return done();
        },
        ms);
  }
  // Waits until the compositor takes frame after frame and the surface counts as seen.
  bool framesFlow() {
    const long from = shell_->presented();
    return drawUntil([&] { return shell_->presented() >= from + 5 && covered_.load() == 0; });
  }

 private:
  QImage image_;
  std::atomic<int> wanted_{0}, covered_{-1};
  int asked_ = 0;
  std::unique_ptr<wayland::LayerShell> shell_;
};

// A wallpaper that draws whenever it may, under a full-screen window and without one.
TEST(LayerShell, FramesStopUnderAFullScreenWindowAndComeBackWithoutIt) {
  QO_START_SWAY(sway);
  Wallpaper wallpaper(sway, qRgb(0, 128, 255));
  ASSERT_TRUE(wallpaper.shell().ok());
  ASSERT_FALSE(wallpaper.shell().outputs().empty());

  wallpaper.show();
  EXPECT_TRUE(wallpaper.framesFlow());
  EXPECT_EQ(wallpaper.shell().outputs().front().size, QSize(1280, 720));
  EXPECT_EQ(sway.grab().pixel(640, 360), qRgb(0, 128, 255));

  QProcess terminal;
  start(terminal, sway, QStringLiteral("foot"), {QStringLiteral("--fullscreen")});
  EXPECT_TRUE(wallpaper.drawUntil([&] { return wallpaper.covered() == 1; })) << "still drawn under a full-screen window";
  stop(terminal);
  EXPECT_TRUE(wallpaper.framesFlow()) << "frames did not come back";
}

// The desktop's own picture (swaybg) below the wallpaper whether it starts before or after
// it; panels that share the wallpaper's layer (one before it, one after) and a window
// above it; clicks on it reach the desktop below and give it no keys.
TEST(LayerShell, AboveTheDesktopsPictureBelowPanelsAndWindowsWhicheverStartsFirst) {
  QO_START_SWAY(sway);
  const QRgb blue = qRgb(0, 128, 255), green = qRgb(0, 255, 0), cyan = qRgb(0, 255, 255), magenta = qRgb(255, 0, 255),
             yellow = qRgb(255, 255, 0), red = qRgb(255, 0, 0);
  // The panels are 600 wide and centred, with the 32 rows along their edge reserved.
  const QPoint inTopPanel(640, 16), inBottomPanel(640, 703), besideTopPanel(100, 16), middle(1000, 400),
      belowTopPanel(640, 40), aboveBottomPanel(640, 680);
  QImage shot;
  auto shows = [&](std::initializer_list<std::pair<QPoint, QRgb>> wanted) {
    shot = sway.grab();
    if (shot.isNull()) return false;
    for (const auto& [at, color] : wanted)
      if (shot.pixel(at) != color) return false;
    return true;
  };

  QProcess picture;
  start(picture, sway, QStringLiteral("swaybg"), {QStringLiteral("-c"), QStringLiteral("#00ff00")});
  ASSERT_TRUE(waitUntil([&] { return shows({{middle, green}}); }, 30000)) << "swaybg shows nothing";
  LayerPanel topPanel(sway.socket(), LayerPanel::Layer::bottom, LayerPanel::Edge::top, QSize(600, 32), magenta);
  ASSERT_TRUE(topPanel.ok());

  Wallpaper wallpaper(sway, blue);
  ASSERT_TRUE(wallpaper.shell().ok());
  wallpaper.show();
  EXPECT_TRUE(wallpaper.framesFlow());
  LayerPanel bottomPanel(sway.socket(), LayerPanel::Layer::bottom, LayerPanel::Edge::bottom, QSize(600, 32), yellow);
  ASSERT_TRUE(bottomPanel.ok());
  // The wallpaper fills the room the panels leave; the strip beside a panel shows the
  // desktop's picture.
  EXPECT_TRUE(wallpaper.drawUntil([&] {
    return shows({{middle, blue}, {belowTopPanel, blue}, {aboveBottomPanel, blue}, {inTopPanel, magenta},
                  {inBottomPanel, yellow}, {besideTopPanel, green}});
  })) << "at the middle "
      << std::hex << shot.pixel(middle) << ", in the panels " << shot.pixel(inTopPanel) << " "
      << shot.pixel(inBottomPanel);
  EXPECT_EQ(wallpaper.shell().outputs().front().size, QSize(1280, 720 - 2 * 32));

  // The desktop's picture starts again, after the wallpaper (a desktop shell restarting).
  stop(picture);
  start(picture, sway, QStringLiteral("swaybg"), {QStringLiteral("-c"), QStringLiteral("#00ffff")});
  EXPECT_TRUE(wallpaper.drawUntil([&] { return shows({{besideTopPanel, cyan}}); })) << "the new picture shows nowhere";
  EXPECT_TRUE(shows({{middle, blue}, {inTopPanel, magenta}, {inBottomPanel, yellow}}))
      << "at the middle " << std::hex << shot.pixel(middle);

  // A window above it.
  QProcess terminal;
  start(terminal, sway, QStringLiteral("foot"), {QStringLiteral("-o"), QStringLiteral("colors.background=ff0000")});
  EXPECT_TRUE(wallpaper.drawUntil([&] { return shows({{QPoint(300, 250), red}, {middle, blue}}); }));
  EXPECT_TRUE(wallpaper.drawUntil([&] { return sway.focused() == QLatin1String("floating_con foot"); }));

  // A click on the wallpaper is a click on the bare desktop: the workspace takes the
  // focus from the window, and the wallpaper neither holds the click nor takes the keys.
  EXPECT_TRUE(sway.command(QStringLiteral("seat seat0 cursor set 1000 400")));
  EXPECT_TRUE(sway.command(QStringLiteral("seat seat0 cursor press button1")));
  EXPECT_TRUE(sway.command(QStringLiteral("seat seat0 cursor release button1")));
  EXPECT_TRUE(wallpaper.drawUntil([&] { return sway.focused() == QLatin1String("workspace 1"); }))
      << "focused: " << sway.focused().toStdString();

  for (QProcess* p : {&terminal, &picture}) stop(*p);
}

}  // namespace
}  // namespace qo::test
