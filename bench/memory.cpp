// Memory of the whole application in demo mode against its floor, an empty OpenGL window
// of Qt on the same renderer (Mesa's llvmpipe here), each on an X server of its own at
// 1440 × 900 for the same time: peak resident memory, threads, and where the resident
// memory lies at the end (code pages of LLVM, other mapped files, the heap, anonymous
// maps, shared images), from /proc.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <map>
#include <sys/prctl.h>

#include "procstatus.h"
#include "support/xvfb.h"

namespace {

constexpr int kRunSeconds = 25;

// Resident megabytes by kind of mapping.
std::map<std::string, double> residentByKind(qint64 pid) {
  std::map<std::string, double> kinds;
  QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return kinds;
  std::string kind;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() >= 5 && parts[0].contains('-') && !line.endsWith(':')) {
      const QByteArray name = parts.size() > 5 ? parts[5] : QByteArray();
      if (name.isEmpty() || name.startsWith("[stack"))
        kind = "anon_MB";
      else if (name == "[heap]")
        kind = "heap_MB";
      else if (name.contains("libLLVM"))
        kind = "llvm_code_MB";
      else if (name.startsWith("/SYSV") || name.startsWith("/memfd") || name.startsWith("/dev/shm"))
        kind = "shared_images_MB";
      else if (name.startsWith('/'))
        kind = "other_files_MB";
      else
        kind = "other_MB";
    } else if (line.startsWith("Rss:")) {
      kinds[kind] += parts.value(1).toDouble() / 1024.0;
    }
  }
  return kinds;
}

struct Run {
  double peakMB = -1;
  double threads = -1;  // the most seen at once
  std::map<std::string, double> kinds;
};

Run measure(const QString& program, const QStringList& args, const QString& display) {
  Run run;
  QTemporaryDir home;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // A home of its own, so the run starts from the defaults with empty caches.
  for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
    env.insert(QString::fromLatin1(v), home.path());
  p.setProcessEnvironment(env);
  p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  if (!p.waitForStarted(30000)) return run;
  const qint64 pid = p.processId();
  for (QDeadlineTimer end(kRunSeconds * 1000); !end.hasExpired() && p.state() == QProcess::Running;) {
    run.threads = std::max(run.threads, qo::bench::statusField(pid, "Threads"));
    p.waitForFinished(1000);  // paces the samples; returns at once should it end
  }
  if (p.state() == QProcess::Running) {
    run.peakMB = qo::bench::statusField(pid, "VmHWM") / 1024.0;
    run.kinds = residentByKind(pid);
  }
  p.kill();
  p.waitForFinished(30000);
  return run;
}

void report(benchmark::State& state, const std::string& prefix, const Run& r) {
  state.counters[prefix + "peak_rss_MB"] = r.peakMB;
  state.counters[prefix + "threads"] = r.threads;
  for (const auto& [kind, mb] : r.kinds) state.counters[prefix + kind] = mb;
}

void BM_DemoAppPeakMemoryAgainstEmptyGlWindow(benchmark::State& state) {
  for (auto _ : state) {
    Run app, empty;
    {
      qo::test::Xvfb x;
      if (!x.ok()) return state.SkipWithError("no X server");
      empty = measure(QStringLiteral(QO_EMPTY_WINDOW_PATH), {}, x.display());
    }
    {
      qo::test::Xvfb x;
      if (!x.ok()) return state.SkipWithError("no X server");
      app = measure(QStringLiteral(QO_APP_PATH), {QStringLiteral("--demo")}, x.display());
    }
    if (app.peakMB <= 0 || empty.peakMB <= 0) return state.SkipWithError("a program did not run its time");
    report(state, "app_", app);
    report(state, "empty_", empty);
    state.counters["ratio"] = app.peakMB / empty.peakMB;
  }
}
BENCHMARK(BM_DemoAppPeakMemoryAgainstEmptyGlWindow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  QCoreApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
