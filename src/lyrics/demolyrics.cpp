/*
 * Copies the current demo song's timed lines, selecting the song by the current demo song index.
 */
#include "lyrics/demolyrics.h"

#include "nowplaying/demo.h"

namespace qo {

QVector<TimedEntry> demoLyricPairs() {
  const DemoSong& song = demoSongs()[static_cast<std::size_t>(currentDemoSong())];
  return QVector<TimedEntry>(song.lines.begin(), song.lines.end());
}

}  // namespace qo
