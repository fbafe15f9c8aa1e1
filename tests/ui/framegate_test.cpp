// The gate every frame of a wallpaper window passes: a cap on frames a second whatever
// asks for them, nothing while held, one frame at once when the hold ends.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include "support/eventloop.h"
#include "ui/framegate.h"

namespace qo::ui {
namespace {

using test::waitUntil;

TEST(FrameGate, AsksFasterThanTheCapDrawAtMostTheCap) {
  long draws = 0;
  FrameGate gate([&] { return ++draws, true; });
  gate.setMaxRate(30);
  // Asked at every turn of the event loop for a second, far above 30 a second.
  QElapsedTimer span;
  span.start();
  long asks = 0;
  while (span.elapsed() < 1000) {
    gate.request();
    ++asks;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  const double seconds = static_cast<double>(span.elapsed()) / 1000.0;
  EXPECT_GT(asks, 100);
  EXPECT_GE(draws, 1);
  // Frames start no closer than a thirtieth of a second: a busy machine draws fewer.
  EXPECT_LE(draws, static_cast<long>(seconds * 30) + 1);
}

TEST(FrameGate, WithoutACapEveryAskDrawsAtOnce) {
  long draws = 0;
  FrameGate gate([&] { return ++draws, true; });
  for (int i = 0; i < 50; ++i) gate.request();
  EXPECT_EQ(draws, 50);
}

TEST(FrameGate, HeldDrawsNothingAndItsEndDrawsOnceAtOnce) {
  long draws = 0;
  FrameGate gate([&] { return ++draws, true; });
  gate.setMaxRate(30);
  gate.setHeld(true);
  for (int i = 0; i < 20; ++i) {
    gate.request();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  EXPECT_EQ(draws, 0);
  gate.setHeld(false);
  EXPECT_EQ(draws, 1);
  // A hold that began with a frame still to come drops its timer; its end draws it.
  gate.request();
  gate.request();
  gate.setHeld(true);
  test::spin(100);
  EXPECT_EQ(draws, 1);
  gate.setHeld(false);
  EXPECT_TRUE(waitUntil([&] { return draws == 2; }));
}

TEST(FrameGate, ADrawThatCouldNotHappenIsNotCountedAndTheNextAskTriesAgain) {
  bool can = false;
  long draws = 0;
  FrameGate gate([&] { return can && (++draws, true); });
  gate.setMaxRate(30);
  gate.request();
  EXPECT_EQ(gate.drawn(), 0);
  can = true;
  gate.request();  // no interval to wait for: nothing was drawn
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(gate.drawn(), 1);
}

}  // namespace
}  // namespace qo::ui
