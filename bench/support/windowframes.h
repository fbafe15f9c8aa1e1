#pragma once

// A scene drawn as the wallpaper draws it: a SceneWindow of 1440 × 900 on the X server,
// the main thread recording each frame and the window's render thread replaying and
// swapping it, one frame in flight. Beside each scene it measures the floor, the same
// window on the same renderer drawing only its clear, and prints the scene against it:
//   cpu_ms      whole-process CPU per frame (every thread, the software renderer's included)
//   gui_ms      main-thread CPU per frame (animation step and recording)
//   floor_*     the same for the clear alone
//   x_floor     cpu_ms over floor_cpu_ms
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <ctime>

#include "ui/scenewindow.h"

namespace qo::bench {

inline double cpuMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct FrameCost {
  double cpuMs = 0, guiMs = 0;
  long frames = 0;
  void add(const FrameCost& o) {
    cpuMs += o.cpuMs;
    guiMs += o.guiMs;
    frames += o.frames;
  }
  double cpuPerFrame() const { return frames ? cpuMs / static_cast<double>(frames) : 0; }
  double guiPerFrame() const { return frames ? guiMs / static_cast<double>(frames) : 0; }
};

// A scene window on the X server; the scene is built into renderer().
class BenchWindow {
 public:
  BenchWindow() {
    window_.setClearColor(Qt::black);
    window_.resize(1440, 900);
  }
  ui::SceneWindow& window() { return window_; }
  ui::SceneRenderer& renderer() { return window_.renderer(); }

  // Shows the window and waits until it presented a frame and warmed every program.
  bool show() {
    window_.show();
    for (QDeadlineTimer deadline(120000); !deadline.hasExpired();) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (window_.presentedFrames() > 0 && window_.isFullyWarm()) return true;
    }
    return false;
  }

  // One frame: `timed` (the frame's own work on the main thread), recorded, posted, and
  // waited for until it is swapped. Adds its costs to `cost`; false when none was drawn.
  template <class Timed>
  bool frame(FrameCost& cost, Timed timed) {
    const long before = window_.presentedFrames();
    const double p0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID), g0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    timed();
    if (!window_.drawNow()) return false;
    cost.guiMs += cpuMs(CLOCK_THREAD_CPUTIME_ID) - g0;
    const timespec nap{0, 100000};
    for (QDeadlineTimer deadline(20000); window_.presentedFrames() <= before;) {
      if (deadline.hasExpired()) return false;
      nanosleep(&nap, nullptr);
    }
    cost.cpuMs += cpuMs(CLOCK_PROCESS_CPUTIME_ID) - p0;
    ++cost.frames;
    return true;
  }

  // `frames` frames of the clear alone.
  FrameCost floor(int frames) {
    window_.setClearOnly(true);
    FrameCost cost;
    for (int i = 0; i < frames && frame(cost, [] {}); ++i) {
    }
    window_.setClearOnly(false);
    return cost;
  }

 private:
  ui::SceneWindow window_;
};

// Runs the scene for the benchmark's iterations, the floor before and after it.
// `untimed` brings new content before a frame (outside the figures).
template <class Untimed, class Timed>
void windowFrames(benchmark::State& state, BenchWindow& bench, Untimed untimed, Timed timed) {
  if (!bench.show()) {
    state.SkipWithError("the scene window showed no frame");
    return;
  }
  FrameCost floor = bench.floor(150), scene, warmup;
  for (int i = 0; i < 30; ++i) {
    untimed();
    bench.frame(warmup, timed);
  }
  for (auto _ : state) {
    state.PauseTiming();
    untimed();
    state.ResumeTiming();
    if (!bench.frame(scene, timed)) {
      state.SkipWithError("a frame was not presented");
      return;
    }
  }
  floor.add(bench.floor(150));
  state.counters["cpu_ms"] = scene.cpuPerFrame();
  state.counters["gui_ms"] = scene.guiPerFrame();
  state.counters["floor_cpu_ms"] = floor.cpuPerFrame();
  state.counters["floor_gui_ms"] = floor.guiPerFrame();
  state.counters["x_floor"] = floor.cpuPerFrame() > 0 ? scene.cpuPerFrame() / floor.cpuPerFrame() : 0;
}

}  // namespace qo::bench
