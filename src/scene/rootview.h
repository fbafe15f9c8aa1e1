#pragma once

#include <QObject>

#include <array>
#include <functional>
#include <memory>

#include "scene/rootlayout.h"
#include "scene/sceneenv.h"
#include "ui/sceneitem.h"

namespace qo {

// The foreground scene of one presentation role: decides from the shared state, the
// player, its settings and its size whether anything shows, lays out the widget card
// or the full-screen scene, stacks the elements with their transitions, animates every
// change with the animation its key asks for (else the caller's), and reports the
// widget's on-screen rectangle. Keeps no state of its own beyond what it last drew.
class RootView : public ui::SceneItem {
 public:
  // The stacked elements, back to front.
  enum class Element { ring, clock, lyrics, controls, bars, artwork, topLeft };
  static constexpr int kElementCount = 7;

  RootView(const SceneEnv& env, Presentation role);
  ~RootView() override;

  Presentation role() const { return role_; }
  // Fills `size` (the window's) and lays the scene out for it.
  void setSize(QSizeF size);
  // Reads every input again and applies the result; the signals of the state, the
  // player and the settings call it, so a change made inside withAnimation carries it.
  void refresh();
  // The artwork's tap: opens the full-screen scene inside the motion spring.
  void expandFromArtwork();

  const RootInputs& inputs() const { return inputs_; }
  const RootPlan& plan() const { return plan_; }
  // The element's slot (its frame, presence and transition), and the item inside it
  // while it exists.
  ui::SceneItem* slot(Element e) const { return slots_[static_cast<std::size_t>(e)]; }
  ui::SceneItem* content(Element e) const;

  RootInputs readInputs() const;

 protected:
  bool advance(double now) override;
  void attached() override;

 private:
  struct Slot;
  void apply(const RootPlan& plan, bool first);
  void place(Element e, bool present, const QRectF& frame);
  std::unique_ptr<ui::SceneItem> make(Element e);
  void configure(Element e, ui::SceneItem& item);
  void reportWidgetRect(const QRectF& rect);

  SceneEnv env_;
  Presentation role_;
  std::array<ui::SceneItem*, kElementCount> slots_{};
  RootInputs inputs_;
  RootPlan plan_;
  bool applied_ = false;
  std::optional<QRectF> reported_;
  std::unique_ptr<QObject> context_;
};

}  // namespace qo
