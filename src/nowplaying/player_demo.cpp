/*
 * Plays a demo without a real source. startDemo marks playback as running and shows song 0. A
 * timer of about 60 Hz then calls demoTick, which shows the next song once the position reaches
 * demoSongSeconds. Every song change goes through showDemoSong.
 */
#include <QPointer>

#include "nowplaying/demo.h"
#include "nowplaying/demoart.h"
#include "nowplaying/player.h"

namespace qo {

namespace {

// Builds a Track from the song table. For example, index 3 gets the id "demo-3", and the song's
// genre fills the artist field.
Track demoTrack(int index) {
  const DemoSong& song = demoSongs()[static_cast<std::size_t>(index)];
  Track t;
  t.id = QStringLiteral("demo-") + QString::number(index);
  t.name = song.title;
  t.artist = song.genre;
  t.album = QStringLiteral("Quorvane Orbel demo");
  t.duration = demoSongSeconds;
  t.source = Source::music;
  return t;
}

}  // namespace

void Player::startDemo() {
  setIsPlaying(true);
  // Also when the flag was already set: the meter learns it either way.
  if (beatMeter_.setMusicPlaying) beatMeter_.setMusicPlaying(true);
  showDemoSong(0);

  // Assigning a new timer destroys any earlier one, so a repeated call still leaves only one timer
  // running.
  timer = std::make_unique<QTimer>();
  timer->setInterval(16);  // about 1/60 s
  timer->setTimerType(Qt::PreciseTimer);
  QPointer<Player> self(this);
  connect(timer.get(), &QTimer::timeout, this, [self] {
    if (self) self->demoTick();
  });
  timer->start();
}

void Player::showDemoSong(int index) {
  selectDemoSong(index);
  // Reads the index back instead of using the argument, so the song shown is whichever one
  // selectDemoSong settled on.
  const int current = currentDemoSong();
  const DemoSong& song = demoSongs()[static_cast<std::size_t>(current)];

  basePos_ = 0;
  baseTime_ = now();
  setArtwork(DemoArt::image(song.style));
  setTrack(demoTrack(current));
  if (beatMeter_.resetSinceTrack) beatMeter_.resetSinceTrack();
}

void Player::demoTick() {
  if (position() >= demoSongSeconds) showDemoSong(currentDemoSong() + 1);
}

}  // namespace qo
