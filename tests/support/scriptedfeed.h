/*
 * A PlaybackFeed whose track, play state and position a test sets directly, plus a helper that
 * builds a Track with placeholder metadata.
 */
#pragma once

#include "lyrics/lyricsmodel.h"

namespace qo::test {

// A player whose state the test sets by hand.
class ScriptedFeed final : public PlaybackFeed {
 public:
  std::optional<Track> track() const override { return track_; }
  bool isPlaying() const override { return playing; }
  double position() const override { return pos; }

  void setTrack(std::optional<Track> t) {
    // Listeners hear willChange while the old track is still current, and trackChanged once the
    // new one is.
    emit willChange();
    track_ = std::move(t);
    emit trackChanged();
  }

  bool playing = true;
  double pos = 0;

 private:
  std::optional<Track> track_;
};

inline Track song(const QString& id, double duration = 200) {
  Track t;
  t.id = id;
  t.name = "Song " + id;
  t.artist = "Artist";
  t.album = "Album";
  t.duration = duration;
  return t;
}

}  // namespace qo::test
