// Cost of the beat analysis per block, its allocations in steady state, and the CPU
// share of tap plus analysis while a tone plays through a private PulseAudio server.

#include "audio/beatanalysis.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <new>
#include <thread>
#include <vector>

#include "../tests/support/pulseserver.h"
#include "allocations.h"
#include "platform/linux/pulsetap.h"


namespace {

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A music-like stereo signal: a kick every half second over a chord and noise.
std::vector<float> music(int frames) {
  std::vector<float> v(static_cast<std::size_t>(frames) * 2);
  unsigned noise = 12345;
  for (int i = 0; i < frames; ++i) {
    const double t = i / 48000.0;
    const double tk = std::fmod(t, 0.5);
    noise = noise * 1664525u + 1013904223u;
    const double n = (noise >> 8) * (1.0 / 16777216.0) * 2 - 1;
    const double s = 0.8 * std::sin(2 * M_PI * 55 * tk) * std::exp(-8 * tk) + 0.1 * std::sin(2 * M_PI * 440 * t) +
                     0.08 * std::sin(2 * M_PI * 660 * t) + 0.02 * n;
    v[2 * static_cast<std::size_t>(i)] = static_cast<float>(s);
    v[2 * static_cast<std::size_t>(i) + 1] = static_cast<float>(s * 0.9);
  }
  return v;
}

// One 512-frame stereo block through the analysis (one FFT frame per block).
void BM_AnalyseStereoBlock512(benchmark::State& state) {
  qo::BeatAnalysis a;
  const int blocks = 400;
  const auto signal = music(512 * blocks);
  for (int b = 0; b < 50; ++b) a.process(signal.data() + b * 1024, 1024, 2);  // warm up
  long block = 0;
  const long allocsBefore = qo::bench::allocations();
  for (auto _ : state) {
    a.process(signal.data() + (block % blocks) * 1024, 1024, 2);
    ++block;
  }
  const long allocs = qo::bench::allocations() - allocsBefore;
  state.counters["allocs_per_block"] = double(allocs) / double(block);
  benchmark::DoNotOptimize(a.bandValue(0));
}
BENCHMARK(BM_AnalyseStereoBlock512)->Unit(benchmark::kMicrosecond);

// The tap and the analysis while a tone plays: CPU seconds of this process per second
// of audio. The server and the player run in processes of their own.
void BM_TapCpuShareWhileAToneplays(benchmark::State& state) {
  qo::test::PrivatePulseServer server;
  if (!server.ok()) {
    state.SkipWithError(("no private PulseAudio server: " + server.reason().toStdString()).c_str());
    return;
  }
  if (!server.play(100.0, 0.5, 12.0, {QStringLiteral("application.process.binary=spotify")})) {
    state.SkipWithError("pacat did not start");
    return;
  }
  qo::PulseTap tap(server.address());
  std::vector<std::uint32_t> streams;
  for (int i = 0; i < 50 && streams.empty(); ++i) {
    streams = tap.findStreams(QStringLiteral("com.spotify.client"));
    if (streams.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (streams.empty()) {
    state.SkipWithError("the player's stream did not appear");
    return;
  }
  qo::BeatAnalysis analysis;
  std::atomic<long> frames{0};
  for (auto _ : state) {
    auto r = tap.open(QStringLiteral("com.spotify.client"), streams, [&](const float* d, std::size_t n, int ch) {
      frames += static_cast<long>(n) / ch;
      analysis.process(d, n, ch);
    });
    if (!r.capture) {
      state.SkipWithError("the capture did not open");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the sink takes about a second to drop its latency
    const long analysesBefore = analysis.analyses();
    const long framesBefore = frames.load();
    const double cpu0 = cpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpu = cpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    state.counters["cpu_share_%"] = 100.0 * cpu / wall;
    state.counters["analyses_per_s"] = double(analysis.analyses() - analysesBefore) / wall;
    state.counters["frames_per_s"] = double(frames.load() - framesBefore) / wall;
  }
}
BENCHMARK(BM_TapCpuShareWhileAToneplays)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
