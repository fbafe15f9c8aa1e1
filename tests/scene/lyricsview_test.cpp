// The lyrics column: following, browsing and resuming, seeking, and its pixels — the
// karaoke fill, the distance styling and bad input — rendered offscreen on Mesa.
#include <gtest/gtest.h>

#include <QMap>

#include <cmath>

#include "lyrics/lyricsmodel.h"
#include "scene/lyricsview.h"
#include "support/manualscheduler.h"
#include "support/qstringprinter.h"
#include "ui/paint.h"
#include "scenefixture.h"

namespace qo::test {
namespace {

// A lyrics model whose published state the test sets directly.
class TestLyrics : public LyricsModel {
 public:
  TestLyrics() : LyricsModel(LyricsModel::Options{}) {}
  // The view reacts to a publish without any frames in between: the tests assert on scroll targets
  // and offsets right after calling show or at.
  void show(LyricsStatus status, const LyricLines& lines) { publish(status, lines, false); }
  void at(int current) { setCurrent(current); }
  void translate(const QMap<int, QString>& t) { setTranslations(t, false); }
};

LyricLines timedLines(const QStringList& texts, double step = 4.0) {
  LyricLines out;
  for (int i = 0; i < texts.size(); ++i) out.push_back({i, 10.0 + step * i, texts[i]});
  return out;
}

LyricLines untimedLines(const QStringList& texts) {
  LyricLines out;
  // A start of -1 marks a line without a time; the click test relies on such lines not seeking.
  for (int i = 0; i < texts.size(); ++i) out.push_back({i, -1, texts[i]});
  return out;
}

// Ten lines, the one at index 2 empty; the tick table expects that empty current line to tick at
// its own, faster interval.
const QStringList kSong = {
    QStringLiteral("Under the silver light we run"),
    QStringLiteral("Counting every falling star"),
    QStringLiteral(""),
    QStringLiteral("Hold the moment, hold it still"),
    QStringLiteral("Every heartbeat sings along"),
    QStringLiteral("Waves are breaking on the shore"),
    QStringLiteral("We are dancing in the dark"),
    QStringLiteral("Till the morning finds us here"),
    QStringLiteral("Lights are fading one by one"),
    QStringLiteral("Still the echo carries on"),
};

class LyricsViewTest : public SceneItemTest {
 protected:
  // Each test starts with a 300 s track loaded and paused, so the fill only moves when playAt sets
  // a position.
  void SetUp() override {
    SceneItemTest::SetUp();
    objects.player->setTrack(SceneObjects::track(QStringLiteral("a"), 300));
    objects.player->setIsPlaying(false);
  }

  // Builds the view on the fixture's environment with this test's lyrics model and manual
  // scheduler, gives it the whole scene as its frame with no animation, and advances it once so
  // its rows are laid out before the first assertion. The result is also kept in `view`, which the
  // fill test checks to build the column only once.
  LyricsView* make(QSizeF size = {620, 600}, double font = 32) {
    SceneEnv env = objects.env();
    env.lyrics = &lyrics;
    scene.setSize(size);
    view = scene.root().add<LyricsView>(env, font);
    view->setScheduler(&scheduler);
    view->setFrame(QRectF(QPointF(0, 0), size), ui::Animation::none());
    view->advance(ui::FrameClock::shared().now());
    return view;
  }
  // Puts the player at `seconds` and lets the fill tick.
  void playAt(double seconds) {
    // A base position together with a base time of now makes the player report exactly `seconds`;
    // tick() then updates the fill without waiting for the scheduler.
    objects.player->setBasePos(seconds);
    objects.player->setBaseTime(objects.clock.now());
    view->tick();
  }
  QImage render(QSize size, const QString& review = {}) {
    // The dark background colour is the same one ink() subtracts, so ink peaks count only what is
    // drawn over it; a non-empty name also saves a copy of the image under that name.
    const QImage img = gl.render(scene, size, 1.0, QColor(18, 20, 30));
    if (!review.isEmpty()) saveForReview(img, review);
    return img;
  }
  // Frames of 1/60 s until the springs rest.
  static void rest() { frames(150); }

