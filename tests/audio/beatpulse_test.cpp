#include <gtest/gtest.h>

#include <signal.h>

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <sstream>

#include "audio/autoreadout.h"
#include "audio/beatmeter.h"
#include "base/clock.h"
#include "platform/defaults.h"
#include "platform/linux/pulsetap.h"
#include "support/eventloop.h"
#include "support/pulseserver.h"

namespace qo {
namespace {

using test::waitUntil;

const QStringList kSpotify = {QStringLiteral("application.process.binary=spotify"),
                              QStringLiteral("application.name=Spotify")};

// A real tap that notes the largest piece of audio it handed on, in frames.
class MeasuringTap : public AudioTap {
 public:
  explicit MeasuringTap(std::shared_ptr<AudioTap> tap) : tap_(std::move(tap)) {}
  std::vector<std::uint32_t> findStreams(const QString& bundleId) override { return tap_->findStreams(bundleId); }
  AudioTapResult open(const QString& bundleId, const std::vector<std::uint32_t>& streams, AudioSink sink) override {
    return tap_->open(bundleId, streams, [this, sink = std::move(sink)](const float* data, std::size_t n, int ch) {
      const long frames = static_cast<long>(n) / std::max(ch, 1);
      for (long seen = largest.load(); frames > seen && !largest.compare_exchange_weak(seen, frames);) {
      }
      sink(data, n, ch);
    });
  }
  std::atomic<long> largest{0};

