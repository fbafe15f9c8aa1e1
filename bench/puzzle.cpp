// LRCLIB's proof of work: tries per second against the machine's own SHA-256 rate,
// and the time to solve a realistic puzzle.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "lyrics/puzzlesolver.h"

namespace {

using qo::puzzle::Options;
using qo::puzzle::Target;

// A prefix like LRCLIB's: a few dozen characters.
QByteArray prefixOf(int seed) {
  QByteArray p = "Zq8sK2vLmP0xR7tYwB4nC6dF1gH3jQ5u";
  p += QByteArray::number(seed);
  return p;
}

const Target& impossible() {
  static const Target t = *qo::puzzle::parseTarget(QString(64, u'0'));
  return t;
}

// The reference: SHA-256's compression function over one 64-byte block in a loop, the
// cost of one block of `openssl speed sha256`.
void BM_Sha256OneBlock(benchmark::State& state) {
  unsigned char block[64];
  for (int i = 0; i < 64; ++i) block[i] = static_cast<unsigned char>(i * 37);
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  for (auto _ : state) {
    SHA256_Transform(&ctx, block);
    block[0] = static_cast<unsigned char>(ctx.h[0]);  // keep each block dependent on the last
  }
  benchmark::DoNotOptimize(ctx.h[0]);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("compressions of one 64-byte block");
}
BENCHMARK(BM_Sha256OneBlock);

// The whole digest of a 64-byte message (two compressions with the padding block), as
// `openssl speed -bytes 64 sha256` counts it.
void BM_Sha256Message64(benchmark::State& state) {
  unsigned char msg[64] = {};
  unsigned char out[32];
  for (auto _ : state) {
    SHA256(msg, sizeof msg, out);
    msg[0] = out[0];
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("digests of a 64-byte message");
}
BENCHMARK(BM_Sha256Message64);

// One worker's tries on one core.
void BM_PuzzleTriesOneCore(benchmark::State& state) {
  qo::puzzle::Searcher s(prefixOf(1), impossible());
  constexpr std::uint64_t chunk = 1 << 16;
  std::uint64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.scan(n, n + chunk));
    n += chunk;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * chunk));
  state.SetLabel("tries; compare with BM_Sha256OneBlock");
}
BENCHMARK(BM_PuzzleTriesOneCore);

// The whole search on 1 ... N threads for a fixed time with a target nobody meets.
void BM_PuzzleTriesThreads(benchmark::State& state) {
  Options o;
  o.threads = static_cast<unsigned>(state.range(0));
  o.limitSeconds = 0.5;
  std::uint64_t tried = 0;
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    const auto out = qo::puzzle::solve(prefixOf(2), impossible(), o);
    cpu += double(std::clock() - c0) / CLOCKS_PER_SEC;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    tried += out.tried;
  }
  state.counters["tries_per_s"] = benchmark::Counter(static_cast<double>(tried) / seconds);
  state.counters["tries_per_s_per_thread"] = benchmark::Counter(static_cast<double>(tried) / seconds / o.threads);
  // Per second of processor time: the cost of a try on a busy machine, where the
  // threads do not get whole cores.
  state.counters["tries_per_cpu_s"] = benchmark::Counter(static_cast<double>(tried) / cpu);
}
BENCHMARK(BM_PuzzleTriesThreads)
    ->DenseRange(1, 2)
    ->Arg(4)
    ->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A realistic puzzle ("000000FF" then 56 zeros, about 17 million tries on average) on
// every core: the median over several prefixes.
void BM_SolveRealistic(benchmark::State& state) {
  const Target target = *qo::puzzle::parseTarget("000000FF" + QString(56, u'0'));
  std::vector<double> times;
  int seed = 100;
  for (auto _ : state) {
    for (int i = 0; i < 7; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      const auto out = qo::puzzle::solve(prefixOf(seed++), target);
      times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      benchmark::DoNotOptimize(out.nonce);
    }
  }
  std::sort(times.begin(), times.end());
  state.counters["median_s"] = times[times.size() / 2];
  state.counters["max_s"] = times.back();
}
BENCHMARK(BM_SolveRealistic)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