  TestLyrics lyrics;
  // The view's timers fire only when a test advances this scheduler, which makes the pause before
  // following resumes exact to the tenth of a second.
  ManualScheduler scheduler;
  LyricsView* view = nullptr;
  GlOffscreen gl;
};

// Mean brightness (0…255) of the pixels of `rect`.
double brightness(const QImage& img, const QRect& rect) {
  double sum = 0;
  int n = 0;
  // Only the part of rect inside the image is read; a rect wholly outside it gives 0 instead of
  // dividing by zero.
  const QRect r = rect.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x, ++n) sum += qGray(img.pixel(x, y));
  return n ? sum / n : 0;
}

// The brightest pixel of `rect` above the background, and the steepest step between
// neighbours as a share of it (sharp text steps almost from nothing to its peak).
struct Ink {
  int peak = 0;
  double sharpness = 0;
};
Ink ink(const QImage& img, const QRect& rect) {
  Ink out;
  // Both peak and step are measured against the background grey, so pixels darker than the
  // background count as below zero and a peak of 0 means nothing was drawn, which makes sharpness
  // 0. Only horizontal neighbours are compared, so the last column of r is read only as the
  // right-hand neighbour. Example: a peak of 200 with a largest neighbour jump of 150 gives a
  // sharpness of 0.75; blurred text spreads the same peak over more pixels and scores lower.
  int step = 0;
  const QRect r = rect.intersected(img.rect());
  const int bg = qGray(QColor(18, 20, 30).rgb());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x < r.right(); ++x) {
      const int a = qGray(img.pixel(x, y)) - bg, b = qGray(img.pixel(x + 1, y)) - bg;
      out.peak = std::max(out.peak, a);
      step = std::max(step, std::abs(a - b));
    }
  out.sharpness = out.peak > 0 ? static_cast<double>(step) / out.peak : 0;
  return out;
}

// ---- following, browsing, settling ----

TEST_F(LyricsViewTest, FollowsTheCurrentLineAndPausesWhileTheUserScrolls) {
  lyrics.show(LyricsStatus::synced, timedLines(kSong));
  make();
  // New lines start with the first row's top at the top.
  EXPECT_DOUBLE_EQ(view->rowRect(0).top(), 0);
  lyrics.at(5);
  // Setting the current line moves the scroll target at once, before any frame has run.
  EXPECT_DOUBLE_EQ(view->scrollTarget(), view->anchorFor(5));
  rest();
  // The current row's 38 % point stands at 38 % of the column.
  const QRectF r = view->rowRect(5);
  // In the 600 px column, the row's 38 % point must land at 228 px, within half a pixel.
  EXPECT_NEAR(r.top() + 0.38 * r.height(), 0.38 * 600, 0.5);

  // The user scrolls: rows show evenly, and a new current line moves nothing.
  EXPECT_TRUE(view->wheelScrolled({100, 100}, 120, ui::ScrollPhase::none));
  EXPECT_TRUE(view->userScrolling());
  // The target while browsing, which the following line change must leave untouched.
  const double browsed = view->scrollTarget();
  lyrics.at(6);
  EXPECT_DOUBLE_EQ(view->scrollTarget(), browsed);
  rest();
  EXPECT_EQ(view->row(8)->targetStyle(), (LyricRowStyle{0.55, 0, 0.95, true}));

  // At rest after a short quiet; 3 s later it follows again, unless the user scrolls anew.
  scheduler.advance(0.2);
  EXPECT_TRUE(view->resumePending());
  scheduler.advance(2.5);
  // At 2.7 s after the wheel, a new scroll with an interacting phase drops the pending resume, so
  // the 3 s count starts again from the next idle.
  view->scrollBy(-30);
  view->scrollPhaseChanged(LyricsView::Phase::interacting);
  EXPECT_FALSE(view->resumePending());
  view->scrollPhaseChanged(LyricsView::Phase::idle);
  scheduler.advance(2.9);
  EXPECT_TRUE(view->userScrolling());
  scheduler.advance(0.2);
  EXPECT_FALSE(view->userScrolling());
  EXPECT_DOUBLE_EQ(view->scrollTarget(), view->anchorFor(6));
  rest();
  // Once following resumes, row 8 gets its style from rowStyle instead of the even style used
  // while browsing.
  EXPECT_EQ(view->row(8)->targetStyle(), rowStyle(true, 2, false, false));

  // New lyrics go back to the top at once, even while the user scrolls.
  view->scrollPhaseChanged(LyricsView::Phase::interacting);
  lyrics.show(LyricsStatus::synced, timedLines(kSong + QStringList{QStringLiteral("one more")}));
  // An offset of 0.35·600 + 0.55·32 = 210 + 17.6 = 227.6 is the value at which row 0's top sits at
  // 0 for a 32 px font, and it is already in place with no frames run.
  EXPECT_DOUBLE_EQ(view->scrollOffset(), 0.35 * 600 + 0.55 * 32);
  EXPECT_DOUBLE_EQ(view->rowRect(0).top(), 0);
}

