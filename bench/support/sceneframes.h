#pragma once

// Whole scene frames at 1440 × 900, rendered offscreen on this machine's OpenGL, for the
// scene benchmarks: the CPU time of the GUI thread per frame (or, with `finish`, the
// whole frame including glFinish) and the allocations of a frame on the GUI thread (the
// OpenGL driver's own bookkeeping, Mesa's scene bins, is not the frame's).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>

#include <cmath>
#include <vector>

#include "allocations.h"
#include "audio/beatmeter.h"
#include "lyrics/lyricsmodel.h"
#include "support/glharness.h"
#include "ui/scenerenderer.h"

namespace qo::bench {

// Renders a frame of `scene` per iteration; `untimed` runs before each frame outside the
// timing (new content), `timed` inside it (the frame's own work before it draws).
template <class Untimed, class Timed>
void renderFrames(benchmark::State& state, test::GlOffscreen& gl, ui::SceneRenderer& scene, bool finish,
                  Untimed untimed, Timed timed) {
  const QSize size(1440, 900);
  ignoreAllocationsOf("_dri.so");
  QOpenGLFramebufferObjectFormat format;
  format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
  QOpenGLFramebufferObject fbo(size, format);
  auto* f = gl.context()->extraFunctions();
  for (int i = 0; i < 5; ++i) scene.render(fbo.handle(), size, 1.0, Qt::black);
  f->glFinish();
  long allocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    untimed();
    state.ResumeTiming();
    const long before = threadAllocations();
    timed();
    scene.render(fbo.handle(), size, 1.0, Qt::black);
    allocs += threadAllocations() - before;
    if (finish) {
      f->glFinish();
    } else {
      state.PauseTiming();
      f->glFinish();
      state.ResumeTiming();
    }
  }
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}

// Music in the meter: a bass note under a high one, 200 blocks of it.
inline void feedMusic(BeatMeter& meter) {
  std::vector<float> buffer(512);
  for (int b = 0; b < 200; ++b) {
    for (int i = 0; i < 512; ++i) {
      const double t = (b * 512 + i) / 48000.0;
      buffer[static_cast<std::size_t>(i)] =
          static_cast<float>(0.5 * std::sin(2 * M_PI * 70 * t) + 0.2 * std::sin(2 * M_PI * 880 * t));
    }
    meter.process(buffer.data(), buffer.size(), 1);
  }
}

// A lyrics model that shows the lines it is given, with the current line set by hand.
class ShownLyrics : public LyricsModel {
 public:
  ShownLyrics() : LyricsModel(LyricsModel::Options{}) {}
  void show(const LyricLines& lines) { publish(LyricsStatus::synced, lines, false); }
  void at(int current) { setCurrent(current); }
  // A song of `count` lines two seconds apart, with an instrumental gap every ninth line.
  static LyricLines song(int count) {
    LyricLines lines;
    for (int i = 0; i < count; ++i)
      lines.push_back({i, 2.0 * i,
                       i % 9 == 4 ? QString()
                                  : QStringLiteral("Line %1 of the song, where every word is sung slowly").arg(i)});
    return lines;
  }
};

// The main() of a scene benchmark: Qt on an X server with GLX (the one DISPLAY names or
// an Xvfb of its own), so scenes render offscreen and in windows alike.
inline int runSceneBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  test::ensureGlDisplay();
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace qo::bench
