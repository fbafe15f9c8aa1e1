// The lyrics column at 1440 × 900 on this machine's OpenGL (Mesa's llvmpipe without a
// GPU): a current line that fills every frame while nothing else moves (the steady
// state), a song that also moves on every two seconds, so the list springs to each new
// line, and a column the user scrolls through by hand. CPU
// time of the GUI thread per frame (the GL calls and the math, the wait for the renderer
// left out) with the allocations of a frame, and the whole frame including glFinish; and
// the column through a scene window and its render thread against the window's floor.
#include <benchmark/benchmark.h>

#include "sceneframes.h"
#include "windowframes.h"
#include "base/clock.h"
#include "lyrics/lyricsmodel.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "scene/lyricsview.h"
#include "state/appstate.h"
#include "ui/frameclock.h"
#include "ui/scenerenderer.h"

namespace {

using namespace qo;

struct ColumnSetup {
  AppState state;
  Player player{nullptr, nullptr, SteadyClock::instance(), false};
  Defaults defaults{QString()};
  bench::ShownLyrics lyrics;
  ui::SceneRenderer& scene;
  LyricsView* view = nullptr;

  explicit ColumnSetup(ui::SceneRenderer& renderer) : scene(renderer) {
    Track t;
    t.id = QStringLiteral("bench");
    t.duration = 600;
    player.setTrack(t);
    player.setIsPlaying(true);
    lyrics.show(bench::ShownLyrics::song(200));
    lyrics.at(10);
    SceneEnv env;
    env.state = &state;
    env.player = &player;
    env.lyrics = &lyrics;
    env.defaults = &defaults;
    scene.setSize(QSizeF(1440, 900));
    view = scene.root().add<LyricsView>(env, 32.4);
    view->setFrame(QRectF(720, 261, 619.2, 612), ui::Animation::none());
  }
  // The items go before the objects they read.
  ~ColumnSetup() { scene.clear(); }
};

enum class Motion { fillOnly, following, userScroll };

// A song that moves on every two seconds, or a column the user scrolls through: a new
// line is content that arrives from elsewhere (untimed); the user's scroll, with the rows
// it brings into view, and the animation step are the frame's own work.
struct ColumnRun {
  ColumnSetup& setup;
  Motion motion;
  int frame = 0, current = 10;
  double direction = 3;

  ColumnRun(ColumnSetup& s, Motion m) : setup(s), motion(m) {
    // The user's scroll pauses the following: every row shows evenly, unblurred.
    if (motion == Motion::userScroll) setup.view->scrollPhaseChanged(LyricsView::Phase::interacting);
  }
  void untimed() {
    ++frame;
    if (motion == Motion::userScroll) {
      const double at = setup.view->scrollOffset();
      if (at <= 0 || at >= setup.view->contentHeight() - 620) direction = -direction;
    } else if (motion == Motion::following && frame % 120 == 0) {
      setup.lyrics.at(++current % 190);
    }
  }
  void timed() {
    if (motion == Motion::userScroll) setup.view->scrollBy(direction);
    ui::FrameClock::shared().step(1.0 / 60);
    setup.view->tick();
  }
};

void columnFrames(benchmark::State& state, Motion motion, bool finish) {
  test::GlOffscreen gl;
  if (!gl.ok()) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  ui::FrameClock::shared().setManual(true);
  ui::SceneRenderer scene;
  ColumnSetup setup(scene);
  ColumnRun run(setup, motion);
  bench::renderFrames(state, gl, setup.scene, finish, [&] { run.untimed(); }, [&] { run.timed(); });
  ui::FrameClock::shared().setManual(false);
}

// The same through a scene window and its render thread, against the window's floor.
void columnWindowFrames(benchmark::State& state, Motion motion) {
  ui::FrameClock::shared().setManual(true);
  bench::BenchWindow window;
  ColumnSetup setup(window.renderer());
  ColumnRun run(setup, motion);
  bench::windowFrames(state, window, [&] { run.untimed(); }, [&] { run.timed(); });
  ui::FrameClock::shared().setManual(false);
}

void BM_LyricsFillOnly_GuiCpu(benchmark::State& s) { columnFrames(s, Motion::fillOnly, false); }
void BM_LyricsFillOnly_WithFinish(benchmark::State& s) { columnFrames(s, Motion::fillOnly, true); }
void BM_LyricsFollowing_GuiCpu(benchmark::State& s) { columnFrames(s, Motion::following, false); }
void BM_LyricsFollowing_WithFinish(benchmark::State& s) { columnFrames(s, Motion::following, true); }
void BM_LyricsUserScroll_GuiCpu(benchmark::State& s) { columnFrames(s, Motion::userScroll, false); }
void BM_LyricsUserScroll_WithFinish(benchmark::State& s) { columnFrames(s, Motion::userScroll, true); }
void BM_LyricsFollowingWindow(benchmark::State& s) { columnWindowFrames(s, Motion::following); }
void BM_LyricsUserScrollWindow(benchmark::State& s) { columnWindowFrames(s, Motion::userScroll); }
BENCHMARK(BM_LyricsFollowingWindow)->Unit(benchmark::kMillisecond)->Iterations(600)->UseRealTime();
BENCHMARK(BM_LyricsUserScrollWindow)->Unit(benchmark::kMillisecond)->Iterations(600)->UseRealTime();
BENCHMARK(BM_LyricsFillOnly_GuiCpu)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_LyricsFillOnly_WithFinish)->Unit(benchmark::kMillisecond)->Iterations(600)->UseRealTime();
BENCHMARK(BM_LyricsFollowing_GuiCpu)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_LyricsFollowing_WithFinish)->Unit(benchmark::kMillisecond)->Iterations(600)->UseRealTime();
BENCHMARK(BM_LyricsUserScroll_GuiCpu)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_LyricsUserScroll_WithFinish)->Unit(benchmark::kMillisecond)->Iterations(600)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qo::bench::runSceneBenchmarks(argc, argv); }
