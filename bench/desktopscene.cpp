// The whole desktop frame at 1440 × 900 as the wallpaper shows it while a song plays: the
// flowing background, the ring around the artwork (at full power only), the clock, and
// the lyrics column moving on to a new line every two seconds. CPU time of the GUI thread per frame (the
// wait for the renderer left out) with the allocations of a frame, and the whole frame
// including glFinish on this machine's OpenGL (Mesa's llvmpipe without a GPU); and the
// same through the wallpaper's window and render thread against the window's floor.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "sceneframes.h"
#include "windowframes.h"
#include "scene/lyricsview.h"
#include "scene/orbel.h"
#include "scene/orbelrender.h"
#include "scene/rootview.h"
#include "scene/scene.h"
#include "scene/visualsfixture.h"
#include "state/appstate.h"
#include "state/settings.h"
#include "support/lockscene.h"
#include "ui/frameclock.h"
#include "ui/readbackrenderer.h"

namespace {

using namespace qo;

struct DesktopSetup {
  test::VisualsEnv objects;
  bench::ShownLyrics lyrics;
  ui::SceneRenderer& scene;
  ui::SceneItem* background;
  ui::SceneItem* layer;
  RootView* root = nullptr;

  explicit DesktopSetup(ui::SceneRenderer& renderer) : scene(renderer) {
    objects.defaults->set(keys::audioTapGranted, true);
    objects.defaults->set(keys::lyricsEnabled, true);
    bench::feedMusic(*objects.meter);

    Track t;
    t.id = QStringLiteral("bench");
    t.name = QStringLiteral("A Song for the Wallpaper");
    t.artist = QStringLiteral("The Benchmarks");
    t.duration = 600;
    objects.player.setTrack(t);
    objects.player.setArtwork(test::LockScene::coverImage());
    objects.player.setIsPlaying(true);
    lyrics.show(bench::ShownLyrics::song(200));
    lyrics.at(10);

    AppState& state = objects.state;
    state.setPresentation(Presentation::desktop);
    state.setActive(true);
    state.setExpanded(true);
    state.setShowLyrics(true);
    SceneEnv env = objects.env();
    env.lyrics = &lyrics;
    scene.setSize(QSizeF(1440, 900));
    const QRectF all(0, 0, 1440, 900);
    background = scene.root().add<ui::SceneItem>();
    layer = scene.root().add<ui::SceneItem>();
    for (ui::SceneItem* i : {background, layer}) i->setFrame(all, ui::Animation::none());
    root = buildScene(*background, *layer, Presentation::desktop, env);
    for (const auto& c : background->children()) c->setFrame(all, ui::Animation::none());
    root->setSize(all.size());
  }

  // The items go before the objects they read.
  ~DesktopSetup() { scene.clear(); }

  OrbelVisualizer* ring() const { return dynamic_cast<OrbelVisualizer*>(root->content(RootView::Element::ring)); }
  LyricsView* column() const { return dynamic_cast<LyricsView*>(root->content(RootView::Element::lyrics)); }
};

// The scene as a song plays: new points from the ring's queue and a new line every two
// seconds are content that arrives from elsewhere (untimed); the frame's own work is the
// animation step and the column's tick.
struct DesktopRun {
  DesktopSetup& setup;
  bool reduced;
  OrbelVisualizer* ring = nullptr;
  LyricsView* column = nullptr;
  int frame = 0, current = 10;

