#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "settings/animationstore.h"
#include "settings/controls.h"
#include "settings/panelsettings.h"
#include "settings/settingssources.h"
#include "settings/viewtree.h"
#include "state/appstate.h"

namespace qo {

class PanelAccessible;

// The settings window's content: a sidebar of the ten pages beside the chosen page,
// under a page header, on the themed glass. The dropdown under the menu-bar icon shows
// it as its window's content; the full-screen scene lays it over its surface as a child.
// Everything it shows is drawn here and read afresh from the settings and the sources
// whenever either changes. Main thread only.
class SettingsPanel : public QWidget {
  Q_OBJECT
  // The dropdown's height limit, as its hosts hand it to their content; none reads as 0.
  Q_PROPERTY(double settingsMaxHeight READ settingsMaxHeight WRITE setSettingsMaxHeight)

 public:
  static constexpr double kWidth = 540;
  static constexpr double kMaxHeight = 540;
  static constexpr double kSidebarWidth = 156;
  static constexpr double kCornerRadius = 24;

  // The application's panel: the shared objects and the process's settings.
  explicit SettingsPanel(QWidget* parent = nullptr);
  explicit SettingsPanel(SettingsSources& sources, QWidget* parent = nullptr);
  ~SettingsPanel() override;

  // The panel's height: the smaller of 540 and the limit, which is the override when
  // one is set, else the first screen's height minus 190, else 710.
  static double heightFor(std::optional<double> maxHeightOverride, std::optional<double> firstScreenHeight);

  // The largest height the dropdown allows; none in the scene.
  void setMaxHeightOverride(std::optional<double> height);
  std::optional<double> maxHeightOverride() const { return maxHeightOverride_; }
  double settingsMaxHeight() const { return maxHeightOverride_.value_or(0); }
  void setSettingsMaxHeight(double height) { setMaxHeightOverride(height); }
  // Whether the panel paints its own glass (a window of its own, where nothing behind
  // can be read) or leaves the glass to the surface it lies on.
  void setDrawsGlass(bool draws);
  bool drawsGlass() const { return drawsGlass_; }

  // The page shown, and the sidebar's action.
  SettingsPage page() const { return shownPage_; }
  void selectPage(SettingsPage page);

  // Whether the sidebar shows a warning dot for a page.
  struct WarningInputs {
    std::optional<QString> overlayOffReason;
    bool overlayDisabled = false;
    bool translate = false;
    QVector<TranslationNote> notes;
    AutomationState spotify = AutomationState::unknown;
    AutomationState music = AutomationState::unknown;
  };
  static bool pageWarning(SettingsPage page, const WarningInputs& in);
  bool pageWarning(SettingsPage page) const;

  // What the pages compute from their inputs.
  static QString batterySaverCaption(BatterySaver saver, PowerLevel power);
  static QString updateStatusText(const QString& status, const std::optional<QDateTime>& lastChecked,
                                  const QDateTime& now);
  // "yesterday", "5 minutes ago", "in 2 days".
  static QString relativeDate(const QDateTime& date, const QDateTime& now);
  struct AccessLook {
    QString word;
    QColor dot;
    bool fix = false;
  };
  static AccessLook accessLook(AutomationState access);
  static AccessLook audioLook(bool granted);

  // The elements as assistive technology reads them, built afresh when stale.
  const view::ElementIndex& elements();
  // Runs an element's press or toggle action, or sets a slider's value, as a user
  // would; false when the element is missing or disabled.
  bool activate(const QString& id);
  bool setElementValue(const QString& id, double value);

  // The translation languages being prepared: (source, target), or none.
  std::optional<std::pair<QString, QString>> download() const { return download_; }

  // Geometry of the layout (panel coordinates).
  QRectF pageColumnRect() const;
  double scrollOffset() const { return scroll_; }
  double contentHeight() const { return contentHeight_; }
  void scrollTo(double offset);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class PanelAccessible;
  using Node = view::Node;

  void init();
  void markDirty();
  void ensureBuilt();
  void rebuild();
  void updateSize();
  void runAction(const view::Control& control);
  void setSliderFromPoint(const view::Control& control, const QRectF& rect, QPointF point);
  void onAppear();
  void onDisappear();

  // The frame.
  ThemeColors animatedColors(const ThemeColors& target, double now);
  Node sidebar(PanelContext& ctx, double height);
  Node pageColumn(PanelContext& ctx, SettingsPage page, double width, double viewport, double scroll, bool leaving);
  Node pageHeader(PanelContext& ctx, SettingsPage page, double width);
  std::vector<Node> pageContent(PanelContext& ctx, SettingsPage page, double width);

