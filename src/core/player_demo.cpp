#include "core/player.h"

namespace qo {

// Demo mode: the demo songs replace these.
void Player::startDemo() {}
void Player::showDemoSong(int) {}
void Player::demoTick() {}

}  // namespace qo
