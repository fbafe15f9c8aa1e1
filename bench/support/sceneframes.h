#pragma once

// Whole scene frames at 1440 × 900, rendered offscreen on this machine's OpenGL, for the
// scene benchmarks: the CPU time of the GUI thread per frame (or, with `finish`, the
// whole frame including glFinish) and the allocations of a frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>

#include "allocations.h"
#include "support/glharness.h"
#include "ui/scenerenderer.h"

namespace qo::bench {

// Renders a frame of `scene` per iteration; `untimed` runs before each frame outside the
// timing (new content), `timed` inside it (the frame's own work before it draws).
template <class Untimed, class Timed>
void renderFrames(benchmark::State& state, test::GlOffscreen& gl, ui::SceneRenderer& scene, bool finish,
                  Untimed untimed, Timed timed) {
  const QSize size(1440, 900);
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
    const long before = allocations();
    timed();
    scene.render(fbo.handle(), size, 1.0, Qt::black);
    allocs += allocations() - before;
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

// The main() of a scene benchmark: offscreen Qt on an X server with GLX.
inline int runSceneBenchmarks(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  benchmark::Initialize(&argc, argv);
  test::ensureGlDisplay();
  QApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace qo::bench