  // The pieces every page is built from.
  Node caption(PanelContext& ctx, const QString& text, double width);
  Node card(PanelContext& ctx, double width, std::vector<Node> content);
  Node cardBackground(PanelContext& ctx, Node content);
  Node settingRow(PanelContext& ctx, const QString& title, double width, const std::function<Node(double)>& control);
  Node toggleRow(PanelContext& ctx, const QString& id, const QString& title, const QString& key, bool current,
                 const std::vector<std::pair<bool, QString>>& options, double width, bool invert = false);
  template <class E>
  Node choiceRow(PanelContext& ctx, const QString& title, const QString& key, E current,
                 const std::vector<std::pair<E, QString>>& options, double width);
  Node chipsRow(PanelContext& ctx, const QString& title, const std::vector<ChipItem>& items, double width);
  Node customRow(PanelContext& ctx, const QString& title, double width, const std::function<Node(double)>& control);
  Node block(PanelContext& ctx, Node row, const QString& captionText, double width);
  Node divider(double width);
  Node turnOnBanner(PanelContext& ctx, const QString& id, const QString& text, std::function<void()> action, double width);
  // Makes a node a plain button: dimmed and unresponsive while disabled.
  void makeButton(PanelContext& ctx, Node& node, const QString& id, const QString& title, bool enabled,
                  std::function<void()> action, const QString& tooltip = {});
  Node textButton(PanelContext& ctx, const QString& id, const QString& title, double size, QColor color, bool enabled,
                  std::function<void()> action, const QString& tooltip = {});
  Node linkButton(PanelContext& ctx, const QString& id, const QString& title, std::function<void()> action,
                  bool enabled = true);
  // A node that comes and goes with a fade and a move from the top edge, animated with
  // the current motion spring; none once it has gone.
  std::optional<Node> appearing(PanelContext& ctx, const QString& key, bool present, const std::function<Node()>& build,
                                bool move = true);
  // Dims a node to 0.45 and makes it unresponsive while `off`.
  Node dimmed(PanelContext& ctx, const QString& key, Node node, bool off);
  void motionSpring(const std::function<void()>& action);

  // The pages.
  std::vector<Node> generalPage(PanelContext& ctx, double width);
  std::vector<Node> customisePage(PanelContext& ctx, double width);
  std::vector<Node> appearancePage(PanelContext& ctx, double width);
  std::vector<Node> visualizerPage(PanelContext& ctx, double width);
  std::vector<Node> powerPage(PanelContext& ctx, double width);
  std::vector<Node> lyricsPage(PanelContext& ctx, double width);
  std::vector<Node> lockScreenPage(PanelContext& ctx, double width);
  std::vector<Node> wallpaperPage(PanelContext& ctx, double width);
  std::vector<Node> permissionsPage(PanelContext& ctx, double width);
  std::vector<Node> aboutPage(PanelContext& ctx, double width);
  std::optional<Node> audioAccessNote(PanelContext& ctx, double width);
  Node intensityControl(PanelContext& ctx, double width);
  Node themeGrid(PanelContext& ctx, double width);
  Node translationNotesList(PanelContext& ctx, double width);
  Node syncButton(PanelContext& ctx);
  Node permissionRow(PanelContext& ctx, const QString& id, const QString& title, const AccessLook& look,
                     const QString& anchor, const QString& captionText, bool combine, double width);
  Node communityRow(PanelContext& ctx, double width);
  void startDownload(const TranslationNote& note);

  SettingsSources& sources_;
  PanelSettings settings_;
  std::optional<double> maxHeightOverride_;
  bool drawsGlass_ = true;

  // Built state.
  bool dirty_ = true;
  Node root_;
  view::ElementIndex elements_;
  view::AnimationStore anim_;
  ThemeColors colors_;
  bool colorsSet_ = false;
  AppTheme colorsTheme_ = AppTheme::glass;
  double builtAt_ = 0;

  // Pages.
  SettingsPage shownPage_ = SettingsPage::general;
  bool pageKnown_ = false;
  std::optional<SettingsPage> previousPage_;
  double previousScroll_ = 0;
  ui::Animated<double> pageFade_{1.0};
  double scroll_ = 0;
  double contentHeight_ = 0;
  double viewportHeight_ = 0;

  // Pointer.
  QString pressedId_;
  bool pressInside_ = false;
  bool dragging_ = false;
  QString hoverId_;

  // Counted in the readout watchers while on screen.
  bool watching_ = false;

  std::optional<std::pair<QString, QString>> download_;
  int downloadGeneration_ = 0;
};

}  // namespace qo
