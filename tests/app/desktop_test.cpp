/*
 * Exercises the desktop wallpaper and the lock screen through the app delegate, with doubles in
 * place of the real parts. Time moves only by hand, with the manual clock and the scheduler
 * stepped together. Hooks on the desktop controller record pointer reads, cursor hides, polling
 * and live lyrics. Signal handlers capture the animation that is current when active or uiVisible
 * changes, so tests can check how each change was animated.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include "app/desktopcontroller.h"
#include "scene/desktopwindow.h"
#include "state/icontint.h"
#include "state/powermonitor.h"
#include "state/settings.h"
#include "support/fakeiconappearance.h"
#include "support/lockfixture.h"
#include "support/manualclock.h"
#include "ui/animation.h"

namespace qo::test {
namespace {

// The wallpaper and the activity switch on doubles: hand-moved time, a pointer the test
// moves, and records of the work a visible scene runs.
class Desktop : public LockFixture {
 protected:
  // Demo is off so the wallpaper depends on the desktopMode setting. The hooks and tinter are
  // installed before the window is made, so the window sees them from the start.
  void SetUp() override {
    LockFixture::SetUp();
    delegate_->setClock(clock_);
    delegate_->setDemo(false);
    DesktopController& dc = desktop();
    dc.pointerPosition = [this] { return pointer_; };
    dc.hideCursorUntilMoved = [this] { ++cursorHides_; };
    dc.setPolling = [this](bool on) { polling_ = on; };
    dc.setLyricsLive = [this](bool on) { lyricsLive_ = on; };
    appearance_->theme = QStringLiteral("TintedLight");
    dc.tinter = &tinter_;
    delegate_->makeDesktopWindow();
    QObject::connect(&state_, &AppState::uiVisibleChanged, [this](bool) { uiAnimations_ << ui::currentAnimation(); });
    QObject::connect(&state_, &AppState::activeChanged, [this](bool) { activeAnimations_ << ui::currentAnimation(); });
  }
  void TearDown() override {
    // The delegate is released before the base fixture tears down the state and doubles it uses.
    delegate_.reset();
    LockFixture::TearDown();
  }

  DesktopController& desktop() { return delegate_->desktopController(); }
  DesktopWindow& window() { return *delegate_->desktopWindow(); }
  // Steps of 10 ms, the last one shortened: 0.02 runs steps at t = 0 and t = 0.01. The 1e-9 margin
  // stops float error from adding a tiny extra step.
  void advance(double seconds) {
    // Time moves in small steps so the clock and the scheduler agree.
    for (double t = 0; t < seconds - 1e-9; t += 0.01) {
      const double step = std::min(0.01, seconds - t);
      clock_.advance(step);
      scheduler_.advance(step);
    }
  }
  void play(bool playing) {
    // Playing changes alone do not switch modes; the delegate must be asked to re-evaluate.
    player_.setPlaying(playing);
    delegate_->updateDesktopMode();
  }
  // Turns desktop mode on, gives the player a track and plays, which the tests treat as the
  // wallpaper's start.
  void startWallpaper() {
    defaults_->set(keys::desktopMode, true);
    player_.setTrack(Track{QStringLiteral("t1"), QStringLiteral("Song"), {}, {}, 180, {}, Source::spotify});
    play(true);
  }

  ManualClock clock_;
  QPointF pointer_{100, 100};
  int cursorHides_ = 0;
  bool polling_ = false, lyricsLive_ = false;
  std::shared_ptr<FakeIconAppearance> appearance_ = std::make_shared<FakeIconAppearance>();
  IconTinter tinter_{appearance_, defaults_};
  QList<ui::Animation> uiAnimations_, activeAnimations_;
};

TEST_F(Desktop, PlayingShowsTheWallpaperAndPausingTakesItDownAfterFourSeconds) {
  startWallpaper();
  EXPECT_EQ(state_.presentation(), Presentation::desktop);
  EXPECT_TRUE(state_.active());
  EXPECT_TRUE(state_.expanded());
  EXPECT_TRUE(state_.showLyrics());
  EXPECT_TRUE(state_.uiVisible());
  EXPECT_EQ(activeAnimations_.last(), ui::Animation::easeInOut(0.8));
  EXPECT_TRUE(window().isVisible());
  EXPECT_TRUE(polling_);
  EXPECT_TRUE(lyricsLive_);
  EXPECT_TRUE(desktop().monitoring());
  EXPECT_FALSE(desktop().tracking());  // the wallpaper watches events, it does not poll

  play(false);
  // Pausing only schedules the hide; the checks below place the delay between 3.99 and 4.01
  // seconds.
  EXPECT_TRUE(desktop().hidePending());
  advance(3.99);
  EXPECT_TRUE(state_.active());
  advance(0.02);
  EXPECT_FALSE(state_.active());
  EXPECT_EQ(activeAnimations_.last(), ui::Animation::easeInOut(0.8));
  EXPECT_FALSE(polling_);
  EXPECT_FALSE(desktop().monitoring());
  EXPECT_FALSE(desktop().idleTimerRunning());
  // Inactive but still presented while the 0.8 s fade runs; the window goes only between 0.85 and
  // 0.91 s later.
  EXPECT_EQ(state_.presentation(), Presentation::desktop);  // fading
  advance(0.85);
  EXPECT_TRUE(window().isVisible());
  advance(0.06);
  EXPECT_EQ(state_.presentation(), Presentation::none);
  EXPECT_FALSE(window().isVisible());
}

TEST_F(Desktop, ResumingWithinTheDelayKeepsItAndSwitchingOffHidesAtOnce) {
  startWallpaper();
  play(false);
  // Resuming 2 s into the 4 s delay cancels the pending hide.
  advance(2.0);
  play(true);
  EXPECT_FALSE(desktop().hidePending());
  advance(10);
  EXPECT_TRUE(state_.active());

  defaults_->set(keys::desktopMode, false);
  delegate_->defaultsChanged();
  // Switching the setting off deactivates within a millisecond, with no delay.
  advance(0.001);
  EXPECT_FALSE(state_.active());
  advance(0.95);
  EXPECT_EQ(state_.presentation(), Presentation::none);

  // A pending hide keeps its first deadline.
  defaults_->set(keys::desktopMode, true);
  delegate_->updateDesktopMode();
  play(false);
  // Re-evaluating 3 s into the delay does not restart it: 1.01 s more, 4.01 s after the pause, is
  // enough to hide.
  advance(3.0);
  delegate_->updateDesktopMode();
  advance(1.01);
  EXPECT_FALSE(state_.active());
}

TEST_F(Desktop, ResumingDuringTheFadeDoesNotStopIt) {
  startWallpaper();
  play(false);
  // 4.3 s is past the delay, so the fade has begun.
  advance(4.3);
  EXPECT_FALSE(state_.active());
  play(true);  // still the desktop presentation: only the finished hide is cleared
  advance(1.0);
  EXPECT_EQ(state_.presentation(), Presentation::none);
  play(true);  // the next evaluation brings it back
  EXPECT_EQ(state_.presentation(), Presentation::desktop);
}

// Demo mode turns the wallpaper on without writing the desktopMode setting.
TEST_F(Desktop, DemoModeCountsTheWallpaperAsSwitchedOn) {
  delegate_->setDemo(true);
  player_.setTrack(Track{QStringLiteral("demo-0"), QStringLiteral("Song"), {}, {}, 6, {}, Source::music});
  play(true);
  EXPECT_EQ(state_.presentation(), Presentation::desktop);
  EXPECT_FALSE(defaults_->contains(keys::desktopMode));
}

TEST_F(Desktop, LockTakesTheWallpaperDownAtOnceAndUnlockBringsItBack) {
  startWallpaper();
  play(false);
  // Locking cancels the pending hide and switches to the lock presentation, which polls the
  // pointer every 0.05 s.
  lock_->sendLocked();
  EXPECT_FALSE(desktop().hidePending());
  EXPECT_EQ(state_.presentation(), Presentation::lock);
  EXPECT_FALSE(window().isVisible());
  EXPECT_TRUE(desktop().tracking());  // the lock screen polls the pointer
  EXPECT_DOUBLE_EQ(desktop().trackerInterval(), 0.05);
  EXPECT_FALSE(desktop().monitoring());

  player_.setPlaying(true);
  lock_->sendUnlocked();
  // With playback on, unlocking returns to the wallpaper within 0.31 s.
  advance(0.31);
  EXPECT_EQ(state_.presentation(), Presentation::desktop);
  EXPECT_FALSE(desktop().tracking());
}

TEST_F(Desktop, IdlePointerHidesTheControlsAndMovementShowsThem) {
  startWallpaper();
  // The idle timer runs the idle test without further events.
  pointer_ = {120, 100};
  // Moving from (100, 100) to (120, 100) counts as movement and starts the idle timer.
  delegate_->trackMouse();
  EXPECT_TRUE(desktop().idleTimerRunning());
  // The controls hide between 3.04 and 3.06 s after the last movement.
  advance(3.04);
  EXPECT_TRUE(state_.uiVisible());
  advance(0.02);
  EXPECT_FALSE(state_.uiVisible());
  EXPECT_EQ(uiAnimations_.last(), ui::Animation::easeInOut(0.8));
  EXPECT_EQ(cursorHides_, 0);  // never on the wallpaper

  pointer_ = {130, 100};
  delegate_->trackMouse();
  EXPECT_TRUE(state_.uiVisible());
  EXPECT_EQ(uiAnimations_.last(), ui::Animation::easeOut(0.3));
  // The wallpaper never takes a click.
  EXPECT_TRUE(window().ignoresMouseEvents());
}

TEST_F(Desktop, ApplicationEventsRunTheLocalMonitor) {
  startWallpaper();
  QWindow target;
  pointer_ = {300, 300};
  QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), QPointF(300, 300), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  // A move sent to any window of the application reaches the local monitor.
  QCoreApplication::sendEvent(&target, &move);
  EXPECT_TRUE(desktop().idleTimerRunning());
}

TEST_F(Desktop, LockScreenTrackerHidesTheCursorAndFollowsPower) {
  player_.setPlaying(true);
  lock_->sendLocked();
  ASSERT_TRUE(desktop().tracking());
  // On the lock screen the tracker hides both the controls and the cursor.
  advance(3.1);
  EXPECT_FALSE(state_.uiVisible());
  EXPECT_EQ(cursorHides_, 1);

  // Widget layout: the controls stay.
  state_.setUiVisible(true);
  state_.setExpanded(false);
  advance(5);
  EXPECT_TRUE(state_.uiVisible());

  PowerMonitor monitor(nullptr, defaults_);
  delegate_->setPowerMonitor(&monitor);
  defaults_->set(keys::batterySaver, QStringLiteral("on"));
  delegate_->applyPower();
  EXPECT_TRUE(desktop().tracking());
  // Battery saver slows the tracker from 0.05 to 0.125 s.
  EXPECT_DOUBLE_EQ(desktop().trackerInterval(), 0.125);
  defaults_->remove(keys::batterySaver);
  delegate_->applyPower();
  delegate_->setPowerMonitor(nullptr);
}

TEST_F(Desktop, WidgetTakesClicksNearItsRectangleOnly) {
  player_.setPlaying(false);  // the widget layout
  player_.setTrack(Track{QStringLiteral("t1"), QStringLiteral("Song"), {}, {}, 180, {}, Source::spotify});
  lock_->sendLocked();
  ASSERT_FALSE(state_.expanded());
  const QPoint origin = panel().geometry().topLeft();
  // The rectangle spans x 540–900 and y 433–575 in panel coordinates, so each test point is
  // shifted by the panel origin.
  state_.setWidgetRect(Presentation::lock, QRectF(540, 433, 360, 142));
  struct Case {
    QPointF at;
    bool ignore;
  };
  // (535, 430) is 5 left and 3 above the rectangle and still takes clicks, while (532, 500), 8
  // left, passes through. The margin is therefore between 5 and 8.
  const Case cases[] = {{{600, 500}, false}, {{535, 430}, false}, {{532, 500}, true}, {{10, 10}, true}};
  for (const Case& c : cases) {
    pointer_ = c.at + QPointF(origin);
    delegate_->trackMouse();
    EXPECT_EQ(panel().ignoresMouseEvents(), c.ignore) << c.at.x() << "," << c.at.y();
  }
  // Without a track every click passes.
  player_.setTrack(std::nullopt);
  pointer_ = QPointF(600, 500) + QPointF(origin);
  delegate_->trackMouse();
  EXPECT_TRUE(panel().ignoresMouseEvents());
}

TEST_F(Desktop, SleepingScreensStopTheWork) {
  startWallpaper();
  // Sleep stops polling, live lyrics and monitoring; waking restarts polling and monitoring.
  delegate_->setScreensAsleep(true);
  EXPECT_TRUE(state_.displayAsleep());
  EXPECT_FALSE(polling_);
  EXPECT_FALSE(lyricsLive_);
  EXPECT_FALSE(desktop().monitoring());
  delegate_->setScreensAsleep(false);
  EXPECT_TRUE(polling_);
  EXPECT_TRUE(desktop().monitoring());
  // A covered wallpaper counts as asleep; on the lock screen the flag is ignored.
  delegate_->updateDesktopOcclusion(true);
  EXPECT_TRUE(state_.displayAsleep());
  lock_->sendLocked();
  EXPECT_FALSE(state_.displayAsleep());
}

TEST_F(Desktop, IconTintFollowsThePaletteWhileTheWallpaperShows) {
  defaults_->set(keys::iconTint, true);
  startWallpaper();
  // The first palette colour drives the tint; the test expects hue 0.5, saturation 0.5 and value
  // 0.85 from it.
  delegate_->updateIconTint(QVector<PaletteColor>{{0.5, 0.2, 0.3}, {}, {}, {}});
  ASSERT_TRUE(tinter_.lastColor().has_value());
  const QColor c = tinter_.lastColor()->toHsv();
  EXPECT_NEAR(c.hueF(), 0.5, 0.01);
  EXPECT_NEAR(c.saturationF(), 0.5, 0.01);
  EXPECT_NEAR(c.valueF(), 0.85, 0.01);
  // Leaving the wallpaper for the lock screen stops tinting.
  lock_->sendLocked();
  EXPECT_FALSE(tinter_.active());
}

TEST_F(Desktop, ScreensComingAndGoingRefitTheWindow) {
  startWallpaper();
  // After a refit the wallpaper window covers exactly the first screen's frame.
  delegate_->fitWindowsToScreen();
  EXPECT_EQ(window().geometry(), AppDelegate::firstScreenFrame());
}

}  // namespace
}  // namespace qo::test
