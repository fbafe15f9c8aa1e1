#pragma once

#include <QObject>
#include <QSizeF>

#include <array>
#include <optional>

#include "scene/buttons.h"
#include "scene/glassitem.h"
#include "scene/sceneenv.h"
#include "scene/scrubberview.h"
#include "ui/sceneitem.h"

namespace qo {

// The card with the playing track, the position scrubber and the five transport buttons,
// on the themed glass. It fills the width of its frame and is as tall as its content,
// centred in the frame; the scene decides the frame, scale and transitions.
class ControlsPanel : public ui::SceneItem {
 public:
  explicit ControlsPanel(const SceneEnv& env);
  ~ControlsPanel() override;

  static constexpr double kCornerRadius = 24;
  static constexpr double kPadX = 18, kPadY = 12, kRowSpacing = 10;
  static constexpr double kTitleSpacing = 2;
  static constexpr double kTransportPad = 4;
  static constexpr QSizeF kButtonSize{36, 30};
  static constexpr double kFullScreenButton = 26;
  static constexpr double kDimmed = 0.55;

  // Everything in the panel's own coordinates; the rows lie inside the card.
  struct Layout {
    QRectF card, trackRow, spacer, titles, fullScreen, scrubber, transportRow;
    std::array<QRectF, 5> buttons;  // repeat, previous, play/pause, next, shuffle
  };
  static Layout layout(QSizeF size, bool expanded);
  // Track row height, and the spacer that keeps the titles clear of the art or balances the button.
  static double trackRowHeight(bool expanded) { return expanded ? 34 : 52; }
  static double spacerWidth(bool expanded) { return expanded ? 26 : 58; }

  // The button actions.
  void toggleExpanded();
  void previousTapped();
  void nextTapped();
  int nextTaps() const { return nextTaps_; }
  int prevTaps() const { return prevTaps_; }

  GlassItem& card() { return *card_; }
  ScrubberView& scrubber() { return *scrubber_; }
  SymbolButton& fullScreenButton() { return *fullScreen_; }
  SymbolButton& button(int index) { return *buttons_[static_cast<size_t>(index)]; }
  // The two lines shown (after eliding).
  QString shownName() const;
  QString shownArtist() const;

  // Lays the rows out for the present size (also done before each paint).
  void relayout();

  bool advance(double now) override;
  void paint(ui::GlPainter& painter) override;

 private:
  class Titles;
  void syncPlayer();
  void syncState();

  SceneEnv env_;
  GlassItem* card_;
  Titles* titles_;
  SymbolButton* fullScreen_;
  ScrubberView* scrubber_;
  std::array<SymbolButton*, 5> buttons_{};
  int nextTaps_ = 0, prevTaps_ = 0;
  std::optional<QString> shownId_;
  QSizeF laidOut_{-1, -1};
  bool laidOutExpanded_ = false;
  QObject observer_;
};

}  // namespace qo
