#pragma once

#include <QObject>

#include "scene/sceneenv.h"
#include "theme/glass.h"
#include "ui/animation.h"
#include "ui/paintedtexture.h"
#include "ui/sceneitem.h"

namespace qo {

// The glass look drawn in the scene behind an item's content: under the children the
// drop shadow and either the glass (a blurred, saturated copy of what lies behind the
// shape, then its tint) or, with glass off, the solid panel; over the children the rim.
// The shape is a rounded rectangle of the item's bounds (a circle at half the shorter
// side). Follows the theme settings and the album palette at once.
class GlassItem : public ui::SceneItem {
 public:
  explicit GlassItem(const SceneEnv& env, GlassRole role = GlassRole::widget);
  ~GlassItem() override;

  // The backdrop's blur (device-independent pixels at full size) and saturation.
  static constexpr double kBlurSigma = 12;
  static constexpr double kSaturation = 1.4;
  // The light an interactive glass gathers while it is pressed.
  static constexpr double kPressGlow = 0.12;

  void setCornerRadius(double radius);
  double cornerRadius() const { return radius_; }
  void setHighlighted(bool highlighted);
  bool highlighted() const { return look_.highlighted; }
  void setInteractive(bool interactive) { look_.interactive = interactive; }
  // The pressed state of an interactive glass (its owner's pointer).
  void setGlassPressed(bool pressed);

  const AppGlass& look() const { return look_; }
  const SceneEnv& env() const { return env_; }

  bool advance(double now) override;
  void paint(ui::GlPainter& painter) override;
  void paintOver(ui::GlPainter& painter) override;

 protected:
  // Connections of subclasses end with the item.
  QObject* observer() { return &observer_; }

 private:
  void reread();

  SceneEnv env_;
  AppGlass look_;
  double radius_ = 0;
  ui::Animated<double> glow_{0.0};
  ui::PaintedTexture rim_;
  QObject observer_;
};

}  // namespace qo
