// How much of a player's audio the tap misses when the player opens a new stream or
// its stream moves to another sink, on a private PulseAudio server. The server plays
// on while the tap follows, so the missed audio is the tap's reaction time; it is
// reported as the time of each iteration (target: well under 100 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <vector>

#include "platform/linux/pulsetap.h"
#include "support/pulseserver.h"

namespace {

const QStringList kSpotify = {QStringLiteral("application.process.binary=spotify"),
                              QStringLiteral("application.name=Spotify")};

bool ready(benchmark::State& state, const qo::test::PrivatePulseServer& server) {
  if (!server.ok()) state.SkipWithError(("no private PulseAudio server: " + server.reason().toStdString()).c_str());
  else if (QStandardPaths::findExecutable(QStringLiteral("pacat")).isEmpty()) state.SkipWithError("no pacat");
  else return true;
  return false;
}

// Audio lost at the start of each new stream of the player.
void BM_TapMissesOfANewStream(benchmark::State& state) {
  qo::test::PrivatePulseServer server;
  if (!ready(state, server)) return;
  qo::PulseTap tap(server.address());
  qo::test::RampRecorder received(48000 / 2);
  auto capture = tap.open(QStringLiteral("com.spotify.client"), {}, received.sink());
  for (auto _ : state) {
    QProcess* player = server.playSamples(qo::test::ramp(received.length()), kSpotify);
    if (!player || !player->waitForFinished(10000)) return state.SkipWithError("the player did not play");
    QThread::msleep(100);
    const std::vector<long> frames = received.take();
    const long first = frames.empty() ? received.length() : *std::min_element(frames.begin(), frames.end());
    state.SetIterationTime(static_cast<double>(first) / 48000.0);
  }
}
BENCHMARK(BM_TapMissesOfANewStream)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// Audio lost each time the player's stream moves to the other sink.
void BM_TapMissesOfAMovedStream(benchmark::State& state) {
  qo::test::PrivatePulseServer server;
  if (!ready(state, server)) return;
  qo::PulseTap tap(server.address());
  qo::test::RampRecorder received(48000 * 20);
  auto capture = tap.open(QStringLiteral("com.spotify.client"), {}, received.sink());
  QProcess* player = server.playSamples(qo::test::ramp(received.length()), kSpotify);
  if (!player) return state.SkipWithError("the player did not start");
  QThread::msleep(500);
  const std::vector<std::uint32_t> streams = tap.findStreams(QStringLiteral("com.spotify.client"));
  if (streams.size() != 1) return state.SkipWithError("no stream of the player");
  bool other = false;
  for (auto _ : state) {
    received.take();
    QThread::msleep(200);
    other = !other;
    server.pactl({QStringLiteral("move-sink-input"), QString::number(streams.front()),
                  other ? QStringLiteral("qo_other") : QStringLiteral("qo_test")});
    QThread::msleep(300);
    std::vector<long> frames = received.take();
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    const long span = frames.empty() ? 0 : frames.back() - frames.front() + 1;
    state.SetIterationTime(static_cast<double>(span - static_cast<long>(frames.size())) / 48000.0);
  }
}
BENCHMARK(BM_TapMissesOfAMovedStream)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
