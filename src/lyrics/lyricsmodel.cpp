#include "lyrics/lyricsmodel.h"

#include "core/player.h"

namespace qo {

LyricsModel::LyricsModel(QObject* parent) : QObject(parent) {}

LyricsModel& LyricsModel::shared() {
  static LyricsModel* m = new LyricsModel();
  return *m;
}

void LyricsModel::attach(Player* player) { player_ = player; }

void LyricsModel::setLive(bool live) { live_ = live; }

}  // namespace qo
