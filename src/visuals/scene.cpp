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

 protected:
  void attached() override {
    ui::SceneRenderer* r = renderer();
    setFrame(QRectF(QPointF(0, 0), r->size()), ui::Animation::none());
    QObject::connect(r, &ui::SceneRenderer::sizeChanged, &context_,
                     [this](QSizeF s) { setFrame(QRectF(QPointF(0, 0), s), ui::Animation::none()); });
  }

 private:
  QObject context_;
};
}  // namespace

RootView* buildScene(ui::SceneRenderer& renderer, Presentation role, const SceneEnv& env) {
  auto* background = renderer.root().add<BackgroundStandIn>();
  background->name = QStringLiteral("background");
  // The root view follows the renderer's size itself.
  return static_cast<RootView*>(renderer.root().addChild(std::make_unique<RootView>(env, role)));
}

}  // namespace qo
