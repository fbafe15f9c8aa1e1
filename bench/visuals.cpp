// The visualisers' cost: the ring's render step (sampling to points) with its
// allocations, and whole scene frames at 1440 × 900 on this machine's OpenGL (Mesa's
// llvmpipe without a GPU): the CPU time of the GUI thread per frame (the GL calls and
// the math; the wait for the renderer is left out) with the allocations of a frame, and
// the whole frame including glFinish.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>

#include <cmath>

#include "../tests/support/glharness.h"
#include "allocations.h"
#include "sceneframes.h"
#include "scene/audiobars.h"
#include "scene/background.h"
#include "scene/orbel.h"
#include "scene/orbelrender.h"
#include "scene/visualsfixture.h"
#include "state/appstate.h"
#include "state/settings.h"
#include "ui/frameclock.h"
#include "ui/scenerenderer.h"

namespace {

using namespace qo;

// The 32 bands follow 0.5 + 0.4·sin(0.7·i), so they stay within 0.1 to 0.9. Band 0 is 0.5 and band
// 1 is about 0.758.
orbel::Inputs musicInputs() {
  orbel::Inputs in;
  in.mix = {0.4f, 1.0f, 0.3f};
  for (int i = 0; i < 32; ++i)
    in.bands[static_cast<std::size_t>(i)] = static_cast<float>(0.5 + 0.4 * std::sin(i * 0.7));
  in.beats = {0.8f, 0.4f, 0.1f};
  return in;
}

void BM_OrbelRenderStep(benchmark::State& state) {
  orbel::RenderState s;
  orbel::Frame frame;
  orbel::Geometry geo;
  // 633.6 is half of 1267.2, the side of the ring's frame in SceneSetup, so the centre sits in the
  // middle of that frame.
  geo.center = QPointF(633.6, 633.6);
  geo.artSide = 396;
  geo.track = QStringLiteral("spotify:track:1");
  geo.autoMode = true;
  orbel::Inputs in = musicInputs();
  int k = 0;
  // One step before counting, so allocations made only by the first step stay out of the per-step
  // figure.
  s.step(1.0 / 60, geo, in, frame);
  const long before = bench::threadAllocations();
  for (auto _ : state) {
    // beats[0] climbs 0, 0.05, … up to 1.45 and then wraps every 30 steps.
    in.beats[0] = (k++ % 30) * 0.05f;  // never a quiet frame
    benchmark::DoNotOptimize(s.step(1.0 / 60, geo, in, frame));
    benchmark::ClobberMemory();
  }
  // The count covers only this thread's allocations, divided by the iterations to give allocations
  // per step.
  const double allocs = static_cast<double>(bench::threadAllocations() - before);
  state.counters["allocs/step"] = benchmark::Counter(allocs / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_OrbelRenderStep)->Unit(benchmark::kMicrosecond);

// The shared objects of one scene, with music in the meter.
struct SceneSetup {
  // Declared before scene, so the scene is destroyed first while the objects its layers were given
  // still exist.
  test::VisualsEnv objects;
  ui::SceneRenderer scene;
  // Stays null in the bars setup; the frame callback checks it before ticking.
  OrbelVisualizer* ring = nullptr;

  SceneSetup(BackgroundStyle style, bool withRing, bool reduced) {
    // Settings are written before any layer is added.
    objects.defaults->set(keys::audioTapGranted, true);
    objects.defaults->set(keys::backgroundStyle, toRaw(style));
    bench::feedMusic(*objects.meter);
    objects.setCover(QColor(200, 60, 90));
    objects.player.setIsPlaying(true);
    AppState& state = objects.state;
    state.setPower(reduced ? PowerLevel::reduced : PowerLevel::full);
    const SceneEnv env = objects.env();
    scene.setSize(QSizeF(1440, 900));
    auto* bg = scene.root().add<BackgroundLayer>(env, Presentation::desktop);
    bg->setFrame(QRectF(0, 0, 1440, 900), ui::Animation::none());
    if (withRing) {
      auto* o = ring = scene.root().add<OrbelVisualizer>(env, 396, &objects.readout);
      // A 1267.2 square centred on (720, 477): x = 720 − 633.6 = 86.4 and y = 477 − 633.6 =
      // −156.6, so it reaches past the 1440 × 900 scene.
      o->setFrame(QRectF(720 - 633.6, 477 - 633.6, 1267.2, 1267.2), ui::Animation::none());
    } else {
      auto* b = scene.root().add<AudioBars>(env);
      // 264 wide from x = 588, so centred on 720. With a height of 30 from y = 869 it ends at 899,
      // the bottom row.
      b->setFrame(QRectF(588, 869, 264, 30), ui::Animation::none());
      b->tick();
    }
    // Presentation, activity and expansion are set only after every layer exists.
    state.setPresentation(Presentation::desktop);
    state.setActive(true);
    state.setExpanded(true);
  }
};

void sceneFrames(benchmark::State& state, BackgroundStyle style, bool ring, bool reduced, bool finish) {
  // The offscreen GL context is made before the scene, and the benchmark is skipped when there is
  // no display to make it on.
  test::GlOffscreen gl;
  if (!gl.ok()) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  SceneSetup setup(style, ring, reduced);
  // The finish flag decides whether each frame ends with glFinish. The first callback runs once
  // per frame; the second is empty.
  bench::renderFrames(
      state, gl, setup.scene, finish,
      [&] {
        // A new set of points for every frame, as at 60 frames a second.
        if (setup.ring) setup.ring->renderQueue().tick(uptime());
      },
      [] {});
}

// Each scene comes in a pair: GuiCpu leaves glFinish out and is timed in the default CPU time,
// WithFinish includes it and is registered below with real time.
void BM_RingFlowing_GuiCpu(benchmark::State& s) { sceneFrames(s, BackgroundStyle::flowing, true, false, false); }
void BM_RingFlowing_WithFinish(benchmark::State& s) { sceneFrames(s, BackgroundStyle::flowing, true, false, true); }
void BM_BarsPulse_GuiCpu(benchmark::State& s) { sceneFrames(s, BackgroundStyle::pulse, false, false, false); }
void BM_BarsPulse_WithFinish(benchmark::State& s) { sceneFrames(s, BackgroundStyle::pulse, false, false, true); }
void BM_RingFlowingReduced_GuiCpu(benchmark::State& s) { sceneFrames(s, BackgroundStyle::flowing, true, true, false); }
void BM_RingFlowingReduced_WithFinish(benchmark::State& s) {
  sceneFrames(s, BackgroundStyle::flowing, true, true, true);
}
void BM_BarsPulseReduced_GuiCpu(benchmark::State& s) { sceneFrames(s, BackgroundStyle::pulse, false, true, false); }
void BM_BarsPulseReduced_WithFinish(benchmark::State& s) {
  sceneFrames(s, BackgroundStyle::pulse, false, true, true);
}
BENCHMARK(BM_RingFlowing_GuiCpu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingFlowing_WithFinish)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarsPulse_GuiCpu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarsPulse_WithFinish)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RingFlowingReduced_GuiCpu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingFlowingReduced_WithFinish)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarsPulseReduced_GuiCpu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarsPulseReduced_WithFinish)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The shared runner builds whatever the scene benchmarks need before running them.
int main(int argc, char** argv) { return qo::bench::runSceneBenchmarks(argc, argv); }
