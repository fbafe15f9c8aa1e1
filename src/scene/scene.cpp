#include "scene/scene.h"

#include "scene/background.h"
#include "scene/rootview.h"
#include "ui/scenerenderer.h"

namespace qo {

RootView* buildScene(ui::SceneItem& backgroundLayer, ui::SceneItem& sceneLayer, Presentation role,
                     const SceneEnv& env) {
  backgroundLayer.add<BackgroundLayer>(env, role)->name = QStringLiteral("backgroundLayer");
  // The root view follows the renderer's size itself.
  return sceneLayer.add<RootView>(env, role);
}

}  // namespace qo
