// The whole application in demo mode, as a user runs it: on an X server of its own at
// 1440 × 900 (Mesa's llvmpipe draws the wallpaper), the CPU seconds it uses in 30 s after
// a 5 s warm-up (every thread), the frames it presents in that time (its swaps, which the
// application counts into QO_FRAME_COUNT_FILE), the CPU per presented frame, and its peak
// resident memory, at full power (argument 0) and with the battery saver on, which runs
// at the reduced power level: at most 30 frames a second there; and covered whole by a
// full-screen window under a window manager, where it should draw nothing at all (the
// damage its window gets, counted from outside, and the CPU it still uses).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

#include "procstatus.h"
#include "support/xclient.h"
#include "support/xvfb.h"

namespace {

// The swaps the application counted so far (-1 before it wrote any).
long presentedFrames(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  bool ok = false;
  const long n = f.readAll().trimmed().toLong(&ok);
  return ok ? n : -1;
}

void BM_DemoApp30s(benchmark::State& state) {
  const bool reduced = state.range(0) != 0;
  const bool covered = state.range(1) != 0;
  qo::test::Xvfb x;
  if (!x.ok()) {
    state.SkipWithError("no X server");
    return;
  }
  for (auto _ : state) {
    QProcess app, wm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A settings home of its own, so the run starts from the defaults.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/tmp/qo-bench-demoapp/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("/tmp/qo-bench-demoapp/cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/tmp/qo-bench-demoapp/data"));
    const QString counts = QStringLiteral("/tmp/qo-bench-demoapp/frames");
    QDir().mkpath(QStringLiteral("/tmp/qo-bench-demoapp/config/quorvane-orbel"));
    {
      QFile settings(QStringLiteral("/tmp/qo-bench-demoapp/config/quorvane-orbel/com.quorvane.orbel.json"));
      if (settings.open(QIODevice::WriteOnly)) settings.write(reduced ? R"({"batterySaver": "on"})" : "{}");
    }
    QFile::remove(counts);
    env.insert(QStringLiteral("QO_FRAME_COUNT_FILE"), counts);
    // Covered: under a window manager (openbox), a full-screen window over the wallpaper.
    std::unique_ptr<qo::test::XClient> xc;
    if (covered) {
      wm.setProcessEnvironment(env);
      wm.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
      wm.setStandardOutputFile(QProcess::nullDevice());
      wm.setStandardErrorFile(QProcess::nullDevice());
      wm.start(QStringLiteral("openbox"), {});
      xc = std::make_unique<qo::test::XClient>(x.display());
      if (!wm.waitForStarted(10000) || !xc->ok() ||
          !xc->waitUntil([&] { return !xc->property32(xc->root(), "_NET_SUPPORTING_WM_CHECK").isEmpty(); }, 30000)) {
        state.SkipWithError("no window manager");
        return;
      }
    }
    app.setProcessEnvironment(env);
    app.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Another build of the application to hold against this one, where QO_BENCH_APP names it.
    app.setProgram(qEnvironmentVariable("QO_BENCH_APP", QStringLiteral(QO_APP_PATH)));
    app.setArguments({QStringLiteral("--demo")});
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start();
    if (!app.waitForStarted(10000)) {
      state.SkipWithError("the application did not start");
      return;
    }
    const qint64 pid = app.processId();
    QThread::sleep(5);
    if (covered) {
      qo::test::XClient::Window wall = 0;
      xc->waitUntil([&] { return (wall = xc->findClient(QStringLiteral("Quorvane Orbel"))) != 0; }, 60000);
      xc->makeWindow(xc->screen(), "_NET_WM_WINDOW_TYPE_NORMAL", qRgb(0, 0, 255), QStringLiteral("cover"),
                     {"_NET_WM_STATE_FULLSCREEN"});
      if (wall) xc->countFrames(wall);
      xc->waitUntil([] { return false; }, 3000);
    }
    // The count file is written once a second: the 30 s run from one write to another.
    const long framesBefore = presentedFrames(counts);
    const int damageBefore = xc ? xc->frames() : 0;
    const double before = qo::bench::cpuSeconds(pid);
    if (xc)
      xc->waitUntil([] { return false; }, 30000);
    else
      QThread::sleep(30);
    const long framesAfter = presentedFrames(counts);
    const double after = qo::bench::cpuSeconds(pid);
    const double frames = static_cast<double>(framesAfter - framesBefore);
    state.counters["cpu_s_per_30s"] = after - before;
    state.counters["cores"] = (after - before) / 30.0;
    state.counters["frames_per_s"] = framesBefore < 0 ? -1 : frames / 30.0;
    if (xc) state.counters["damage_per_30s"] = xc->frames() - damageBefore;
    state.counters["cpu_ms_per_frame"] = frames > 0 ? (after - before) * 1000.0 / frames : -1;
    const double peakKb = qo::bench::statusField(pid, "VmHWM");
    state.counters["peak_rss_MB"] = peakKb < 0 ? -1 : peakKb / 1024.0;
    app.terminate();
    if (!app.waitForFinished(10000)) app.kill();
    wm.kill();
    wm.waitForFinished(10000);
  }
}
BENCHMARK(BM_DemoApp30s)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->ArgNames({"reduced", "covered"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  QCoreApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