  DesktopRun(DesktopSetup& s, bool r) : setup(s), reduced(r) {
    setup.objects.state.setPower(reduced ? PowerLevel::reduced : PowerLevel::full);
    for (int i = 0; i < 60; ++i) ui::FrameClock::shared().step(1.0 / 60);
    ring = setup.ring();
    column = setup.column();
  }
  // The ring shows at full power only.
  bool whole() const { return column && (reduced || ring); }
  double step() const { return reduced ? 1.0 / 30 : 1.0 / 60; }
  void untimed() {
    if (ring) ring->renderQueue().tick(uptime());
    if (++frame % static_cast<int>(2 / step()) == 0) setup.lyrics.at(++current % 190);
  }
  void timed() {
    ui::FrameClock::shared().step(step());
    column->tick();
  }
};

void desktopFrames(benchmark::State& state, bool reduced, bool finish) {
  test::GlOffscreen gl;
  if (!gl.ok()) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  ui::FrameClock::shared().setManual(true);
  ui::SceneRenderer scene;
  DesktopSetup setup(scene);
  DesktopRun run(setup, reduced);
  if (!run.whole()) {
    state.SkipWithError("the desktop scene shows no ring or no lyrics");
  } else {
    bench::renderFrames(state, gl, setup.scene, finish, [&] { run.untimed(); }, [&] { run.timed(); });
  }
  ui::FrameClock::shared().setManual(false);
}

// The same frames through the wallpaper's window and render thread, against the floor.
void desktopWindowFrames(benchmark::State& state, bool reduced) {
  ui::FrameClock::shared().setManual(true);
  bench::BenchWindow window;
  DesktopSetup setup(window.renderer());
  DesktopRun run(setup, reduced);
  if (!run.whole()) {
    state.SkipWithError("the desktop scene shows no ring or no lyrics");
  } else {
    bench::windowFrames(state, window, [&] { run.untimed(); }, [&] { run.timed(); });
  }
  ui::FrameClock::shared().setManual(false);
}

void BM_DesktopFrame_GuiCpu(benchmark::State& s) { desktopFrames(s, false, false); }
void BM_DesktopFrame_WithFinish(benchmark::State& s) { desktopFrames(s, false, true); }
void BM_DesktopFrameReduced_GuiCpu(benchmark::State& s) { desktopFrames(s, true, false); }
void BM_DesktopFrameReduced_WithFinish(benchmark::State& s) { desktopFrames(s, true, true); }
void BM_DesktopWindow(benchmark::State& s) { desktopWindowFrames(s, false); }
void BM_DesktopWindowReduced(benchmark::State& s) { desktopWindowFrames(s, true); }
BENCHMARK(BM_DesktopWindow)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();
BENCHMARK(BM_DesktopWindowReduced)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();
BENCHMARK(BM_DesktopFrame_GuiCpu)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_DesktopFrame_WithFinish)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();
BENCHMARK(BM_DesktopFrameReduced_GuiCpu)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_DesktopFrameReduced_WithFinish)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

// The wallpaper on a layer surface: recorded here, replayed and read back on the render
// thread, and handed to a receiver that keeps the newest image as the layer surface does.
// Real time from posting a frame to its image handed over; allocations of the GUI thread
// per frame, and operator new on every thread (the driver's own malloc left out).
void BM_DesktopFrame_LayerSurface(benchmark::State& state) {
  ui::FrameClock::shared().setManual(true);
  ui::SceneRenderer scene;
  DesktopSetup setup(scene);
  DesktopRun run(setup, false);
  if (!run.whole()) {
    state.SkipWithError("the desktop scene shows no ring or no lyrics");
    ui::FrameClock::shared().setManual(false);
    return;
  }
  std::mutex mutex;
  std::condition_variable handedOver;
  QImage kept;
  long handed = 0;
  ui::ReadbackRenderer render([&](const QImage& image) {
    std::lock_guard lock(mutex);
    kept = image;
    ++handed;
    handedOver.notify_one();
  });
  const QSize size(1440, 900);
  auto frame = [&] {
    long before = 0;
    {
      std::lock_guard lock(mutex);
      before = handed;
    }
    render.post(setup.scene, size, 1.0);
    std::unique_lock lock(mutex);
    return handedOver.wait_for(lock, std::chrono::seconds(30), [&] { return handed > before; });
  };
  for (int i = 0; i < 5; ++i)
    if (!frame()) {
      state.SkipWithError("no frame from the render thread");
      ui::FrameClock::shared().setManual(false);
      return;
    }
  long guiAllocs = 0, allAllocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    run.untimed();
    state.ResumeTiming();
    const long gui = bench::threadAllocations(), all = bench::allocations();
    run.timed();
    frame();
    guiAllocs += bench::threadAllocations() - gui;
    allAllocs += bench::allocations() - all;
  }
  const auto perFrame = [&](long n) {
    return benchmark::Counter(static_cast<double>(n) / static_cast<double>(state.iterations()));
  };
  state.counters["allocs/frame"] = perFrame(guiAllocs);
  state.counters["new/frame all threads"] = perFrame(allAllocs);
  state.counters["images"] = render.imagesMade();
  ui::FrameClock::shared().setManual(false);
}
BENCHMARK(BM_DesktopFrame_LayerSurface)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qo::bench::runSceneBenchmarks(argc, argv); }
