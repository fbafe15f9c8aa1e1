#pragma once

#include "core/appstate.h"
#include "visuals/sceneenv.h"

namespace qo {

namespace ui {
class SceneRenderer;
}
class RootView;

// Fills a scene window's renderer with the content every scene window gets: the
// ambient background of the presentation under the scene of that role. Answers the
// scene's root view.
RootView* buildScene(ui::SceneRenderer& renderer, Presentation role, const SceneEnv& env);

}  // namespace qo
