/*
 * Tests two parts of the Linux audio tap. streamBelongsTo decides whether a stream's identity
 * belongs to a target app, with a player bus name as its third argument. StreamMix sums the stereo
 * frames of several streams into one sink while letting a stalled stream fall behind. The matching
 * tests are table-driven. The mix tests push blocks of frames through a Collect sink and check how
 * many samples come out and what they hold.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/pulsetap.h"
#include "platform/linux/streammix.h"

namespace qo {
namespace {

TEST(BeatTapMatch, FindsTheMusicAppsStreams) {
  // Each case pairs a target with a stream identity, and on failure the identity is printed as app
  // id, binary and name.
  struct Case {
    const char* target;
    StreamIdentity id;
    bool match;
  };
  const QString none;
  const std::vector<Case> cases = {
      {"com.spotify.client", {none, "spotify", none}, true},
      {"com.spotify.client", {none, none, "Spotify"}, true},
      {"com.spotify.client", {"com.spotify.Client", "app", none}, true},  // the Flatpak
      {"com.spotify.client", {none, "spotify-launcher", "spotify"}, false},
      {"com.spotify.client", {none, "vlc", "VLC media player"}, false},
      {"com.spotify.client", {none, none, none}, false},
      {"com.apple.Music", {"com.apple.Music", none, none}, true},
      {"com.apple.Music", {"com.apple.Music.helper", none, none}, true},
      {"com.apple.Music", {"com.apple.MusicX", none, none}, false},
      {"com.apple.Music", {"com.apple", none, none}, false},
      {"com.apple.Music", {none, "spotify", "Spotify"}, false},
      {"", {none, "spotify", none}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(streamBelongsTo(QString::fromLatin1(c.target), c.id, QString()), c.match)
        << c.target << " " << c.id.appId.toStdString() << "/" << c.id.binary.toStdString() << "/"
        << c.id.name.toStdString();
}

// With com.apple.Music as the target, the bus name picks the player: rhythmbox matches, and so
// does vlc behind an instance suffix. An empty bus matches nothing, and the bus does not carry
// over to the Spotify target.
TEST(BeatTapMatch, MusicIsThePlayerNamedAtBuildTime) {
  const QString bus = QStringLiteral("org.mpris.MediaPlayer2.rhythmbox");
  const QString music = QStringLiteral("com.apple.Music");
  const QString none;
  EXPECT_TRUE(streamBelongsTo(music, {none, QStringLiteral("rhythmbox"), none}, bus));
  EXPECT_TRUE(streamBelongsTo(music, {none, none, QStringLiteral("Rhythmbox")}, bus));
  EXPECT_TRUE(streamBelongsTo(music, {none, QStringLiteral("vlc"), none},
                              QStringLiteral("org.mpris.MediaPlayer2.vlc.instance42")));
  EXPECT_FALSE(streamBelongsTo(music, {none, QStringLiteral("spotify"), none}, bus));
  EXPECT_FALSE(streamBelongsTo(music, {none, QStringLiteral("rhythmbox"), none}, QString()));
  EXPECT_FALSE(streamBelongsTo(QStringLiteral("com.spotify.client"), {none, QStringLiteral("rhythmbox"), none}, bus));
}

// Appends every interleaved sample it receives to a vector the test owns, and checks that each
// delivery is stereo.
struct Collect {
  std::vector<float>* out;
  void operator()(const float* d, std::size_t n, int ch) const {
    EXPECT_EQ(ch, 2);
    out->insert(out->end(), d, d + n);
  }
};

// Gives n stereo frames, so 2n floats, all set to v.
std::vector<float> frames(int n, float v) { return std::vector<float>(static_cast<std::size_t>(n) * 2, v); }

TEST(BeatTapMix, OneStreamPassesStraightThrough) {
  std::vector<float> out;
  StreamMix<Collect> mix(64, 16, Collect{&out});
  mix.open(0);
  // Ten blocks of 13 frames make 130 frames in all, more than the 64 passed first, so the mix's
  // storage wraps during this loop.
  for (int i = 0; i < 10; ++i) {
    auto f = frames(13, float(i));
    mix.add(0, f.data(), 13);
    EXPECT_EQ(out.size(), std::size_t(13 * 2 * (i + 1)));  // no delay, also across the wrap
  }
  EXPECT_EQ(out[0], 0.f);
  EXPECT_EQ(out.back(), 9.f);
}

TEST(BeatTapMix, TwoStreamsAreSummedAndAStalledOneHoldsNobodyBack) {
  std::vector<float> out;
  StreamMix<Collect> mix(256, 32, Collect{&out});
  mix.open(0);
  mix.open(1);
  auto a = frames(20, 1.f);
  auto b = frames(20, 2.f);
  mix.add(0, a.data(), 20);
  EXPECT_TRUE(out.empty());  // waits for the other stream
  mix.add(1, b.data(), 20);
  ASSERT_EQ(out.size(), 40u);
  for (float v : out) EXPECT_EQ(v, 3.f);

  // Stream 1 stalls (a paused player): stream 0 goes on alone once it leads by the
  // lag limit.
  out.clear();
  for (int i = 0; i < 5; ++i) mix.add(0, a.data(), 20);
  // Five blocks of 20 put stream 0 100 frames ahead. With a lag limit of 32, at least 68 frames
  // (136 samples) must come out, each 1 because stream 1 adds nothing.
  EXPECT_GE(out.size(), std::size_t(2 * (100 - 32)));
  for (float v : out) EXPECT_EQ(v, 1.f);
  // Its late frames join from where the mix stands.
  const std::size_t before = out.size();
  mix.add(1, b.data(), 20);
  mix.add(0, a.data(), 20);
  EXPECT_GT(out.size(), before);
  // Closing a stream releases what waited for it.
  mix.close(1);
  mix.add(0, a.data(), 20);
  // The total since the clear is 100 frames from the stall, 20 from the catch-up and 20 from this
  // add, so 140 frames once stream 1 no longer holds anything back.
  EXPECT_EQ(out.size(), std::size_t(2 * (100 + 40)));
}

}  // namespace
}  // namespace qo
