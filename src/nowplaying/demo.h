#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace qo {

// The synthetic beat of one demo song. Trivially copyable, so a snapshot costs no
// allocation on the beat meter's queue.
struct DemoBeat {
  static constexpr int maxChordNotes = 4;

  float bpm = 120;
  float kick = 0;
  float snare = 0;
  float hat = 0;
  int hatsPerBeat = 1;
  float pad = 0;
  float bass = 0;
  float guitar = 0;
  bool fourOnTheFloor = false;
  std::array<float, maxChordNotes> chordNotes{};
  int chordSize = 0;

  // The pad chord, note frequencies in Hz.
  std::span<const float> chord() const { return {chordNotes.data(), static_cast<std::size_t>(chordSize)}; }
};

struct DemoSong {
  QString title;
  QString genre;  // shown as the artist
  std::vector<std::pair<double, QString>> lines;  // seconds, lyric text
  int style = 0;  // cover style for DemoArt::draw
  DemoBeat beat;
};

inline constexpr int demoSongCount = 6;
inline constexpr double demoSongSeconds = 6.0;

// The six songs of the demo loop, in order.
const std::array<DemoSong, demoSongCount>& demoSongs();

// What the synthesiser reads once per block: the beat and the selection counter,
// always from the same selection.
struct DemoSnapshot {
  DemoBeat beat;
  std::int64_t changes = 0;
};

// Index of the song shown, 0 to 5. Main thread.
int currentDemoSong();
DemoBeat currentDemoBeat();
// Increased by one on every selection, also of the same song.
std::int64_t demoSongChanges();
// The beat and the counter of one selection, taken together. Any thread.
DemoSnapshot demoSnapshot();

// Makes song n modulo 6 current (negative n wraps from the end). Main thread.
void selectDemoSong(int n);

}  // namespace qo
