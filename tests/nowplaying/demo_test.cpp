#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

#include "nowplaying/demo.h"
#include "nowplaying/demoart.h"

using namespace qo;

namespace {

TEST(DemoSongs, TableHoldsTheSixSongsInOrder) {
  struct Row {
    const char* title;
    const char* genre;
    const char* first;
    const char* second;
  };
  const Row rows[] = {
      {"Neon Coastline", "Synthwave", "Chrome lights racing down the coast", "We drive until the night runs out"},
      {"Concrete Garden", "Hip-hop", "Concrete blooming where the bassline hits",
       "Every block's alive when the rhythm sits"},
      {"Static Bloom", "Rock", "Turn it up until the windows shake", "Every chord's a promise we won't break"},
      {"Rain on Tuesday", "Lo-fi", "Rain on the window, tea going cold", "Slow afternoons that never get old"},
      {"Luna de Agosto", "Latin pop", "Bailamos bajo la luna llena", "El ritmo nos lleva hasta el amanecer"},
      {"Golden Hour Heart", "Pop", "Dancing in the gold of the afternoon", "Every heartbeat sings a brighter tune"},
  };
  const auto& songs = demoSongs();
  ASSERT_EQ(songs.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    const DemoSong& s = songs[static_cast<std::size_t>(i)];
    SCOPED_TRACE(i);
    EXPECT_EQ(s.title, QString::fromUtf8(rows[i].title));
    EXPECT_EQ(s.genre, QString::fromUtf8(rows[i].genre));
    EXPECT_EQ(s.style, i);
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[0].first, 0.15);
    EXPECT_EQ(s.lines[0].second, QString::fromUtf8(rows[i].first));
    EXPECT_EQ(s.lines[1].first, 3.0);
    EXPECT_EQ(s.lines[1].second, QString::fromUtf8(rows[i].second));
  }
}

TEST(DemoSongs, BeatsDescribeEachSong) {
  const auto& songs = demoSongs();
  const DemoBeat& hiphop = songs[1].beat;
  EXPECT_EQ(hiphop.bpm, 90.f);
  EXPECT_EQ(hiphop.kick, 1.1f);
  EXPECT_EQ(hiphop.hatsPerBeat, 4);
  EXPECT_EQ(hiphop.bass, 0.55f);
  EXPECT_FALSE(hiphop.fourOnTheFloor);

  const DemoBeat& lofi = songs[3].beat;
  ASSERT_EQ(lofi.chord().size(), 4u);
  EXPECT_EQ(lofi.chord()[0], 174.6f);
  EXPECT_EQ(lofi.chord()[3], 329.6f);

  const float bpms[] = {118, 90, 150, 76, 96, 124};
  const bool floor[] = {false, false, false, false, true, true};
  const float guitar[] = {0, 0, 0.22f, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const DemoBeat& b = songs[static_cast<std::size_t>(i)].beat;
    EXPECT_EQ(b.bpm, bpms[i]);
    EXPECT_EQ(b.fourOnTheFloor, floor[i]);
    EXPECT_EQ(b.guitar, guitar[i]);
    EXPECT_GE(b.chord().size(), 3u);
  }
  EXPECT_EQ(songs[5].beat.chord()[2], 392.f);
}

TEST(DemoSongs, SelectionWrapsBothWaysAndAlwaysCounts) {
  const struct {
    int n;
    int song;
  } cases[] = {{0, 0}, {5, 5}, {6, 0}, {7, 1}, {-1, 5}, {-6, 0}, {-7, 5}, {13, 1}, {3, 3}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const std::int64_t before = demoSongChanges();
    selectDemoSong(c.n);
    EXPECT_EQ(currentDemoSong(), c.song);
    EXPECT_EQ(demoSongChanges(), before + 1);  // also when the song stays the same
    const DemoSnapshot snap = demoSnapshot();
    EXPECT_EQ(snap.changes, before + 1);
    EXPECT_EQ(snap.beat.bpm, demoSongs()[static_cast<std::size_t>(c.song)].beat.bpm);
    EXPECT_EQ(currentDemoBeat().hatsPerBeat, demoSongs()[static_cast<std::size_t>(c.song)].beat.hatsPerBeat);
  }
  selectDemoSong(0);
}

// Covers: probes in the canvas's own coordinates (origin bottom left, y upwards).
QColor at(const QImage& img, double x, double yUp) {
  const int px = std::clamp(static_cast<int>(x), 0, img.width() - 1);
  const int py = std::clamp(static_cast<int>(DemoArt::canvasSide - yUp), 0, img.height() - 1);
  return img.pixelColor(px, py).toRgb();
}

