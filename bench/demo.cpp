// Demo mode: drawing a cover, and rendering one block of the synthesised beat.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

#include "allocations.h"
#include "audio/beatanalysis.h"
#include "audio/demosynth.h"
#include "nowplaying/demo.h"
#include "nowplaying/demoart.h"


namespace {

void BM_DemoCover(benchmark::State& state) {
  const int style = static_cast<int>(state.range(0));
  for (auto _ : state) {
    QImage img = qo::DemoArt::image(style);
    benchmark::DoNotOptimize(img.constBits());
  }
}
BENCHMARK(BM_DemoCover)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// One 20 ms block of the demo beat, per song, in steady state.
void BM_DemoSynthBlock(benchmark::State& state) {
  const qo::DemoSnapshot snap{qo::demoSongs()[static_cast<std::size_t>(state.range(0))].beat, 1};
  qo::DemoSynth synth;
  std::array<float, qo::DemoSynth::blockLength> block{};
  synth.render(snap, block.data(), qo::DemoSynth::blockLength);
  const long before = qo::bench::allocations();
  for (auto _ : state) {
    synth.render(snap, block.data(), qo::DemoSynth::blockLength);
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["allocs/block"] =
      benchmark::Counter(double(qo::bench::allocations() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DemoSynthBlock)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// What the demo timer does every 20 ms: take the snapshot, render a block, analyse it.
void BM_DemoBlockRenderAndAnalyse(benchmark::State& state) {
  qo::selectDemoSong(static_cast<int>(state.range(0)));
  qo::DemoSynth synth;
  qo::BeatAnalysis analysis;
  std::array<float, qo::DemoSynth::blockLength> block{};
  for (int i = 0; i < 50; ++i) {  // steady state: past the first analyses
    synth.render(qo::demoSnapshot(), block.data(), qo::DemoSynth::blockLength);
    analysis.process(block.data(), block.size(), 1);
  }
  const long before = qo::bench::allocations();
  for (auto _ : state) {
    synth.render(qo::demoSnapshot(), block.data(), qo::DemoSynth::blockLength);
    analysis.process(block.data(), block.size(), 1);
  }
  state.counters["allocs/block"] =
      benchmark::Counter(double(qo::bench::allocations() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DemoBlockRenderAndAnalyse)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// The snapshot the synthesiser takes once per block.
void BM_DemoSnapshot(benchmark::State& state) {
  const long before = qo::bench::allocations();
  for (auto _ : state) benchmark::DoNotOptimize(qo::demoSnapshot());
  state.counters["allocs/op"] =
      benchmark::Counter(double(qo::bench::allocations() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DemoSnapshot);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
