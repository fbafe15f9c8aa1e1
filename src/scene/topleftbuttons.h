#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

#include "scene/buttons.h"
#include "scene/glassitem.h"
#include "scene/sceneenv.h"
#include "scene/scenewatch.h"
#include "state/appstate.h"
#include "ui/sceneitem.h"

namespace qo {

// The round glass buttons in the top-left corner of the full-screen scene: close above,
// then the lyrics button (when lyrics are switched on, or in demo mode) and the settings
// button; under them, while the settings are open, the settings panel grows out of the
// buttons. The panel's content is a widget laid over the scene's surface at the panel's
// place once it has settled; the glass under it is drawn here.
class TopLeftButtons : public ui::SceneItem {
 public:
  explicit TopLeftButtons(const SceneEnv& env);
  ~TopLeftButtons() override;

  static constexpr double kSpacing = 12;
  static constexpr double kPanelRadius = 24;

  struct Layout {
    QRectF close, lyrics, settings, panel;
    QSizeF size;  // everything shown
  };
  static Layout layout(bool lyricsButton, bool panelOpen, QSizeF panelSize);
  // The settings panel: 540 wide and min(540, screen height − 190) high, 710 without a screen.
  static QSizeF settingsPanelSize(std::optional<double> screenHeight);
  Layout currentLayout() const;

  // The button actions, each inside the user's motion spring.
  void collapse();
  void toggle(bool (AppState::*get)() const, void (AppState::*set)(bool));

  // Makes the settings panel's widget, a child of the scene's surface; the application
  // sets it at start-up. Without one the panel stays an empty glass panel.
  using WidgetFactory = std::function<QWidget*(QWidget* parent)>;
  static void setSettingsWidgetFactory(WidgetFactory factory);

  GlassCircleButton& closeButton() { return *close_; }
  GlassCircleButton& lyricsButton() { return *lyrics_; }
  GlassCircleButton& settingsButton() { return *settings_; }
  GlassItem& settingsPanel() { return *panel_; }
  QWidget* settingsWidget() const { return widget_; }

  bool advance(double now) override;

 private:
  void sync();
  void syncWidget();
  ui::Animation motion() const;

  SceneEnv env_;
  GlassCircleButton* close_;
  GlassCircleButton* lyrics_;
  GlassCircleButton* settings_;
  GlassItem* panel_;
  QPointer<QWidget> widget_;
  QObject observer_;
  SceneWatch watch_;
};

}  // namespace qo