::testing::AssertionResult near(const QColor& got, int r, int g, int b, int tolerance = 4) {
  if (std::abs(got.red() - r) <= tolerance && std::abs(got.green() - g) <= tolerance &&
      std::abs(got.blue() - b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.red() << ", " << got.green() << ", " << got.blue()
                                       << "), want (" << r << ", " << g << ", " << b << ")";
}

struct Probe {
  double x, y;
  int r, g, b;
};

void expectProbes(int style, std::initializer_list<Probe> probes) {
  const QImage img = DemoArt::image(style);
  ASSERT_EQ(img.size(), QSize(600, 600));
  for (const Probe& p : probes)
    EXPECT_TRUE(near(at(img, p.x, p.y), p.r, p.g, p.b)) << "style " << style << " at (" << p.x << ", " << p.y << ")";
}

TEST(DemoArt, SynthwaveSunsetStandsOnItsFloor) {
  expectProbes(0, {
                      {300, 598, 27, 11, 58},    // sky top: first colour at the top edge
                      {50, 246, 131, 37, 110},   // sky just above the floor
                      {20, 234, 21, 10, 46},     // floor between grid lines
                      {300, 450, 255, 184, 116}, // sun, upper part
                      {300, 330, 255, 137, 128}, // sun, lower part
                      {300, 346, 106, 27, 110},  // a stripe through the sun
                      {160, 500, 54, 16, 75},    // sky outside the sun's circle
                  });
}

TEST(DemoArt, GardenOvalsAndDarkLines) {
  expectProbes(1, {
                      {20, 580, 15, 42, 29},     // background
                      {230, 480, 31, 122, 77},   // big green oval
                      {420, 250, 224, 179, 65},  // gold oval
                      {195, 165, 242, 210, 122}, // pale gold oval near the bottom left
                      {415, 445, 47, 163, 107},  // light green oval over the others
                      {230, 425, 15, 42, 29},    // a slanted line across the green oval
                  });
}

TEST(DemoArt, LightningGradientRunsAtSixtyDegreesDown) {
  expectProbes(2, {
                      {1, 599, 18, 6, 7},      // first colour at the top-left corner
                      {599, 599, 46, 8, 10},   // top-right: a third of the way
                      {1, 1, 66, 9, 12},       // bottom-left: two thirds
                      {599, 1, 94, 11, 15},    // last colour at the bottom-right corner
                      {294, 400, 255, 226, 77}  // inside the bolt
                  });
}

TEST(DemoArt, RainMoonAndSeededStreaks) {
  expectProbes(3, {
                      {300, 598, 30, 58, 82},     // sky top
                      {300, 45, 22, 41, 58},      // ground strip over the rain
                      {375, 450, 244, 235, 208},  // lit part of the moon
                      {470, 470, 51, 76, 95},     // the moon's shadow
                  });
  // The first streak runs from (498, 297) to (488, 263).
  const QImage img = DemoArt::image(3);
  EXPECT_GT(at(img, 493, 280).red(), 140);
  EXPECT_LT(at(img, 493, 600 - 280).red(), 120);
}

TEST(DemoArt, SeaBandsWaveUpThenDown) {
  expectProbes(4, {
                      {300, 598, 14, 59, 92},     // sky top
                      {300, 410, 255, 231, 184},  // sun
                      {300, 225, 36, 166, 160},   // back band
                      {300, 160, 21, 128, 127},   // second band
                      {300, 100, 11, 94, 102},    // third band
                      {300, 20, 7, 63, 74},       // front band
                      {37.5, 78, 7, 63, 74},      // the crest rises first ...
                      {112.5, 78, 11, 94, 102},   // ... then falls below the crest height
                  });
}

TEST(DemoArt, SunburstGradientRunsFromTopLeftToBottomRight) {
  expectProbes(5, {
                      {1, 599, 255, 143, 177},   // first colour at the top-left corner
                      {599, 1, 255, 196, 107},   // last at the bottom-right corner
                      {599, 599, 255, 170, 142}, // the other corners halfway
                      {1, 1, 255, 170, 142},
                      {300, 300, 232, 50, 110},  // heart
                  });
}

TEST(DemoArt, SameStyleDrawsTheSamePictureAndStylesDiffer) {
  for (int style = 0; style < 6; ++style) {
    SCOPED_TRACE(style);
    const QImage a = DemoArt::image(style);
    EXPECT_EQ(a, DemoArt::image(style));
    EXPECT_NE(a, DemoArt::image((style + 1) % 6));
  }
  QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  EXPECT_FALSE(DemoArt::draw(p, 6, QRectF(0, 0, 10, 10)));
  EXPECT_TRUE(DemoArt::draw(p, 0, QRectF(0, 0, 10, 10)));
}

}  // namespace
