/*
 * Gathers the running application's shared singletons and the demo flag into one environment that
 * scene items take.
 */
#include "scene/sceneenv.h"

#include "audio/beatmeter.h"
#include "lyrics/lyricsmodel.h"
#include "nowplaying/player.h"
#include "platform/platform.h"
#include "state/appinfo.h"
#include "state/appstate.h"

namespace qo {

SceneEnv SceneEnv::shared() {
  SceneEnv env;
  env.state = &AppState::shared();
  env.player = &Player::shared();
  env.lyrics = &LyricsModel::shared();
  env.meter = &BeatMeter::shared();
  // The platform keeps ownership of its defaults; the environment holds only the raw pointer.
  env.defaults = Platform::current().defaults.get();
  env.demo = demoMode();
  return env;
}

}  // namespace qo
