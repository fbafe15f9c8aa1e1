// The lock-role scene on a real X server: the lock panel as the delegate builds it,
// lifted through the window-server double, drawn by its OpenGL surface.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

#include "support/glharness.h"
#include "support/lockscene.h"
#include "support/xvfb.h"

namespace qo::test {
namespace {

struct Shot {
  QString output;
  QImage image;
};

Shot lockScene(const QString& extra = {}) {
  Xvfb x;
  EXPECT_TRUE(x.ok()) << "Xvfb did not start";
  QTemporaryDir dir;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), x.display());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("HOME"), dir.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  const QString file = dir.filePath(QStringLiteral("lock.png"));
  QStringList args{QStringLiteral("lockscene"), file};
  if (!extra.isEmpty()) args << extra;
  child.start(QStringLiteral(QO_TEST_CHILD), args);
  EXPECT_TRUE(child.waitForFinished(90000));
  return {QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(), QImage(file)};
}

TEST(LockRoleScene, PiecesShowOverTheBackgroundOnTheLockPanel) {
  const Shot shot = lockScene();
  ASSERT_EQ(shot.output, "saved 1440x900 onLockScreen=1");
  const QImage img = shot.image.convertToFormat(QImage::Format_RGB32);
  saveForReview(img, QStringLiteral("lock-role-scene"));
  const QImage backdrop = LockScene::backgroundImage(QSize(1440, 900));

  // Where no piece lies, the background shows unchanged.
  EXPECT_EQ(img.pixel(1300, 850), backdrop.pixel(1300, 850));
  // The clock brightens the background: its brightest pixels are far above it.
  int gain = 0;
  for (int y = 63; y < 63 + 170; ++y)
    for (int x = 500; x < 940; ++x) gain = std::max(gain, qGreen(img.pixel(x, y)) - qGreen(backdrop.pixel(x, y)));
  EXPECT_GT(gain, 120);
  // The cover fills the artwork's square (522, 279, 396, 396).
  const QColor art = img.pixelColor(540, 660);
  EXPECT_GT(art.red(), art.blue() + 40);
  EXPECT_NE(img.pixel(540, 660), backdrop.pixel(540, 660));
  // The close button's symbol is white at the top left.
  EXPECT_GT(qRed(img.pixel(28 + 21, 30 + 21)), 200);
  // The controls card lies on blurred glass under the art.
  EXPECT_NE(img.pixel(580, 760), backdrop.pixel(580, 760));
}

TEST(LockRoleScene, SettingsPanelOpensOverTheSurface) {
  const Shot shot = lockScene(QStringLiteral("settings"));
  ASSERT_EQ(shot.output, "saved 1440x900 onLockScreen=1");
  const QImage img = shot.image.convertToFormat(QImage::Format_RGB32);
  saveForReview(img, QStringLiteral("lock-role-settings"));
  const QImage backdrop = LockScene::backgroundImage(QSize(1440, 900));
  // The panel (28 + 0, 30 + 108, 540 × 540) covers the background where it lies.
  EXPECT_NE(img.pixel(300, 400), backdrop.pixel(300, 400));
  EXPECT_EQ(img.pixel(1300, 850), backdrop.pixel(1300, 850));
}

}  // namespace
}  // namespace qo::test