TEST_F(LyricsViewTest, AClickSeeksTimedLinesOnlyAndADragBrowses) {
  lyrics.show(LyricsStatus::synced, timedLines(kSong));
  lyrics.at(1);
  make();
  rest();
  scene.pointerMove({200, 300});  // hovering lights a row
  const int hovered = view->rowAt({200, 300});
  ASSERT_GE(hovered, 0);
  EXPECT_TRUE(view->row(hovered)->hovered());

  const QPointF target = view->rowRect(4).center();
  scene.pointerPress(target);
  scene.pointerRelease(target);
  // Row 4 starts at 10 + 4·4 = 26 s; the click must send exactly one player command and also set
  // the player's own position.
  EXPECT_EQ(objects.commands(1), QStringList{QStringLiteral("set player position to 26.0")});
  EXPECT_DOUBLE_EQ(objects.player->basePos(), 26.0);
  // The seek also brings following back to the clicked line and ends any browsing.
  EXPECT_DOUBLE_EQ(view->scrollTarget(), view->anchorFor(4));
  EXPECT_FALSE(view->userScrolling());

  // A drag scrolls the list and pauses the following; it is no click.
  const double before = view->scrollOffset();
  // A 100 px upward drag in two moves: the offset must grow by more than 50, and since no second
  // script runs, the release is not taken as a click.
  scene.pointerPress({200, 400});
  scene.pointerMove({200, 380});
  scene.pointerMove({200, 300});
  scene.pointerRelease({200, 300});
  EXPECT_GT(view->scrollOffset(), before + 50);
  EXPECT_TRUE(view->userScrolling());
  EXPECT_TRUE(view->resumePending());
  // The only script so far is the seek above.
  EXPECT_EQ(objects.host->executedScripts().size(), 1);

  // Untimed lyrics ignore clicks.
  lyrics.show(LyricsStatus::plain, untimedLines(kSong));
  // seek(3) on lines that start at -1 must run no script.
  view->seek(3);
  EXPECT_EQ(objects.host->executedScripts().size(), 1);
}

TEST_F(LyricsViewTest, StatusTextsCrossFadeAndTheFillTicksByPower) {
  make();
  // With no lyrics published, the text for missing lyrics is fully shown.
  EXPECT_DOUBLE_EQ(view->missingOpacity(), 1);
  lyrics.show(LyricsStatus::loading, {});
  // 12 frames into the fade-in the loading text is partly shown; 20 frames more finish the fade,
  // and by then the missing text has faded out.
  frames(12);
  EXPECT_GT(view->loadingOpacity(), 0.05);
  EXPECT_LT(view->loadingOpacity(), 0.95);
  frames(20);
  EXPECT_DOUBLE_EQ(view->loadingOpacity(), 1);
  EXPECT_DOUBLE_EQ(view->missingOpacity(), 0);

  lyrics.show(LyricsStatus::synced, timedLines(kSong));
  lyrics.at(0);
  struct Case {
    PowerLevel power;
    bool asleep;
    int current;
    bool ticking;
    double interval;
  };
  const Case cases[] = {
      {PowerLevel::full, false, 0, true, 0.05},   {PowerLevel::reduced, false, 0, true, 0.1},
      {PowerLevel::minimal, false, 0, false, 0},  {PowerLevel::full, true, 0, false, 0},
      {PowerLevel::full, false, 2, true, 0.033},  // the dots of an instrumental gap
      {PowerLevel::full, false, -1, false, 0},
  };
  for (const Case& c : cases) {
    // Power and sleep are set before the current line in each case, and the interval is only
    // compared when the view is expected to tick.
    objects.state.setPower(c.power);
    objects.state.setDisplayAsleep(c.asleep);
    lyrics.at(c.current);
    SCOPED_TRACE(c.current);
    EXPECT_EQ(view->ticking(), c.ticking);
    if (c.ticking) {
      EXPECT_DOUBLE_EQ(view->tickInterval(), c.interval);
    }
  }
  // The fill runs from the player's position, 0.25 s ahead.
  objects.state.setPower(PowerLevel::full);
  objects.state.setDisplayAsleep(false);
  lyrics.at(0);
  playAt(10 - 0.25 + 0.5 * 4 * 0.78);
  EXPECT_NEAR(view->fillProgress(), 0.5, 1e-9);
}

