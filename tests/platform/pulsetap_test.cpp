#include <gtest/gtest.h>

#include <QStandardPaths>

#include <algorithm>
#include <vector>

#include "platform/linux/pulsetap.h"
#include "support/eventloop.h"
#include "support/pulseserver.h"

namespace qo {
namespace {

using test::waitUntil;

const QStringList kSpotify = {QStringLiteral("application.process.binary=spotify"),
                              QStringLiteral("application.name=Spotify")};
const QString kOurs = QStringLiteral("Quorvane Orbel");

// The player's new stream, and the same stream moved to another sink, are followed
// from the server's events alone. Each time the sink holds the audio back until the
// capture is there, so the check does not hang on how fast this machine is.
TEST(PulseTap, FollowsNewAndMovedStreamsFromTheServersEvents) {
  test::PrivatePulseServer server;
  if (!server.ok()) GTEST_SKIP() << "no private PulseAudio server: " << server.reason().toStdString();
  if (QStandardPaths::findExecutable(QStringLiteral("pacat")).isEmpty()) GTEST_SKIP() << "pacat is not installed";

  const int n = 3 * 48000;
  PulseTap tap(server.address());
  test::RampRecorder received(n);
  AudioTapResult capture = tap.open(QStringLiteral("com.spotify.client"), {}, received.sink());
  ASSERT_NE(capture.capture, nullptr) << capture.status;

  ASSERT_TRUE(server.pactl({QStringLiteral("suspend-sink"), QStringLiteral("qo_test"), QStringLiteral("1")}));
  QProcess* player = server.playSamples(test::ramp(n), kSpotify);
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(waitUntil([&] { return server.recordingsOn(QStringLiteral("qo_test"), kOurs) == 1; }))
      << "the new stream was not followed";
  ASSERT_TRUE(server.pactl({QStringLiteral("suspend-sink"), QStringLiteral("qo_test"), QStringLiteral("0")}));
  ASSERT_TRUE(waitUntil([&] { return received.frames().size() >= 48000; }));

  const std::vector<std::uint32_t> streams = tap.findStreams(QStringLiteral("com.spotify.client"));
  ASSERT_EQ(streams.size(), 1u);
  ASSERT_TRUE(server.pactl({QStringLiteral("suspend-sink"), QStringLiteral("qo_other"), QStringLiteral("1")}));
  ASSERT_TRUE(server.pactl(
      {QStringLiteral("move-sink-input"), QString::number(streams.front()), QStringLiteral("qo_other")}));
  ASSERT_TRUE(waitUntil(
      [&] {
        return server.recordingsOn(QStringLiteral("qo_other"), kOurs) == 1 &&
               server.recordingsOn(QStringLiteral("qo_test"), kOurs) == 0;
      }))
      << "the moved stream was not followed";
  ASSERT_TRUE(server.pactl({QStringLiteral("suspend-sink"), QStringLiteral("qo_other"), QStringLiteral("0")}));
  ASSERT_TRUE(player->waitForFinished(20000));
  ASSERT_TRUE(waitUntil([&] { return !received.frames().empty() && received.frames().back() == n - 1; }));

  // All that may be missing is what the server had under way when it held the audio
  // back or moved the stream: a block or two, far below 100 ms.
  const std::vector<long> frames = received.frames();
  EXPECT_LT(frames.front(), 48000 / 10) << "the start of the new stream was lost";
  std::vector<bool> seen(static_cast<size_t>(n));
  for (long f : frames) {
    ASSERT_TRUE(f >= 0 && f < n) << f;  // a stream recorded twice over would read beyond
    seen[static_cast<size_t>(f)] = true;
  }
  EXPECT_LE(std::count(seen.begin(), seen.end(), false), 48000 / 10);
}

}  // namespace
}  // namespace qo