 private:
  std::shared_ptr<AudioTap> tap_;
};

std::string levels(BeatMeter& meter) {
  std::ostringstream out;
  out << "bars";
  for (float v : meter.bandValues()) out << ' ' << v;
  out << "; slow amplitudes " << meter.analysis().slowAmp(0) << ' ' << meter.analysis().slowAmp(1) << ' '
      << meter.analysis().slowAmp(2);
  return out.str();
}

// A fake Spotify plays a 100 Hz tone through a private PulseAudio server; the meter
// must hear it in the bass and nowhere else, and follow the player when it reopens
// its stream.
TEST(BeatPulse, HearsTheMusicAppThroughAPrivateServer) {
  test::PrivatePulseServer server;
  if (!server.ok()) GTEST_SKIP() << "no private PulseAudio server: " << server.reason().toStdString();
  if (QStandardPaths::findExecutable(QStringLiteral("pacat")).isEmpty()) GTEST_SKIP() << "pacat is not installed";

  auto tap = std::make_shared<PulseTap>(server.address());
  EXPECT_TRUE(tap->findStreams(QStringLiteral("com.spotify.client")).empty());
  // A stream that vanished between listing and connecting: the capture opens anyway
  // and picks up the app's next stream.
  std::atomic<long> lateFrames{0};
  auto late = tap->open(QStringLiteral("com.spotify.client"), {4242},
                        [&](const float*, std::size_t n, int ch) { lateFrames += static_cast<long>(n) / ch; });
  ASSERT_NE(late.capture, nullptr) << late.status;

  // Tones far longer than the test: a busy machine may take seconds between its steps.
  ASSERT_NE(server.play(3000.0, 0.5, 20.0, {QStringLiteral("application.process.binary=vlc")}), nullptr);
  QProcess* player = server.play(100.0, 0.5, 20.0, kSpotify);
  ASSERT_NE(player, nullptr);
  std::vector<std::uint32_t> found;
  ASSERT_TRUE(waitUntil(
      [&] {
        found = tap->findStreams(QStringLiteral("com.spotify.client"));
        return !found.empty();
      }));
  EXPECT_EQ(found.size(), 1u);  // the other player is not Spotify

  auto defaults = std::make_shared<Defaults>(QString());
  OrbelAutoReadout readout;
  auto measuring = std::make_shared<MeasuringTap>(tap);
  BeatMeter::Deps deps;
  deps.tap = measuring;
  deps.defaults = defaults;
  deps.readout = &readout;
  BeatMeter meter(std::move(deps));
  meter.acquire(QStringLiteral("bars"));
  ASSERT_TRUE(waitUntil([&] { return meter.analysis().analyses() > 60; })) << "no audio reached the analysis";
  EXPECT_TRUE(waitUntil([&] { return defaults->boolValue(QStringLiteral("audioTapGranted")); }));
  EXPECT_EQ(meter.sampleRate(), 48000.f);

  // 100 Hz is bin 2: bar 1 and the bass band. The levels follow every analysis, and a
  // player starved on a busy machine leaves gaps in its stream that pull them down for a
  // moment: wait for a moment that shows the tone, as a steady stream does at once.
  const auto hearsTheBassAlone = [&] {
    if (!(meter.bandValue(1) > 0.6f)) return false;
    for (int i = 12; i < BeatAnalysis::kBars; ++i)
      if (!(meter.bandValue(i) < 0.3f)) return false;
    const BeatAnalysis& a = meter.analysis();
    return a.slowAmp(0) > 10 * a.slowAmp(1) && a.slowAmp(0) > 10 * a.slowAmp(2);
  };
  EXPECT_TRUE(waitUntil(hearsTheBassAlone)) << levels(meter);
  // Delivered in small pieces (a quarter of a second at most), not in the server's
  // default two-second lumps.
  const long before = meter.analysis().analyses();
  EXPECT_TRUE(waitUntil([&] { return meter.analysis().analyses() - before > 8; }));
  EXPECT_GT(measuring->largest.load(), 0);
  EXPECT_LE(measuring->largest.load(), 48000 / 4);

  EXPECT_TRUE(waitUntil([&] { return lateFrames.load() > 0; }));
  late.capture.reset();

  // The stream moves to another sink: the capture follows it there.
  const double beforeMove = meter.analysis().lastSound.load();
  ASSERT_TRUE(
      server.pactl({QStringLiteral("move-sink-input"), QString::number(found.front()), QStringLiteral("qo_other")}));
  test::spin(300);
  EXPECT_TRUE(waitUntil([&] { return meter.analysis().lastSound.load() > beforeMove + 0.5; }))
      << "the moved stream was not followed";

  // The player closes its stream and opens a new one: the same capture follows it.
  player->kill();
  ASSERT_TRUE(player->waitForFinished(30000));
  ASSERT_TRUE(waitUntil([&] { return uptime() - meter.analysis().lastSound.load() > 0.5; }))
      << "the closed stream is still heard";
  const double quietSince = meter.analysis().lastSound.load();
  ASSERT_NE(server.play(100.0, 0.5, 20.0, kSpotify), nullptr);
  EXPECT_TRUE(waitUntil([&] { return meter.analysis().lastSound.load() > quietSince + 0.2; }))
      << "the reopened stream was not picked up";

  // Once the tap is closed no buffer reaches the analysis, though the music plays on.
  meter.shutdown();
  ASSERT_FALSE(meter.isRunning());
  const long closedAt = meter.analysis().analyses();
  test::spin(150);
  EXPECT_EQ(meter.analysis().analyses(), closedAt);

  // The server dies under a running tap: nothing crashes, the outputs stay finite.
  meter.start();
  ASSERT_TRUE(waitUntil([&] { return meter.isRunning(); }));
  server.stop();
  test::spin(200);
  for (float v : meter.bandValues()) EXPECT_TRUE(std::isfinite(v));
  meter.shutdown();
  EXPECT_FALSE(meter.isRunning());
}

// A test process that dies, even by SIGKILL, takes its sound server with it.
TEST(BeatPulse, TheServerEndsWithItsTestProcess) {
  QProcess child;
  child.start(QO_TEST_CHILD, {QStringLiteral("pulse")});
  ASSERT_TRUE(child.waitForStarted(30000));
  ASSERT_TRUE(waitUntil([&] { return child.canReadLine(); }));
  const QByteArray line = child.readLine().trimmed();
  if (line.startsWith("skip ")) GTEST_SKIP() << line.mid(5).toStdString();
  ASSERT_TRUE(line.startsWith("server ")) << line.toStdString();
  const auto server = static_cast<pid_t>(line.mid(7).toLongLong());
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(server, 0), 0);

  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  ASSERT_TRUE(child.waitForFinished(30000));
  // Gone, or a zombie waiting for whoever adopted it.
  const auto ended = [&] {
    if (::kill(server, 0) != 0) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(server));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
  };
  const bool gone = waitUntil(ended);
  if (!gone) ::kill(server, SIGKILL);
  EXPECT_TRUE(gone) << "the sound server outlived its test process";
}

TEST(BeatPulse, AbsentServerFindsNothing) {
  PulseTap tap("unix:/nonexistent/quorvane-orbel-test");
  EXPECT_TRUE(tap.findStreams(QStringLiteral("com.spotify.client")).empty());
  auto r = tap.open(QStringLiteral("com.spotify.client"), {1}, [](const float*, std::size_t, int) {});
  EXPECT_EQ(r.capture, nullptr);
  EXPECT_EQ(r.failure, AudioTapResult::Failure::tap);
  EXPECT_NE(r.status, 0);
}

}  // namespace
}  // namespace qo
