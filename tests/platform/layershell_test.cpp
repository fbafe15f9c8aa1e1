#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <sys/prctl.h>

#include "platform/linux/layershell.h"
#include "support/eventloop.h"
#include "support/sway.h"

namespace qo::test {
namespace {

// A wallpaper that draws whenever it may, under a full-screen window and without one.
TEST(LayerShell, FramesStopUnderAFullScreenWindowAndComeBackWithoutIt) {
  Sway sway;
  ASSERT_TRUE(sway.ok()) << sway.log().right(2000).toStdString();
  const QProcessEnvironment saved = QProcessEnvironment::systemEnvironment();
  qputenv("WAYLAND_DISPLAY", sway.clientEnvironment().value(QStringLiteral("WAYLAND_DISPLAY")).toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", sway.clientEnvironment().value(QStringLiteral("XDG_RUNTIME_DIR")).toLocal8Bit());

  std::atomic<int> wanted{0}, covered{-1};
  QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
  image.fill(qRgb(0, 128, 255));
  wayland::LayerShell shell({[&] { ++wanted; }, [&](bool c) { covered = c; }}, 500);
  for (const char* v : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
    saved.contains(QString::fromLatin1(v)) ? qputenv(v, saved.value(QString::fromLatin1(v)).toLocal8Bit())
                                           : qunsetenv(v);
  ASSERT_TRUE(shell.ok());
  ASSERT_FALSE(shell.outputs().empty());

  // Draws the next image each time the compositor asks for one.
  int asked = 0;
  auto keepDrawing = [&] {
    if (wanted.load() != asked) {
      asked = wanted.load();
      shell.present(image);
    }
  };
  shell.setShown(true);
  shell.present(image);
  auto framesFlow = [&] {
    const long from = shell.presented();
    return waitUntil(
        [&] {
          keepDrawing();
          return shell.presented() >= from + 5 && covered.load() == 0;
        },
        30000);
  };
  EXPECT_TRUE(framesFlow());
  EXPECT_EQ(shell.outputs().front().size, QSize(1280, 720));
  EXPECT_EQ(sway.grab().pixel(640, 360), qRgb(0, 128, 255));

  QProcess terminal;
  terminal.setProcessEnvironment(sway.clientEnvironment());
  terminal.setStandardOutputFile(QProcess::nullDevice());
  terminal.setStandardErrorFile(QProcess::nullDevice());
  terminal.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  terminal.start(QStringLiteral("foot"), {QStringLiteral("--fullscreen")});
  EXPECT_TRUE(waitUntil(
      [&] {
        keepDrawing();
        return covered.load() == 1;
      },
      30000))
      << "still drawn under a full-screen window";
  terminal.kill();
  terminal.waitForFinished(5000);
  EXPECT_TRUE(framesFlow()) << "frames did not come back";
}

}  // namespace
}  // namespace qo::test
