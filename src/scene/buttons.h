#pragma once

#include <functional>

#include "scene/glassitem.h"
#include "scene/sceneenv.h"
#include "ui/animation.h"
#include "ui/sceneitem.h"
#include "ui/symbolitem.h"

namespace qo {

// The press feedback of the application's buttons: the label scaled about its centre by
// `amount` and dimmed to 0.75 while pressed, springing back on release.
struct PressScale {
  double amount = 0.82;

  double scale(bool pressed) const { return pressed ? amount : 1.0; }
  static double opacity(bool pressed) { return pressed ? 0.75 : 1.0; }
  static ui::Animation animation() { return ui::Animation::spring(0.28, 0.6); }
  // Sets the label's scale and opacity for the pressed state, with the spring.
  void apply(ui::SceneItem& label, bool pressed) const;
};

// A button of the scene: its whole frame takes clicks, a click runs `action`, and its
// label (a child that fills it) shows the press. `setEnabled(false)` lets clicks pass.
class ButtonItem : public ui::SceneItem {
 public:
  explicit ButtonItem(double pressAmount = 0.82);

  std::function<void()> action;
  void setEnabled(bool enabled);
  bool isEnabled() const { return acceptsPointer(); }
  // The child that shows the press (set by subclasses).
  void setLabel(ui::SceneItem* label) { label_ = label; }
  ui::SceneItem* label() const { return label_; }
  const PressScale& pressScale() const { return press_; }

  void pointerPressed(QPointF point) override;
  void pointerReleased(QPointF point, bool inside) override;

 protected:
  virtual void pressChanged(bool) {}

 private:
  PressScale press_;
  ui::SceneItem* label_ = nullptr;
};

// A button whose label is a symbol centred in its frame.
class SymbolButton : public ButtonItem {
 public:
  SymbolButton(ui::Symbol symbol, double pointSize, QSizeF size, double pressAmount = 0.82);
  ui::SymbolItem& symbol() { return *symbol_; }

 private:
  ui::SymbolItem* symbol_;
};

// The round glass button of the full-screen scene: a 42-point interactive glass circle
// (highlighted while its option is on) with a 15-point semibold white symbol that morphs
// when it changes.
class GlassCircleButton : public ButtonItem {
 public:
  static constexpr double kSize = 42;
  static constexpr double kSymbolSize = 15;

  GlassCircleButton(const SceneEnv& env, ui::Symbol icon, bool highlighted, std::function<void()> action);

  void setIcon(ui::Symbol icon);
  ui::Symbol icon() const { return symbol_->symbol(); }
  void setHighlighted(bool highlighted) { glass_->setHighlighted(highlighted); }
  bool highlighted() const { return glass_->highlighted(); }
  GlassItem& glass() { return *glass_; }
  ui::SymbolItem& symbol() { return *symbol_; }
  // Clicks land inside the circle only.
  bool containsPoint(QPointF local) const override;

 protected:
  void pressChanged(bool pressed) override { glass_->setGlassPressed(pressed); }

 private:
  GlassItem* glass_;
  ui::SymbolItem* symbol_;
};

}  // namespace qo
