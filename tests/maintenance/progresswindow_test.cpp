/*
 * Checks the progress window once presented: it shows without taking focus and has no close
 * button. Its label is plain text, placed at 20, 18 above an endless bar 260 pixels wide, with an
 * 18-pixel margin below the bar. A screenshot is grabbed and saved only when QO_SHOT_DIR is set.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QProgressBar>

#include "maintenance/progresswindow.h"

namespace qo {
namespace {

TEST(ProgressWindow, ShowsTheStageAboveABarOf260) {
  ProgressWindow w(QStringLiteral("Downloading Quorvane Orbel 1.3") + QChar(0x2026));
  w.present();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(w.label()->textFormat(), Qt::PlainText);
  auto* bar = w.findChild<QProgressBar*>();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->width(), 260);
  EXPECT_EQ(bar->maximum(), 0);  // endless
  EXPECT_EQ(w.label()->geometry().left(), 20);
  EXPECT_EQ(w.label()->geometry().top(), 18);
  EXPECT_LT(w.label()->geometry().bottom(), bar->geometry().top());
  // QRect::bottom() is the last pixel row, hence the -1: a height of 100 with the bar's bottom at
  // 81 leaves 100 - 81 - 1 = 18 rows below it.
  EXPECT_EQ(w.height() - bar->geometry().bottom() - 1, 18);

  // The markup stays literal because the label was asserted to be plain text; the grab below
  // checks only the image size.
  w.setText(QStringLiteral("<b>Checking the update</b>"));
  const QImage shot = w.grab().toImage();
  if (const QByteArray out = qgetenv("QO_SHOT_DIR"); !out.isEmpty()) shot.save(QString::fromUtf8(out) + "/progress.png");
  // grab() renders at the device pixel ratio, so at a ratio of 2 both sides of the image are twice
  // the widget's.
  EXPECT_EQ(shot.size(), w.size() * shot.devicePixelRatio());
}

}  // namespace
}  // namespace qo
