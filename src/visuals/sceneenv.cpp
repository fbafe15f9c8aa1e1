/*
 * Gathers the shared app state, player, lyrics model and beat meter with the current platform's
 * defaults and the demo flag into one value for scene building.
 */
#include "visuals/sceneenv.h"

#include "core/appinfo.h"
#include "core/appstate.h"
#include "core/player.h"
#include "lyrics/lyricsmodel.h"
#include "platform/platform.h"
#include "visuals/beatmeter.h"

namespace qo {

SceneEnv SceneEnv::shared() {
  SceneEnv env;
  env.state = &AppState::shared();
  env.player = &Player::shared();
  env.lyrics = &LyricsModel::shared();
  env.meter = &BeatMeter::shared();
  env.defaults = Platform::current().defaults.get();
  env.demo = demoMode();
  return env;
}

}  // namespace qo
