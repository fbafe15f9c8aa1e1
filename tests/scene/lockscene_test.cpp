// The lock-role scene on a real X server: the lock panel as the delegate builds it,
// lifted through the window-server double, drawn by its OpenGL surface, while a music
// app of the test's own plays a track with a cover.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

#include "scene/controlspanel.h"
#include "scene/rootlayout.h"
#include "scene/scrubberview.h"
#include "support/glharness.h"
#include "support/lockscene.h"
#include "support/xvfb.h"

namespace qo::test {
namespace {

const QSizeF kWindow(1440, 900);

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
  // A generous ceiling: the child waits for its own conditions, which a busy machine delays.
  EXPECT_TRUE(child.waitForFinished(240000));
  return {QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(),
          QImage(file).convertToFormat(QImage::Format_RGB32)};
}

// Where the real scene places its pieces on the locked screen while music plays.
RootPlan lockPlan(bool showSettings) {
  RootInputs in;
  in.size = kWindow;
  in.presentation = Presentation::lock;
  in.active = in.expanded = in.hasTrack = in.isPlaying = true;
  in.showSettings = showSettings;
  return planScene(Presentation::lock, in);
}

int channelGap(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The largest change between neighbouring pixels in `r`: small over the soft background,
// large at any edge, text or symbol.
int largestStep(const QImage& img, const QRect& r) {
  int step = 0;
  for (int y = r.top(); y < r.bottom(); ++y)
    for (int x = r.left(); x < r.right(); ++x)
      step = std::max({step, channelGap(img.pixel(x, y), img.pixel(x + 1, y)),
                       channelGap(img.pixel(x, y), img.pixel(x, y + 1))});
  return step;
}

// The horizontal extent of bright pixels in `r`, 0 when there are none.
int brightWidth(const QImage& img, const QRect& r) {
  int left = r.right() + 1, right = r.left() - 1;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(img.pixel(x, y)) > 200) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return right >= left ? right - left + 1 : 0;
}

QPoint at(const QRectF& r, double fx, double fy) {
  return QPointF(r.x() + fx * r.width(), r.y() + fy * r.height()).toPoint();
}

// Where the pieces of the card are on screen.
struct CardParts {
  QRect title;           // the title's line
  QRectF bar;            // the scrubber's bar
  QPoint playPause;      // the centre of the play/pause button
  QPoint rim;            // a point on the glass's top edge, clear of the corners
  QRect bottomMargin;    // the rows between the buttons and the glass's bottom edge
};
CardParts cardParts(const QRectF& card) {
  const ControlsPanel::Layout l = ControlsPanel::layout(card.size(), true);
  const QPointF origin = card.topLeft() + l.card.topLeft();
  CardParts parts;
  parts.title = QRectF(origin + l.titles.topLeft(), QSizeF(l.titles.width(), l.titles.height() / 2)).toAlignedRect();
  const QRectF bar = ScrubberView::layout(l.scrubber.width()).bar;
  parts.bar = bar.translated(origin + l.scrubber.topLeft());
  parts.playPause = (origin + l.buttons[2].center()).toPoint();
  parts.rim = (origin + QPointF(l.card.width() / 3, 0)).toPoint();
  parts.bottomMargin = QRectF(origin.x(), origin.y() + l.buttons[2].bottom() + 2, l.card.width(),
                              l.card.height() - l.buttons[2].bottom() - 5)
                           .toAlignedRect();
  return parts;
}

TEST(LockRoleScene, ThePlayingSceneShowsEachPieceOnceOverTheBackground) {
  const Shot shot = lockScene();
  ASSERT_EQ(shot.output, "saved 1440x900 onLockScreen=1 playing=1");
  const QImage& img = shot.image;
  saveForReview(img, QStringLiteral("lock-role-scene"));
  const SceneLayout l = lockPlan(false).layout;

  // The clock's digits shine over the dark background at the top.
  const QRect clock = clockFrame(kWindow).toAlignedRect();
  int brightest = 0;
  for (int y = clock.top(); y <= clock.bottom(); ++y)
    for (int x = 500; x < 940; ++x) brightest = std::max(brightest, qGray(img.pixel(x, y)));
  EXPECT_GT(brightest, 200);
  EXPECT_LT(qGray(img.pixel(clock.left() + 150, clock.center().y())), 120);

  // The artwork's square shows the playing track's cover, light blob and dark blob included.
  const QImage cover = LockScene::coverImage();
  for (const auto& [fx, fy] : {std::pair{0.35, 0.4}, {0.68, 0.66}, {0.15, 0.85}, {0.85, 0.15}, {0.9, 0.9}}) {
    const QPoint p = at(l.art, fx, fy);
    const QRgb want = cover.pixel(at(QRectF(cover.rect()), fx, fy));
    EXPECT_LE(channelGap(img.pixel(p), want), 24)
        << fx << "," << fy << ": " << QColor(img.pixel(p)).name().toStdString() << " for "
        << QColor(want).name().toStdString();
  }

  // The card is glass: a bright rim along its top edge, and inside it the background
  // shows through, nearly as it is, with no edge of its own in the bottom margin.
  const QRectF card = scaledCard(l.card, l.scale);
  const CardParts parts = cardParts(card);
  const QRect margin = QRect(QPoint(qRound(card.left()) + 30, parts.bottomMargin.top()),
                             QPoint(qRound(card.right()) - 30, parts.bottomMargin.bottom()));
  EXPECT_LT(largestStep(img, margin), 6);
  const QRgb glass = img.pixel(margin.center()), beside = img.pixel(qRound(card.right()) + 60, margin.center().y());
  EXPECT_LE(channelGap(glass, beside), 30);
  EXPECT_GT(qGray(img.pixel(parts.rim)), qGray(glass) + 80);

  // It shows the track's title (far wider than "Not playing"), the position well into
  // the bar, and the pause symbol: two bars with a gap between them.
  EXPECT_GT(brightWidth(img, parts.title), 110);
  const int played = qGray(img.pixel(at(parts.bar, 0.15, 0.5))), left = qGray(img.pixel(at(parts.bar, 0.7, 0.5)));
  EXPECT_GT(played, left + 80);
  EXPECT_LT(qGray(img.pixel(parts.playPause)), 150);
  EXPECT_GT(qGray(img.pixel(parts.playPause + QPoint(-5, 0))), 200);
  EXPECT_GT(qGray(img.pixel(parts.playPause + QPoint(5, 0))), 200);

  // The close button's symbol is white at the top left.
  EXPECT_GT(qRed(img.pixel(28 + 21, 30 + 21)), 200);
}

TEST(LockRoleScene, SettingsPanelOpensBesideTheSceneItMovesAside) {
  const Shot shot = lockScene(QStringLiteral("settings"));
  ASSERT_EQ(shot.output, "saved 1440x900 onLockScreen=1 playing=1");
  const QImage& img = shot.image;
  saveForReview(img, QStringLiteral("lock-role-settings"));
  const SceneLayout moved = lockPlan(true).layout, centred = lockPlan(false).layout;

  // The panel (28, 30 + 108, 540 × 540) covers the background where it lies.
  EXPECT_GT(largestStep(img, QRect(40, 150, 500, 60)), 60);
  // The artwork moved into the room beside it...
  const QImage cover = LockScene::coverImage();
  const QPoint p = at(moved.art, 0.35, 0.4);
  EXPECT_LE(channelGap(img.pixel(p), cover.pixel(at(QRectF(cover.rect()), 0.35, 0.4))), 24);
  EXPECT_GT(brightWidth(img, cardParts(moved.card).title), 110);
  // ...and nothing stayed behind: where the centred artwork and card stood, between the
  // panel and the moved ring, only the soft background shows.
  const QRect oldArt = QRectF(QPointF(610, centred.art.top() - 12), QPointF(820, centred.art.bottom() + 12)).toAlignedRect();
  const QRect oldCard = centred.card.adjusted(-12, -12, 12, 12).intersected(QRectF(610, 0, 210, 900)).toAlignedRect();
  EXPECT_LT(largestStep(img, oldArt), 6);
  EXPECT_LT(largestStep(img, oldCard), 6);
}

}  // namespace
}  // namespace qo::test
