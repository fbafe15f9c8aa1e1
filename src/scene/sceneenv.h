#pragma once

namespace qo {

class AppState;
class BeatMeter;
class Defaults;
class LyricsModel;
class Player;

// What the scene's views read and observe: the process's shared objects, or a test's
// own. Every scene item takes one and keeps the pointers (the objects outlive the scene).
struct SceneEnv {
  AppState* state = nullptr;
  Player* player = nullptr;
  LyricsModel* lyrics = nullptr;
  BeatMeter* meter = nullptr;
  Defaults* defaults = nullptr;
  bool demo = false;  // the "--demo" launch flag

  // The shared instances of the running application.
  static SceneEnv shared();
};

}  // namespace qo
