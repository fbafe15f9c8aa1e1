#include "visuals/scene.h"

#include "ui/scenerenderer.h"
#include "visuals/rootview.h"

namespace qo {

namespace {
// Stands in for the ambient background until it lands: a dark wash that keeps the
// scene readable on a desktop without a compositor.
class BackgroundStandIn final : public ui::SceneItem {
 public:
  void paint(ui::GlPainter& p) override { p.fillRoundedRect(bounds(), 0, QColor(12, 12, 18)); }
};
}  // namespace

RootView* buildScene(ui::SceneItem& backgroundLayer, ui::SceneItem& sceneLayer, Presentation role,
                     const SceneEnv& env) {
  backgroundLayer.add<BackgroundStandIn>()->name = QStringLiteral("backgroundView");
  // The root view follows the renderer's size itself.
  return sceneLayer.add<RootView>(env, role);
}

}  // namespace qo
