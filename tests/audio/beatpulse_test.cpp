#include <gtest/gtest.h>

#include <signal.h>

#include <QFile>
#include <QProcess>

#include <atomic>
#include <cmath>
#include <memory>

#include "audio/autoreadout.h"
#include "audio/beatmeter.h"
#include "platform/defaults.h"
#include "platform/linux/pulsetap.h"
#include "support/eventloop.h"
#include "support/pulseserver.h"

namespace qo {
namespace {

using test::waitUntil;

const QStringList kSpotify = {QStringLiteral("application.process.binary=spotify"),
                              QStringLiteral("application.name=Spotify")};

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

  ASSERT_NE(server.play(3000.0, 0.5, 4.0, {QStringLiteral("application.process.binary=vlc")}), nullptr);
  QProcess* player = server.play(100.0, 0.5, 4.0, kSpotify);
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
  BeatMeter::Deps deps;
  deps.tap = tap;
  deps.defaults = defaults;
  deps.readout = &readout;
  BeatMeter meter(std::move(deps));
  meter.acquire(QStringLiteral("bars"));
  ASSERT_TRUE(waitUntil([&] { return meter.analysis().analyses() > 60; })) << "no audio reached the analysis";
  EXPECT_TRUE(waitUntil([&] { return defaults->boolValue(QStringLiteral("audioTapGranted")); }));
  EXPECT_EQ(meter.sampleRate(), 48000.f);

  // 100 Hz is bin 2: bar 1 and the bass band.
  EXPECT_GT(meter.bandValue(1), 0.6f);
  for (int i = 12; i < BeatAnalysis::kBars; ++i) EXPECT_LT(meter.bandValue(i), 0.3f) << i;
  EXPECT_GT(meter.analysis().slowAmp(0), 10 * meter.analysis().slowAmp(1));
  EXPECT_GT(meter.analysis().slowAmp(0), 10 * meter.analysis().slowAmp(2));
  // Delivered in small pieces, not in the server's default two-second lumps.
  const long before = meter.analysis().analyses();
  test::spin(200);
  EXPECT_GT(meter.analysis().analyses() - before, 8);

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
  player->waitForFinished(2000);
  test::spin(300);
  const double quietSince = meter.analysis().lastSound.load();
  ASSERT_NE(server.play(100.0, 0.5, 3.0, kSpotify), nullptr);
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
  ASSERT_TRUE(child.waitForStarted(5000));
  ASSERT_TRUE(waitUntil([&] { return child.canReadLine(); }));
  const QByteArray line = child.readLine().trimmed();
  if (line.startsWith("skip ")) GTEST_SKIP() << line.mid(5).toStdString();
  ASSERT_TRUE(line.startsWith("server ")) << line.toStdString();
  const auto server = static_cast<pid_t>(line.mid(7).toLongLong());
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(server, 0), 0);

  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  ASSERT_TRUE(child.waitForFinished(5000));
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
