// The lock-role frame of the scene's pieces at 1440×900: a background stand-in, the
// artwork, the clock, the glass transport card with its scrubber and the glass buttons.
// Reports the CPU time of one frame on the GUI thread (the GL calls and the math, not
// the wait for the renderer) with its allocations, and the whole frame with glFinish
// (on this machine Mesa's software renderer); and the same through a scene window and its
// render thread against the window's floor. QO_NOGLASS=1 draws the solid panels.
#include "base/clock.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "state/appstate.h"
#include "sceneframes.h"
#include "windowframes.h"
#include "support/lockscene.h"

namespace {

constexpr QSize kSize(1440, 900);

// The scene with its shared objects: a track with its cover, full screen.
struct Fixture {
  qo::AppState state;
  qo::Defaults defaults{QString()};
  qo::Player player{nullptr, nullptr, qo::SteadyClock::instance(), false};
  qo::ui::SceneRenderer& renderer;

  explicit Fixture(qo::ui::SceneRenderer& r) : renderer(r) {
    qo::Track t;
    t.id = QStringLiteral("t1");
    t.name = QStringLiteral("Midnight Architecture");
    t.artist = QStringLiteral("The Lantern Choir");
    t.duration = 245;
    t.artworkURL = QUrl(QStringLiteral("https://covers.example/t1.jpg"));
    player.setTrack(t);
    player.setArtwork(qo::test::LockScene::coverImage());
    state.setExpanded(true);
    if (qEnvironmentVariableIsSet("QO_NOGLASS")) defaults.set(QStringLiteral("glassEffect"), false);
    qo::SceneEnv env;
    env.state = &state;
    env.player = &player;
    env.defaults = &defaults;
    renderer.setSize(QSizeF(kSize));
    auto* background = renderer.root().add<qo::ui::SceneItem>();
    auto* scene = renderer.root().add<qo::ui::SceneItem>();
    qo::test::LockScene::build(*background, *scene, env, kSize);
  }
  // The items go before the objects they read.
  ~Fixture() { renderer.clear(); }
};

void lockFrames(benchmark::State& state, bool finish) {
  qo::test::GlOffscreen gl;
  if (!gl.ok()) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  qo::ui::SceneRenderer renderer;
  Fixture f(renderer);
  qo::bench::renderFrames(state, gl, f.renderer, finish, [] {}, [] {});
}

// The same scene through a scene window and its render thread, against the window's floor.
void BM_LockWindow(benchmark::State& state) {
  qo::bench::BenchWindow window;
  Fixture f(window.renderer());
  qo::bench::windowFrames(state, window, [] {}, [] {});
}
BENCHMARK(BM_LockWindow)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

void BM_LockFrame_GuiCpu(benchmark::State& state) { lockFrames(state, false); }
void BM_LockFrame_WithFinish(benchmark::State& state) { lockFrames(state, true); }
BENCHMARK(BM_LockFrame_GuiCpu)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LockFrame_WithFinish)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) { return qo::bench::runSceneBenchmarks(argc, argv); }
