// The lock-role frame of the scene's pieces at 1440×900: a background stand-in, the
// artwork, the clock, the glass transport card with its scrubber and the glass buttons.
// Reports the CPU time of one frame on the GUI thread (the GL calls and the math, not
// the wait for the renderer) with its allocations, and the whole frame with glFinish
// (on this machine Mesa's software renderer).
#include <QGuiApplication>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

#include "allocations.h"
#include "base/clock.h"
#include "core/appstate.h"
#include "core/player.h"
#include "platform/defaults.h"
#include "support/glharness.h"
#include "support/lockscene.h"
#include "ui/scenerenderer.h"

namespace {

constexpr QSize kSize(1440, 900);

double threadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The scene with its shared objects, drawn a few times so every texture is made.
struct Fixture {
  qo::test::GlOffscreen gl;
  qo::AppState state;
  qo::Defaults defaults{QString()};
  qo::Player player{nullptr, nullptr, qo::SteadyClock::instance(), false};
  qo::ui::SceneRenderer renderer;
  std::unique_ptr<QOpenGLFramebufferObject> fbo;

  Fixture() {
    if (!gl.ok()) return;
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
    gl.makeCurrent();
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
    fbo = std::make_unique<QOpenGLFramebufferObject>(kSize, format);
    for (int i = 0; i < 3; ++i) frame(true);
  }
  void frame(bool finish) {
    renderer.render(fbo->handle(), kSize, 1.0, Qt::black);
    if (finish) gl.context()->extraFunctions()->glFinish();
  }
};

void BM_LockFrameCpu(benchmark::State& state) {
  Fixture f;
  if (!f.gl.ok()) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  double cpu = 0;
  long allocs = 0;
  for (auto _ : state) {
    const long a = qo::bench::allocations();
    const double t = threadCpu();
    f.frame(false);
    cpu += threadCpu() - t;
    allocs += qo::bench::allocations() - a;
    // The renderer catches up outside the measured part, so frames do not pile up.
    state.PauseTiming();
    f.gl.context()->extraFunctions()->glFinish();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["gui_thread_cpu_ms"] = cpu / n * 1000;
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / n;
}
BENCHMARK(BM_LockFrameCpu)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LockFrameWithFinish(benchmark::State& state) {
  Fixture f;
  if (!f.gl.ok()) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  for (auto _ : state) f.frame(true);
}
BENCHMARK(BM_LockFrameWithFinish)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