// ---- pixels ----

class LyricsPixelTest : public LyricsViewTest {
 protected:
  void SetUp() override {
    LyricsViewTest::SetUp();
    // Without an OpenGL context the pixel tests fail here instead of comparing empty images.
    ASSERT_TRUE(gl.ok()) << "no OpenGL display";
  }
};

TEST_F(LyricsPixelTest, TheFillLightsTheSungLettersFromTheLineStart) {
  struct Case {
    const char* name;
    QString text;
    bool fromRight;
  };
  // One line written left to right and one written right to left; for the second the sung half is
  // expected on the right.
  const Case cases[] = {
      {"ltr", QStringLiteral("Shine shine shine shine"), false},
      {"rtl", QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u05d9\u05e4\u05d4 \u05de\u05d0\u05d5\u05d3"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lyrics.show(LyricsStatus::synced, timedLines({c.text, QStringLiteral("next")}));
    lyrics.at(0);
    // The column is built once, for the first case; the second case only publishes new lines to
    // the same view.
    if (!view) make({620, 400});
    rest();
    playAt(10 - 0.25 + 0.5 * 4 * 0.78);
    const QImage img = render({620, 400}, QStringLiteral("lyrics-fill-%1").arg(QLatin1String(c.name)));
    const QRectF row = view->rowRect(0);
    // The text's halves: the sung one is brighter.
    KaraokeText probe;
    // A KaraokeText laid out with the same bold 32 px font at width 620 − 48 gives the text's
    // natural width and height, so the two probes split the drawn text at its middle. The x of 12
    // and the 6 px below the row's top are where this test expects the text to sit inside its row.
    probe.set(c.text, ui::systemFont(32, QFont::Bold), 620 - 48);
    const double w = probe.naturalWidth();
    const int top = static_cast<int>(row.top() + 6), h = static_cast<int>(probe.height());
    const double left = brightness(img, QRect(12, top, static_cast<int>(w / 2), h));
    const double right = brightness(img, QRect(static_cast<int>(12 + w / 2), top, static_cast<int>(w / 2), h));
    // The sung half must be at least 1.4 times as bright as the unsung one.
    if (c.fromRight)
      EXPECT_GT(right, left * 1.4);
    else
      EXPECT_GT(left, right * 1.4);
  }
}

TEST_F(LyricsPixelTest, TheCurrentRowIsBrighterAndSharperThanDistantRows) {
  lyrics.show(LyricsStatus::synced, timedLines(kSong));
  lyrics.translate({{3, QStringLiteral("Halte den Moment, halte ihn still")}});
  lyrics.at(3);
  make();
  rest();
  playAt(30);  // line 3 fully sung
  const QImage img = render({620, 600}, QStringLiteral("lyrics-column"));
  auto inkOf = [&](int id) {
    const QRectF r = view->rowRect(id);
    return ink(img, QRect(12, static_cast<int>(r.top()), 560, static_cast<int>(r.height())));
  };
  // Rows 4 and 6 are one and three lines away from the current row: their ink must fall with
  // distance, and the far row must be the blurrier one.
  const Ink current = inkOf(3), next = inkOf(4), far = inkOf(6);
  EXPECT_GT(current.peak, 200);
  EXPECT_LT(next.peak, current.peak * 0.6);
  EXPECT_LT(far.peak, next.peak);
  EXPECT_GT(current.sharpness, far.sharpness * 1.3);
  // The column fades out at its top and foot.
  EXPECT_LT(brightness(img, QRect(0, 0, 620, 4)), brightness(img, QRect(0, 200, 620, 4)) + 1);

  // Browsing shows every row evenly, unblurred.
  view->scrollPhaseChanged(LyricsView::Phase::interacting);
  rest();
  const QImage browsing = render({620, 600}, QStringLiteral("lyrics-browsing"));
  const QRectF r6 = view->rowRect(6);
  // Row 6 must now be sharper than it was while it was drawn three lines away from the current
  // row.
  EXPECT_GT(ink(browsing, QRect(12, static_cast<int>(r6.top()), 560, static_cast<int>(r6.height()))).sharpness,
            far.sharpness * 1.3);
}

TEST_F(LyricsPixelTest, BadInputIsDrawnSanely) {
  // 5000 characters in a single line, and 5000 separate lines below.
  const QString longLine = QString(QStringLiteral("word ")).repeated(1000);
  QStringList many;
  for (int i = 0; i < 5000; ++i) many << QStringLiteral("Line %1").arg(i);
  struct Case {
    const char* name;
    QStringList lines;
    QMap<int, QString> translations;
    QSizeF size;
  };
  const Case cases[] = {
      {"long-line", {longLine, QStringLiteral("after")}, {}, {620, 600}},
      {"many-lines", many, {}, {620, 600}},
      {"spaces", {QStringLiteral("     "), QStringLiteral("\t \t"), QStringLiteral("x")}, {}, {620, 600}},
      {"marks-emoji-bidi",
       {QString::fromUtf8("Zalgo: z\u0351\u0352\u0353a\u0354\u0355l\u0356g\u0357o\u0358"),
        QString::fromUtf8("Emoji \U0001F600\U0001F469\u200D\U0001F469\u200D\U0001F467 \U0001F1EF\U0001F1F5"),
        QString::fromUtf8("\u202Eevil\u202C \u2067\u05e9\u05dc\u05d5\u05dd\u2069 mixed \u200F"),
        QString::fromUtf8("\u6f22\u5b57\u3068\u304b\u306a\u3001\u97d3\uad6d\uc5b4")},
       {},
       {620, 600}},
      {"long-translation",
       {QStringLiteral("Short"), QStringLiteral("Tiny")},
       {{0, QString(QStringLiteral("a much longer translation ")).repeated(30)}},
       {620, 600}},
      {"zero-size", kSong, {}, {0, 0}},
      {"sliver", kSong, {}, {3, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case detaches the previous column before make builds a new one with a 30 px font.
    scene.root().takeChild(view);  // each case a fresh column
    view = nullptr;
    lyrics.show(LyricsStatus::synced, timedLines(c.lines, 2.0));
    lyrics.translate(c.translations);
    lyrics.at(0);
    make(c.size, 30);
    rest();
    // A zero-size column still renders into a 1×1 image.
    const QSize px(std::max(1, static_cast<int>(c.size.width())), std::max(1, static_cast<int>(c.size.height())));
    render(px, QStringLiteral("lyrics-bad-%1").arg(QLatin1String(c.name)));
    lyrics.at(static_cast<int>(c.lines.size()) / 2);
    rest();
    const QImage later = render(px);
    // Only rows near the view own textures.
    EXPECT_LE(view->liveRows(), 60);
    // Only columns wide enough to hold text check that the middle row scrolled into view; the
    // sliver and zero-size cases only have to draw.
    if (c.size.width() > 100) {
      const QRectF r = view->rowRect(static_cast<int>(c.lines.size()) / 2);
      EXPECT_TRUE(r.intersects(QRectF(QPointF(0, 0), c.size)));
      EXPECT_GE(later.width(), 1);
    }
  }
}

TEST(KaraokeCells, GraphemesCountOnceAndLongLinesAreBounded) {
  const QFont font = ui::systemFont(30, QFont::Bold);
  struct Case {
    QString text;
    int cells;
  };
  const Case cases[] = {
      {QStringLiteral("abc"), 3},
      {QString::fromUtf8("e\u0301e\u0301"), 2},
      {QString::fromUtf8("\U0001F469\u200D\U0001F469\u200D\U0001F467!"), 2},
      {QString::fromUtf8("\u6f22\u5b57"), 2},
  };
  for (const Case& c : cases) {
    KaraokeText t;
    t.set(c.text, font, 500);
    EXPECT_EQ(t.cells(), c.cells) << c.text.toStdString();
  }
  KaraokeText big;
  big.set(QString(QStringLiteral("word ")).repeated(10000), font, 500);
  // A line of 50000 characters is cut to at most kMaxLines lines of up to 60 px each, yet still
  // keeps more than 100 cells.
  EXPECT_LE(big.height(), KaraokeText::kMaxLines * 60.0);
  EXPECT_GT(big.cells(), 100);
  EXPECT_DOUBLE_EQ(lyricsMask(0), 0);
  EXPECT_DOUBLE_EQ(lyricsMask(0.5), 1);
  // The mask is full at 0.5 and back down to half at 0.9, so it does not simply rise from 0 to 1.
  EXPECT_NEAR(lyricsMask(0.9), 0.5, 1e-12);
}

}  // namespace
}  // namespace qo::test
