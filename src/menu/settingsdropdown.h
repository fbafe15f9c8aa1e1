#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include "state/hidesettingsdropdown.h"
#include "ui/animation.h"

class QScreen;

namespace qo {

class AppState;
class Player;

// The dropdown's geometry as pure functions, in screen coordinates that grow
// downwards. `available` is the screen without its panels and docks.
namespace dropdown {
inline constexpr double kContentWidth = 540;
inline constexpr double kPad = 8;                           // around the content
inline constexpr double kWidth = kContentWidth + 2 * kPad;  // 556
inline constexpr double kEdgeInset = 8;   // from the left and right of the available area
inline constexpr double kTopGap = 6;      // below the top of the available area
inline constexpr double kLimitInset = 28;  // 12 + 16: the content's height limit below the available height
inline constexpr double kMaxSlide = 420;
inline constexpr double kInitialLimit = 700;

double topEdge(const QRectF& available);
double heightLimit(const QRectF& available);
// Where the dropdown of `height` shows under `anchor`.
QRectF shownFrame(const QRectF& anchor, const QRectF& available, double height);
// A frame moved up by its height, at most kMaxSlide: where it slides from and to.
QRectF slidUp(const QRectF& frame);
// The anchor when the tray tells no icon geometry: the top-right corner of the area.
QRectF cornerAnchor(const QRectF& available);
ui::Animation showAnimation();
ui::Animation hideAnimation();
}  // namespace dropdown

// Until the settings panel is hosted: an empty glass panel of its size, 540 wide and
// min(limit, 540) tall.
class EmptySettingsPanel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double settingsMaxHeight READ settingsMaxHeight WRITE setSettingsMaxHeight)

 public:
  explicit EmptySettingsPanel(const Player* player = nullptr, QWidget* parent = nullptr);
  double settingsMaxHeight() const { return maxHeight_; }
  void setSettingsMaxHeight(double h);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double maxHeight_ = dropdown::kInitialLimit;
  QPointer<const Player> player_;
};

// The borderless panel that drops down under the tray icon with the settings. It slides
// down and fades in, keeps its top edge while its content grows or shrinks, and slides
// up and fades out. Escape, the hide notification and the application losing the
// focus to another application close it. Main thread.
class SettingsDropdown : public QObject {
  Q_OBJECT

 public:
  explicit SettingsDropdown(QObject* parent = nullptr);
  ~SettingsDropdown() override;

  // Sets the panel up with its content (an empty settings panel until one is given).
  void install(AppState& state, Player& player);
  // Hosts `content` (taking it over), replacing the one before. The content lays itself
  // out within the height limit it is given through its "settingsMaxHeight" property
  // and reports its height through its size hint.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }

  // Shows the dropdown under `anchor` on `screen` (animating in again when shown).
  void show(const QRectF& anchor, QScreen* screen);
  // Closes it when shown; nothing otherwise.
  void hide();
  bool isShown() const { return shown_; }

  QWidget* window() const { return window_; }
  double maxHeight() const { return maxHeight_; }
  // The frame the dropdown shows at (its animation's end).
  QRectF finalFrame() const { return final_; }

  // Follows a new content height while shown.
  void resize(double height);

 signals:
  void shownChanged(bool shown);

 private:
  class Panel;
  bool eventFilter(QObject* watched, QEvent* event) override;
  double fittingHeight() const;
  void animate(const QRectF& frame, double alpha, const ui::Animation& animation);
  bool tick(double now);
  void installMonitors();
  void removeMonitors();

  QPointer<QWidget> window_;
  QPointer<QWidget> content_;
  double maxHeight_ = dropdown::kInitialLimit;
  double top_ = 0;
  QRectF final_;
  bool shown_ = false;
  bool monitoring_ = false;
  ui::Animated<QRectF> frame_;
  ui::Animated<double> alpha_{0.0};
  QMetaObject::Connection stateMonitor_;
};

}  // namespace qo
