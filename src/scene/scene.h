#pragma once

#include "scene/sceneenv.h"
#include "state/appstate.h"

namespace qo {

namespace ui {
class SceneItem;
}
class RootView;

// Fills the two layers of a scene window with what every scene window gets: the ambient
// background of the presentation, and above it the scene of that role. Answers the
// scene's root view.
RootView* buildScene(ui::SceneItem& backgroundLayer, ui::SceneItem& sceneLayer, Presentation role,
                     const SceneEnv& env);

}  // namespace qo
