/*
 * Holds the fixed demo songs and the current selection. beat and song build table entries,
 * demoSongs builds the table once on its first call, and selectDemoSong updates both the plain
 * index and the locked snapshot. demoSnapshot returns a beat and a change count that always come
 * from the same selection.
 */
#include "nowplaying/demo.h"

#include <atomic>
#include <mutex>

namespace qo {

namespace {

DemoBeat beat(float bpm, float kick, float snare, float hat, int hatsPerBeat, float pad, float bass, float guitar,
              bool fourOnTheFloor, std::initializer_list<float> chord) {
  DemoBeat b{bpm, kick, snare, hat, hatsPerBeat, pad, bass, guitar, fourOnTheFloor, {}, 0};
  for (float f : chord) {
    // Notes beyond maxChordNotes are dropped, and chordSize counts only the ones kept.
    if (b.chordSize == DemoBeat::maxChordNotes) break;
    b.chordNotes[static_cast<std::size_t>(b.chordSize++)] = f;
  }
  return b;
}

DemoSong song(const char* title, const char* genre, const char* first, const char* second, int style, DemoBeat b) {
  // Each song gets exactly two lyric lines, at 0.15 s and 3.0 s.
  return DemoSong{QString::fromUtf8(title),
                  QString::fromUtf8(genre),
                  {{0.15, QString::fromUtf8(first)}, {3.0, QString::fromUtf8(second)}},
                  style,
                  b};
}

// The selection: the beat and the counter change together under the lock; the index
// is read on the main thread only but kept atomic for cheap reads elsewhere.
std::mutex selectionLock;
// Starts on song 0 with no changes counted.
DemoSnapshot selection{demoSongs()[0].beat, 0};
std::atomic<int> currentIndex{0};

}  // namespace

const std::array<DemoSong, demoSongCount>& demoSongs() {
  static const std::array<DemoSong, demoSongCount> songs{
      song("Neon Coastline", "Synthwave", "Chrome lights racing down the coast", "We drive until the night runs out", 0,
           beat(118, 0.9f, 0.4f, 0.12f, 2, 0.07f, 0, 0, false, {196, 246.9f, 293.7f})),
      song("Concrete Garden", "Hip-hop", "Concrete blooming where the bassline hits",
           "Every block's alive when the rhythm sits", 1,
           beat(90, 1.1f, 0.45f, 0.1f, 4, 0.02f, 0.55f, 0, false, {220, 277.2f, 329.6f})),
      song("Static Bloom", "Rock", "Turn it up until the windows shake", "Every chord's a promise we won't break", 2,
           beat(150, 1.0f, 0.6f, 0.18f, 2, 0, 0, 0.22f, false, {220, 277.2f, 329.6f})),
      song("Rain on Tuesday", "Lo-fi", "Rain on the window, tea going cold", "Slow afternoons that never get old", 3,
           beat(76, 0.6f, 0.18f, 0.06f, 2, 0.09f, 0, 0, false, {174.6f, 220, 261.6f, 329.6f})),
      song("Luna de Agosto", "Latin pop", "Bailamos bajo la luna llena", "El ritmo nos lleva hasta el amanecer", 4,
           beat(96, 1.0f, 0.42f, 0.1f, 2, 0.05f, 0.35f, 0, true, {220, 261.6f, 329.6f})),
      song("Golden Hour Heart", "Pop", "Dancing in the gold of the afternoon", "Every heartbeat sings a brighter tune",
           5, beat(124, 0.95f, 0.4f, 0.13f, 2, 0.06f, 0, 0, true, {261.6f, 329.6f, 392})),
  };
  return songs;
}

int currentDemoSong() { return currentIndex.load(std::memory_order_relaxed); }

DemoBeat currentDemoBeat() { return demoSnapshot().beat; }

std::int64_t demoSongChanges() { return demoSnapshot().changes; }

DemoSnapshot demoSnapshot() {
  std::lock_guard<std::mutex> guard(selectionLock);
  return selection;
}

void selectDemoSong(int n) {
  // The C++ remainder keeps the sign of n, so a negative one is shifted up: n = -1 gives -1, then
  // 5, while n = 7 gives 1.
  int i = n % demoSongCount;
  if (i < 0) i += demoSongCount;
  // The index is stored outside the lock; only the beat and the counter are kept consistent with
  // each other.
  currentIndex.store(i, std::memory_order_relaxed);
  std::lock_guard<std::mutex> guard(selectionLock);
  selection.beat = demoSongs()[static_cast<std::size_t>(i)].beat;
  // Counted even when i is already current, so a reader can tell a reselection from no change at
  // all.
  selection.changes += 1;
}

}  // namespace qo
