/*
 * Tests the scrubber and the transport panel. Static helpers come first: time text, duration, drag
 * value, fraction and layout are checked against fixed cases, including NaN, infinite and negative
 * input. Then the items run in a scene. play() sets the player's base position and base time to
 * the test clock's now, so the shown position is the base plus the time advanced since then.
 * Clicks and drags go through scene pointer events, and player actions are checked as the command
 * strings objects.commands() returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/controlspanel.h"
#include "scene/scrubberview.h"
#include "support/qstringprinter.h"
#include "scenefixture.h"

namespace qo::test {
namespace {

// ---- Scrubber ----

TEST(ScrubberTimeText, MinutesAndTwoDigitSeconds) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    const char* text;
  };
  // Seconds are truncated (59.9 shows 0:59) and minutes never roll into hours (3725 is 62:05); any
  // negative or NaN input shows 0:00, while infinite or too large input shows dashes.
  const Case cases[] = {{0, "0:00"},       {59.9, "0:59"},   {61, "1:01"},     {3725, "62:05"},
                        {4503, "75:03"},   {-5, "0:00"},     {std::nan(""), "0:00"},
                        {-inf, "0:00"},    {inf, "--:--"},   {1e300, "--:--"}, {999999999, "16666666:39"}};
  for (const Case& c : cases) EXPECT_EQ(ScrubberView::timeText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(ScrubberMath, DurationDragAndFraction) {
  // A missing track, a zero, NaN or 0.5 duration all give 1, so later divisions by the duration
  // never meet zero.
  EXPECT_EQ(ScrubberView::durationOf(std::nullopt), 1);
  EXPECT_EQ(ScrubberView::durationOf(SceneObjects::track("a", 0)), 1);
  EXPECT_EQ(ScrubberView::durationOf(SceneObjects::track("a", std::nan(""))), 1);
  EXPECT_EQ(ScrubberView::durationOf(SceneObjects::track("a", 0.5)), 1);
  EXPECT_EQ(ScrubberView::durationOf(SceneObjects::track("a", 200)), 200);

  // Arguments are pointer x, bar width and duration: 50 of 100 is half of 200; results are clamped
  // into 0 to duration.
  EXPECT_EQ(ScrubberView::dragValueAt(50, 100, 200), 100);
  EXPECT_EQ(ScrubberView::dragValueAt(-30, 100, 200), 0);
  EXPECT_EQ(ScrubberView::dragValueAt(130, 100, 200), 200);
  EXPECT_EQ(ScrubberView::dragValueAt(0, 0, 200), 200);   // 0/0: not a number counts as the end
  EXPECT_EQ(ScrubberView::dragValueAt(10, 0, 200), 200);  // infinite: clamped

  EXPECT_EQ(ScrubberView::fraction(50, 200), 0.25);
  EXPECT_EQ(ScrubberView::fraction(-1, 200), 0);
  EXPECT_EQ(ScrubberView::fraction(std::nan(""), 200), 0);
  EXPECT_EQ(ScrubberView::fraction(500, 200), 1);

  // 30 elapsed, 8 gap, 184 bar, 8 gap and 34 remaining add up to 264; a width too small for the
  // labels leaves a zero, not negative, bar.
  const ScrubberView::Layout l = ScrubberView::layout(264);
  EXPECT_EQ(l.elapsed, QRectF(0, 0, 30, 14));
  EXPECT_EQ(l.bar, QRectF(38, 0, 184, 14));
  EXPECT_EQ(l.remaining, QRectF(230, 0, 34, 14));
  EXPECT_EQ(ScrubberView::layout(10).bar.width(), 0);
}

class ScrubberTest : public SceneItemTest {
 protected:
  ScrubberView* add(double width = 264) {
    auto* s = scene.root().add<ScrubberView>(objects.env());
    s->place(QRectF(0, 0, width, 14), ui::Animation::none());
    return s;
  }
  void play(const Track& t, double at) {
    objects.player->setTrack(t);
    objects.player->setBasePos(at);
    objects.player->setBaseTime(objects.clock.now());
    objects.player->setIsPlaying(true);
  }
};

TEST_F(ScrubberTest, NoTrackShowsTheEmptyRow) {
  ScrubberView* s = add();
  EXPECT_EQ(s->elapsedText(), "0:00");
  // With no track the duration is 1, so remaining reads one second.
  EXPECT_EQ(s->remainingText(), "-0:01");
  EXPECT_EQ(s->shown(), 0);
}

TEST_F(ScrubberTest, TicksFollowThePlayerAndStopWhileAsleepOrHidden) {
  ScrubberView* s = add();
  play(SceneObjects::track("a", 4503), 10);
  EXPECT_EQ(s->elapsedText(), "0:10");
  // 4503 − 10 = 4493 seconds, which is 74:53.
  EXPECT_EQ(s->remainingText(), "-74:53");
  settle();
  EXPECT_TRUE(s->isTicking());

  objects.clock.advance(5);
  s->tickReceived();
  EXPECT_EQ(s->elapsedText(), "0:15");
  EXPECT_NEAR(s->shown(), 15.0 / 4503, 1e-9);

  objects.state.setDisplayAsleep(true);
  settle();
  EXPECT_FALSE(s->isTicking());
  objects.clock.advance(5);
  s->tickReceived();
  // While the display sleeps ticks are ignored, but the play-state change below refreshes from the
  // 10 seconds advanced since the last refresh.
  EXPECT_EQ(s->elapsedText(), "0:15");
  // A play-state change still refreshes.
  objects.player->togglePlayPause();
  EXPECT_EQ(s->elapsedText(), "0:20");
  objects.state.setDisplayAsleep(false);
  settle();
  EXPECT_TRUE(s->isTicking());

  // Hiding needs both zero opacity and a hidden UI before settle() stops the tick.
  s->setOpacity(0, ui::Animation::none());
  objects.state.setUiVisible(false);
  settle();
  EXPECT_FALSE(s->isTicking());
}

TEST_F(ScrubberTest, ClickSeeksAndDragClampsAndTicksWait) {
  ScrubberView* s = add(264);  // bar from 38 to 222: 184 wide
  play(SceneObjects::track("a", 200), 10);
  settle();

  // A click without moving seeks to the clicked place.
  scene.pointerPress({38 + 92, 7});
  EXPECT_EQ(s->dragValue(), 100);
  EXPECT_EQ(s->elapsedText(), "1:40");
  EXPECT_EQ(s->remainingText(), "-1:40");
  EXPECT_TRUE(s->isActive());
  objects.clock.advance(3);
  s->tickReceived();  // ticks do not move a drag
  EXPECT_EQ(s->elapsedText(), "1:40");
  scene.pointerMove({500, 7});
  EXPECT_EQ(s->dragValue(), 200);
  scene.pointerMove({-50, 7});
  EXPECT_EQ(s->dragValue(), 0);
  // 0.4175 of the bar maps to 0.4175 × 200 = 83.5; release clears the drag and moves both the view
  // and the player's base to it.
  scene.pointerMove({38 + 184 * 0.4175, 7});
  scene.pointerRelease({38 + 184 * 0.4175, 7});
  EXPECT_FALSE(s->dragValue());
  EXPECT_NEAR(s->pos(), 83.5, 1e-9);
  EXPECT_NEAR(objects.player->basePos(), 83.5, 1e-9);
  EXPECT_EQ(objects.player->baseTime(), objects.clock.now());
  EXPECT_EQ(objects.commands(1), QStringList{"set player position to 83.5"});

  scene.pointerPress({38 + 184 * 0.45, 7});
  scene.pointerRelease({38 + 184 * 0.45, 7});
  // The second click sends the second command, 0.45 × 200 = 90.0.
  EXPECT_EQ(objects.commands(2).value(1), "set player position to 90.0");
}

TEST_F(ScrubberTest, HoverGrowsTheBar) {
  ScrubberView* s = add();
  scene.pointerMove({100, 7});
  EXPECT_TRUE(s->hovering());
  frames(60);
  // Hovering eases the bar from 5 to 8 points; 60 frames let it settle within 1e-3.
  EXPECT_NEAR(s->barHeight(), 8, 1e-3);
  scene.pointerMove({100, 40});
  EXPECT_FALSE(s->hovering());
  frames(60);
  EXPECT_NEAR(s->barHeight(), 5, 1e-3);
}

TEST_F(ScrubberTest, EnormousAndBrokenTimesStayReadable) {
  ScrubberView* s = add();
  play(SceneObjects::track("a", 1e300), 1e299);
  EXPECT_EQ(s->elapsedText(), "--:--");
  // The remaining text carries a leading minus, so its dashes read "---:--".
  EXPECT_EQ(s->remainingText(), "---:--");
  play(SceneObjects::track("b", std::numeric_limits<double>::infinity()), 30);
  EXPECT_EQ(s->elapsedText(), "0:00");  // the player reads no position without a finite duration
  EXPECT_EQ(s->remainingText(), "---:--");
}

// ---- Transport panel ----

TEST(ControlsLayout, WidgetAndFullScreenRows) {
  const auto w = ControlsPanel::layout(QSizeF(360, 142), false);
  // The widget card is inset one point top and bottom; rows keep an 18-point side margin.
  EXPECT_EQ(w.card, QRectF(0, 1, 360, 140));
  EXPECT_EQ(w.trackRow, QRectF(18, 12, 324, 52));
  // Titles start after the 58-point artwork and a 10-point gap, and their width also leaves 10
  // points plus the 26-point full-screen button.
  EXPECT_EQ(w.titles.left(), 18 + 58 + 10);
  EXPECT_EQ(w.titles.width(), 324 - 58 - 10 - 10 - 26);
  EXPECT_EQ(w.fullScreen, QRectF(316, 25, 26, 26));
  EXPECT_EQ(w.scrubber, QRectF(18, 74, 324, 14));
  EXPECT_EQ(w.transportRow, QRectF(22, 98, 316, 30));
  EXPECT_EQ(w.buttons[0], QRectF(22, 98, 36, 30));
  // Buttons are 36 wide on a 70-point step, so the fifth ends at 22 + 280 + 36 = 338.
  EXPECT_EQ(w.buttons[2], QRectF(22 + 140, 98, 36, 30));
  EXPECT_EQ(w.buttons[4].right(), 338);

  const auto f = ControlsPanel::layout(QSizeF(300, 128), true);
  EXPECT_EQ(f.card, QRectF(0, 3, 300, 122));
  EXPECT_EQ(f.trackRow.height(), 34);
  EXPECT_EQ(f.titles.left(), 18 + 26 + 10);
  // Centred between the 26-point spacer and the 26-point button.
  EXPECT_DOUBLE_EQ(f.titles.center().x(), 150);

  // Degenerate sizes give zero widths rather than negative or NaN ones.
  const auto zero = ControlsPanel::layout(QSizeF(0, 0), true);
  EXPECT_EQ(zero.titles.width(), 0);
  const auto nan = ControlsPanel::layout(QSizeF(std::nan(""), 1e12), false);
  EXPECT_EQ(nan.card.width(), 0);
}

class ControlsTest : public SceneItemTest {
 protected:
  ControlsPanel* add(bool expanded) {
    // The expanded state is set before the panel is built, and the frame is chosen to match it.
    objects.state.setExpanded(expanded);
    auto* c = scene.root().add<ControlsPanel>(objects.env());
    c->setFrame(expanded ? QRectF(570, 711, 300, 128) : QRectF(540, 433, 360, 142), ui::Animation::none());
    c->relayout();
    return c;
  }
  void click(ButtonItem& b) {
    const QPointF c = b.toScene().map(b.bounds().center());
    scene.pointerPress(c);
    scene.pointerRelease(c);
  }
};

TEST_F(ControlsTest, ButtonsActThroughThePlayer) {
  ControlsPanel* c = add(false);
  objects.player->setTrack(SceneObjects::track("a"));

  // Repeat off: dimmed; a tap shows it on at once.
  EXPECT_EQ(c->button(0).symbol().symbol(), ui::Symbol::repeat_);
  // Button 0 is repeat: while off it is dimmed, and a tap shows the filled symbol at full alpha
  // before the player reports back.
  EXPECT_NEAR(c->button(0).symbol().color().alphaF(), 0.55, 0.01);
  click(c->button(0));
  EXPECT_EQ(c->button(0).symbol().symbol(), ui::Symbol::repeatCircleFill);
  EXPECT_EQ(c->button(0).symbol().color().alphaF(), 1.0);

  click(c->button(3));
  click(c->button(3));
  // Every tap of next counts and bounces its symbol once.
  EXPECT_EQ(c->nextTaps(), 2);
  EXPECT_EQ(c->button(3).symbol().bounces(), 2);
  click(c->button(1));
  EXPECT_EQ(c->prevTaps(), 1);

  click(c->button(2));
  EXPECT_TRUE(objects.player->isPlaying());
  EXPECT_EQ(c->button(2).symbol().symbol(), ui::Symbol::pauseFill);
  EXPECT_TRUE(c->button(2).symbol().isReplacing());
  click(c->button(4));
  EXPECT_TRUE(objects.player->shuffling());

  // commands(6) holds the last six player commands in the order the taps sent them.
  EXPECT_EQ(objects.commands(6), (QStringList{"set repeating to true", "next track", "next track", "previous track",
                                              "playpause", "set shuffling to true"}));
}

TEST_F(ControlsTest, FullScreenButtonTogglesAndClosesTheColumns) {
  objects.defaults.set(keys::motion, QStringLiteral("smooth"));
  ControlsPanel* c = add(true);
  EXPECT_EQ(c->fullScreenButton().toolTip(), "Back to widget");
  objects.state.setShowLyrics(true);
  objects.state.setShowSettings(true);
  ui::Animation seen;
  QObject probe;
  // Records the animation in effect while expandedChanged fires, to show that the toggle runs
  // inside the smooth motion spring.
  QObject::connect(&objects.state, &AppState::expandedChanged, &probe, [&] { seen = ui::currentAnimation(); });
  click(c->fullScreenButton());
  EXPECT_FALSE(objects.state.expanded());
  // Leaving full screen closes the lyrics and settings columns too.
  EXPECT_FALSE(objects.state.showLyrics());
  EXPECT_FALSE(objects.state.showSettings());
  EXPECT_EQ(seen, motionSpring(Motion::smooth));
  EXPECT_EQ(c->fullScreenButton().toolTip(), "Open full screen");

  // Entering full screen leaves lyrics and settings alone.
  objects.state.setShowLyrics(true);
  c->toggleExpanded();
  EXPECT_TRUE(objects.state.expanded());
  EXPECT_TRUE(objects.state.showLyrics());

  // On the desktop the button is invisible and takes no clicks.
  objects.state.setPresentation(Presentation::desktop);
  EXPECT_EQ(c->fullScreenButton().opacity(), 0);
  const QPointF centre = c->fullScreenButton().toScene().map(QPointF(13, 13));
  // Hit-testing the button's centre must not find the button on the desktop.
  EXPECT_NE(scene.itemAt(centre), &c->fullScreenButton());
}

TEST_F(ControlsTest, TitlesShowFixedTextsElideLongOnesAndKeepOutsideTextPlain) {
  ControlsPanel* c = add(false);
  EXPECT_EQ(c->shownName(), "Not playing");
  EXPECT_EQ(c->shownArtist(), "Spotify or Music");

  Track t = SceneObjects::track("a");
  t.name = QString(10000, u'W');
  t.artist = QStringLiteral("<b>Not bold</b>");
  objects.player->setTrack(t);
  EXPECT_LT(c->shownName().size(), 100);
  // A 10000-character name is elided to under 100 characters ending in an ellipsis; markup in the
  // artist stays literal text.
  EXPECT_TRUE(c->shownName().endsWith(QChar(0x2026)));
  EXPECT_EQ(c->shownArtist(), "<b>Not bold</b>");

  t.name = QStringLiteral("שלום עולם");
  objects.player->setTrack(t);
  EXPECT_EQ(c->shownName(), QStringLiteral("שלום עולם"));
}

}  // namespace
}  // namespace qo::test
