/*
 * Tests the scene's smaller pieces one at a time: the clock's sizes, locale texts and minute roll,
 * the minute ticker's wait, and the beat bump's scale and timer. It also covers press feedback,
 * the artwork view's shadow, cross-fade and hit area, and the top-left buttons' layout and
 * actions. Pure functions are called directly. Item tests built on SceneItemTest read the shared
 * state, settings and player of SceneObjects and advance animations by stepping the manual frame
 * clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/artworkview.h"
#include "scene/beatbump.h"
#include "scene/buttons.h"
#include "scene/clockview.h"
#include "scene/topleftbuttons.h"
#include "support/qstringprinter.h"
#include "ui/minuteticker.h"
#include "scenefixture.h"

namespace qo::test {
namespace {

// ---- Clock ----

TEST(ClockLayout, SizesFollowTheWindowHeight) {
  // At 900 the date size is 0.027 of the height, the time 0.15 and the spacing -0.015; a NaN
  // height gives zero sizes.
  const ClockView::Layout l = ClockView::layout(900);
  EXPECT_DOUBLE_EQ(l.dateSize, 24.3);
  EXPECT_DOUBLE_EQ(l.timeSize, 135);
  EXPECT_DOUBLE_EQ(l.spacing, -13.5);
  const ClockView::Layout bad = ClockView::layout(std::nan(""));
  EXPECT_EQ(bad.timeSize, 0);
}

TEST(ClockText, LocaleOrdersTheDateAndDropsTheDayPeriod) {
  // Friday 5 January 2024, 21:07 at UTC+1.
  const QDateTime when(QDate(2024, 1, 5), QTime(21, 7, 30), Qt::OffsetFromUTC, 3600);
  struct Case {
    const char* locale;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {"en_US", "Fri, Jan 5", "9:07"},
      {"en_GB", "Fri, 5 Jan", "21:07"},
      {"de_DE", "Fr., 5. Jan.", "21:07"},
      {"ko_KR", "1월 5일 (금)", "9:07"},
      {"ja_JP", "1月5日(金)", "21:07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(ClockView::dateText(when, QString::fromLatin1(c.locale)), QString::fromUtf8(c.date));
    EXPECT_EQ(ClockView::timeText(when, QString::fromLatin1(c.locale)), QString::fromUtf8(c.time));
  }
  // An invalid date-time gives an empty time string.
  EXPECT_EQ(ClockView::timeText(QDateTime(), QStringLiteral("en_US")), QString());
}

TEST(MinuteTicker, AimsAtTheNextWholeMinute) {
  // The wait is 60000 minus the milliseconds already into the minute. For 1704485250123 that
  // remainder is 30123, so the wait is 29877. On an exact minute boundary it waits a full minute,
  // not zero.
  EXPECT_EQ(ui::MinuteTicker::msToNextMinute(0), 60000);
  EXPECT_EQ(ui::MinuteTicker::msToNextMinute(59999), 1);
  EXPECT_EQ(ui::MinuteTicker::msToNextMinute(1704485250123), 60000 - 30123);
}

class ClockTest : public SceneItemTest {};

TEST_F(ClockTest, ANewMinuteRollsAndTheSameMinuteDoesNot) {
  QDateTime now(QDate(2024, 1, 5), QTime(21, 7, 0), Qt::OffsetFromUTC, 0);
  ClockView clock(objects.env(), 900);
  clock.setLocale(QStringLiteral("en_GB"));
  // The wall clock is replaced, so the test moves time by changing now and calling refresh.
  clock.setWallClock([&] { return now; });
  EXPECT_EQ(clock.shownTime(), "21:07");
  EXPECT_EQ(clock.shownDate(), "Fri, 5 Jan");
  EXPECT_FALSE(clock.isRolling());
  // The content is taller than the 135-point time size by itself.
  EXPECT_GT(clock.contentHeight(), 135);

  // Twenty seconds later the minute is unchanged, so refresh starts no roll. Forty more reach
  // 21:08 and start the roll.
  now = now.addSecs(20);
  clock.refresh();
  EXPECT_FALSE(clock.isRolling());

  now = now.addSecs(40);
  clock.refresh();
  EXPECT_EQ(clock.shownTime(), "21:08");
  EXPECT_TRUE(clock.isRolling());
  // Advancing through two seconds of frame times finishes the roll.
  for (int i = 0; i < 120; ++i) clock.advance(ui::FrameClock::shared().now() + i / 60.0);
  EXPECT_FALSE(clock.isRolling());

  // Midnight changes the date as well.
  now = QDateTime(QDate(2024, 1, 6), QTime(0, 0, 0), Qt::OffsetFromUTC, 0);
  clock.refresh();
  EXPECT_EQ(clock.shownDate(), "Sat, 6 Jan");
}

// ---- Beat bump and press ----

TEST(BeatBump, ScaleAndPauseFollowStylePowerAndBeats) {
  const BandMix bass{1, 0, 0};
  const std::array<float, 3> beats{1.4f, 0.9f, 0.3f};
  struct Case {
    const char* what;
    double amount;
    BackgroundStyle bg;
    PowerLevel power;
    BandMix mix;
    PulseStrength strength;
    double scale;
  };
  // With a bass-only mix the 1.4 bass beat is scaled by the strength: 0.035 × 1.4 × 1.7 ≈ 0.0833
  // for strong, × 1 = 0.049 for medium and × 0.5 = 0.0245 for subtle. With weights {0.2, 1, 1} the
  // bands weigh 0.28, 0.9 and 0.3, and the largest, 0.9, is used. Flowing and artwork styles,
  // reduced power and a zero amount all give 1.
  const Case cases[] = {
      {"strong bass beat", 0.035, BackgroundStyle::pulse, PowerLevel::full, bass, PulseStrength::strong, 1.0833},
      {"medium", 0.035, BackgroundStyle::pulse, PowerLevel::full, bass, PulseStrength::medium, 1.049},
      {"subtle", 0.035, BackgroundStyle::pulse, PowerLevel::full, bass, PulseStrength::subtle, 1.0245},
      {"strongest weighted band wins", 0.035, BackgroundStyle::pulse, PowerLevel::full, {0.2f, 1, 1},
       PulseStrength::medium, 1 + 0.035 * 0.9},
      {"flowing never pulses", 0.035, BackgroundStyle::flowing, PowerLevel::full, bass, PulseStrength::strong, 1},
      {"artwork never pulses", 0.035, BackgroundStyle::artwork, PowerLevel::full, bass, PulseStrength::strong, 1},
      {"reduced power", 0.035, BackgroundStyle::pulse, PowerLevel::reduced, bass, PulseStrength::strong, 1},
      {"widget amount", 0, BackgroundStyle::pulse, PowerLevel::full, bass, PulseStrength::strong, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(BeatBump::scale(c.amount, c.bg, c.power, c.mix, beats, c.strength), c.scale, 1e-4);
  }
  // A NaN beat gives the rest scale 1.
  const std::array<float, 3> bad{std::numeric_limits<float>::quiet_NaN(), 0, 0};
  EXPECT_EQ(BeatBump::scale(0.035, BackgroundStyle::pulse, PowerLevel::full, bass, bad, PulseStrength::strong), 1);

  // The bump pauses when the first argument is true, below full power, or with a zero amount.
  EXPECT_FALSE(BeatBump::isPaused(false, PowerLevel::full, 0.035));
  EXPECT_TRUE(BeatBump::isPaused(true, PowerLevel::full, 0.035));
  EXPECT_TRUE(BeatBump::isPaused(false, PowerLevel::reduced, 0.035));
  EXPECT_TRUE(BeatBump::isPaused(false, PowerLevel::full, 0));
  // The timer ticks 30 times a second at full power and 15 at reduced power.
  EXPECT_DOUBLE_EQ(BeatBump::interval(PowerLevel::full), 1.0 / 30);
  EXPECT_DOUBLE_EQ(BeatBump::interval(PowerLevel::reduced), 1.0 / 15);
}

TEST(PressScale, ShrinksAndDimsWhilePressed) {
  // Pressed, an item shrinks to the given factor and dims to 0.75. Both return to 1 on release,
  // animated by a spring of 0.28 and 0.6.
  const PressScale p{0.82};
  EXPECT_EQ(p.scale(true), 0.82);
  EXPECT_EQ(p.scale(false), 1.0);
  EXPECT_EQ(PressScale::opacity(true), 0.75);
  EXPECT_EQ(PressScale::opacity(false), 1.0);
  EXPECT_EQ(PressScale::animation(), ui::Animation::spring(0.28, 0.6));
}

class BumpTest : public SceneItemTest {};

TEST_F(BumpTest, TimerRunsOnlyWithPulseAtFullPowerAwakeAndShown) {
  // The bump's running state is rechecked on queued work, so every change is followed by settle
  // before isRunning is read.
  ArtworkView* art = scene.root().add<ArtworkView>(objects.env(), 18);
  BeatBump& bump = art->bump();
  bump.setAmount(0.035);
  settle();
  EXPECT_FALSE(bump.isRunning());  // flowing by default

  objects.defaults.set(keys::backgroundStyle, QStringLiteral("pulse"));
  settle();
  EXPECT_TRUE(bump.isRunning());

  objects.state.setPower(PowerLevel::reduced);
  settle();
  EXPECT_FALSE(bump.isRunning());
  objects.state.setPower(PowerLevel::full);
  objects.state.setDisplayAsleep(true);
  settle();
  EXPECT_FALSE(bump.isRunning());
  objects.state.setDisplayAsleep(false);
  settle();
  EXPECT_TRUE(bump.isRunning());

  // Taken off screen: the next check stops the timer.
  art->setPresent(false, ui::Animation::none());
  objects.state.setUiVisible(false);
  settle();
  EXPECT_FALSE(bump.isRunning());
  EXPECT_EQ(bump.scale(), 1.0);
}

// ---- Artwork ----

TEST(ArtworkShadow, FollowsTheCornerRadius) {
  // The shadow follows the corner radius: its radius is 1.6 and its offset 0.7 times the corner
  // radius. So 18 gives 28.8 and 12.6, and 10 gives 16 and 7.
  const ArtworkView::Shadow full = ArtworkView::shadowFor(18);
  EXPECT_DOUBLE_EQ(full.opacity, 0.4);
  EXPECT_DOUBLE_EQ(full.radius, 28.8);
  EXPECT_DOUBLE_EQ(full.offsetY, 12.6);
  const ArtworkView::Shadow widget = ArtworkView::shadowFor(10);
  EXPECT_DOUBLE_EQ(widget.radius, 16);
  EXPECT_DOUBLE_EQ(widget.offsetY, 7);
}

QImage cover(QColor c, int side = 64) {
  QImage img(side, side, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

class ArtworkTest : public SceneItemTest {};

TEST_F(ArtworkTest, ANewAddressCrossFadesTheSameAddressSwaps) {
  ArtworkView* art = scene.root().add<ArtworkView>(objects.env(), 18);
  EXPECT_FALSE(art->hasCover());

  // The first cover fades in over the tile.
  objects.player->setTrack(SceneObjects::track("a", 200, "https://covers.example/a.jpg"));
  objects.player->setArtwork(cover(Qt::red));
  // hasCover turns true as soon as artwork is set, while opacity starts near 0 and reaches 1 after
  // a second of frames.
  EXPECT_TRUE(art->hasCover());
  EXPECT_LT(art->coverOpacity(), 0.05);
  frames(60);
  EXPECT_NEAR(art->coverOpacity(), 1, 1e-3);

  // Same address, new track: no fade.
  objects.player->setTrack(SceneObjects::track("b", 200, "https://covers.example/a.jpg"));
  objects.player->setArtwork(cover(Qt::green));
  EXPECT_NEAR(art->coverOpacity(), 1, 1e-3);

  // New address: cross-fade.
  objects.player->setTrack(SceneObjects::track("c", 200, "https://covers.example/c.jpg"));
  objects.player->setArtwork(cover(Qt::blue));
  EXPECT_TRUE(art->hasCover());
  frames(6);
  EXPECT_GT(art->coverOpacity(), 0.2);  // the old one still shows under the new
  frames(60);
  EXPECT_NEAR(art->coverOpacity(), 1, 1e-3);

  // The cover goes: the tile comes back.
  objects.player->setArtwork(QImage());
  EXPECT_FALSE(art->hasCover());
  frames(60);
  EXPECT_NEAR(art->coverOpacity(), 0, 1e-3);
}

TEST_F(ArtworkTest, TheWholeSquareTakesTaps) {
  ArtworkView* art = scene.root().add<ArtworkView>(objects.env(), 18);
  // The 50-point square has corner radius 18, so (101, 101) lies outside the rounded corner yet
  // still hits the view. A press and release at the centre count as one tap.
  art->setFrame(QRectF(100, 100, 50, 50), ui::Animation::none());
  int taps = 0;
  art->onTap = [&] { ++taps; };
  EXPECT_EQ(scene.itemAt({101, 101}), art);  // a corner outside the rounded tile
  scene.pointerPress({125, 125});
  scene.pointerRelease({125, 125});
  EXPECT_EQ(taps, 1);
}

// ---- Top-left buttons ----

TEST(TopLeftButtonsLayout, ButtonsAndPanelStackUnderEachOther) {
  // The panel is always 540 wide. The expected heights match the window height minus 190, capped
  // at 540 and floored at 0: 900 gives 540, 600 gives 410 and 100 gives 0, while no height gives
  // the full 540.
  const QSizeF panel = TopLeftButtons::settingsPanelSize(900);
  EXPECT_EQ(panel, QSizeF(540, 540));
  EXPECT_EQ(TopLeftButtons::settingsPanelSize(600), QSizeF(540, 410));
  EXPECT_EQ(TopLeftButtons::settingsPanelSize(std::nullopt), QSizeF(540, 540));
  EXPECT_EQ(TopLeftButtons::settingsPanelSize(100), QSizeF(540, 0));

  // Buttons are 42 points with a 12-point gap, so the second row starts at 54 and the panel at
  // 108, making the whole size 108 + 540 = 648 tall. Without lyrics and panel the settings button
  // takes the lyrics button's place, and the size is one column of two buttons.
  const auto with = TopLeftButtons::layout(true, true, panel);
  EXPECT_EQ(with.close, QRectF(0, 0, 42, 42));
  EXPECT_EQ(with.lyrics, QRectF(0, 54, 42, 42));
  EXPECT_EQ(with.settings, QRectF(54, 54, 42, 42));
  EXPECT_EQ(with.panel, QRectF(0, 108, 540, 540));
  EXPECT_EQ(with.size, QSizeF(540, 648));
  // The panel and its 28-point inset leave 604 points at the left: 28 + 540 + 36.
  const auto without = TopLeftButtons::layout(false, false, panel);
  EXPECT_EQ(without.settings, QRectF(0, 54, 42, 42));
  EXPECT_EQ(without.size, QSizeF(42, 96));
}

class TopLeftTest : public SceneItemTest {};

TEST_F(TopLeftTest, LyricsButtonShowsWithLyricsOnOrInDemo) {
  auto* plain = scene.root().add<TopLeftButtons>(objects.env());
  EXPECT_FALSE(plain->lyricsButton().isPresent());
  // The settings button moves right once the lyrics button appears. The test checks its target
  // frame, which is set before the move animates.
  EXPECT_EQ(plain->settingsButton().targetFrame().topLeft(), QPointF(0, 54));
  objects.defaults.set(keys::lyricsEnabled, true);
  EXPECT_TRUE(plain->lyricsButton().isPresent());
  EXPECT_EQ(plain->settingsButton().targetFrame().topLeft(), QPointF(54, 54));

  // A second set of objects in demo mode shows the lyrics button without the setting.
  SceneObjects other;
  auto* demo = scene.root().add<TopLeftButtons>(other.env(true));
  EXPECT_TRUE(demo->lyricsButton().isPresent());
}

TEST_F(TopLeftTest, TogglesHighlightAndCloseEndsEverythingInOneSpring) {
  objects.defaults.set(keys::lyricsEnabled, true);
  objects.defaults.set(keys::motion, QStringLiteral("snappy"));
  objects.state.setExpanded(true);
  auto* b = scene.root().add<TopLeftButtons>(objects.env());
  // The buttons sit at (28, 30), so the settings button's centre is 28 + 54 + 21 across and 30 +
  // 54 + 21 down.
  b->setFrame(QRectF(28, 30, 600, 700), ui::Animation::none());

  // A click on the settings button opens the panel, which grows in from its corner.
  scene.pointerPress({28 + 54 + 21, 30 + 54 + 21});
  scene.pointerRelease({28 + 54 + 21, 30 + 54 + 21});
  EXPECT_TRUE(objects.state.showSettings());
  EXPECT_TRUE(b->settingsButton().highlighted());
  EXPECT_TRUE(b->settingsPanel().isPresent());
  // Presence is below 0.5 right after the click and reaches 1 after 1.5 s of frames.
  EXPECT_LT(b->settingsPanel().presence(), 0.5);
  frames(90);
  EXPECT_NEAR(b->settingsPanel().presence(), 1, 1e-3);

  // toggle flips a state flag through its getter and setter. The lyrics button then shows the
  // filled quote icon and is highlighted.
  b->toggle(&AppState::showLyrics, &AppState::setShowLyrics);
  EXPECT_TRUE(objects.state.showLyrics());
  EXPECT_EQ(b->lyricsButton().icon(), ui::Symbol::quoteBubbleFill);
  EXPECT_TRUE(b->lyricsButton().highlighted());

  // Close: settings, lyrics and full screen in one transaction of the user's spring.
  ui::Animation seen;
  int changes = 0;
  QObject probe;
  // Each of the three signals records the animation current when it fires, along with a count of
  // the changes.
  for (auto signal : {&AppState::showSettingsChanged, &AppState::showLyricsChanged, &AppState::expandedChanged})
    QObject::connect(&objects.state, signal, &probe, [&] {
      seen = ui::currentAnimation();
      ++changes;
    });
  // Close turns settings, lyrics and full screen off under the snappy motion spring, firing all
  // three signals and removing the panel.
  b->closeButton().action();
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(seen, motionSpring(Motion::snappy));
  EXPECT_FALSE(objects.state.showSettings());
  EXPECT_FALSE(objects.state.showLyrics());
  EXPECT_FALSE(objects.state.expanded());
  EXPECT_FALSE(b->settingsPanel().isPresent());
}

}  // namespace
}  // namespace qo::test
