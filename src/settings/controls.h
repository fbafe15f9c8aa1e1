#pragma once

#include <QString>
#include <QVector>

#include <functional>
#include <utility>
#include <vector>

#include "platform/defaults.h"
#include "settings/animationstore.h"
#include "settings/panelsettings.h"
#include "settings/viewtree.h"
#include "state/palette.h"
#include "state/settings.h"
#include "theme/themecolors.h"
#include "ui/symbols.h"

namespace qo {

class Defaults;

// What the settings panel's controls read while the panel is built.
struct PanelContext {
  ThemeColors colors;  // the colours in force (animating towards the theme's)
  view::AnimationStore& anim;
  double now = 0;
  QString pressedId;  // the control the pointer holds down
  QString hoverId;    // the control under the pointer
  Defaults& defaults;
  BandMix readoutMix;
};

// White at an opacity, and a colour at another opacity.
QColor white(double opacity);
QColor withAlpha(const QColor& color, double opacity);
// The colour a fraction f of the way from a to b.
QColor mixColor(const QColor& a, const QColor& b, double f);

// The system font of the panel at a size in points, with the serif design on request.
QFont panelFont(double size, QFont::Weight weight = QFont::Normal, bool serif = false, bool italic = false);

// The shared press look: while held, the node scales to `amount` and dims to 0.75.
void applyPressLook(PanelContext& ctx, view::Node& node, const QString& id, double amount);

// The capsule button that segmented choices and toggle chips are made of.
struct PillSpec {
  QString id;
  QString label;
  bool on = false;
  double textSize = 11.5;
  double offText = 0.7;
  double offFill = 0;
  double press = 0.94;
  ui::Animation animation;
  std::function<void()> action;
  QAccessible::Role role = QAccessible::RadioButton;
};
view::Node pill(PanelContext& ctx, const PillSpec& spec, double width);

// One option of a segmented choice.
struct SegmentOption {
  QString label;
  bool selected = false;
  std::function<void()> choose;
};
// A row of pills sharing the width equally; `title` names the group for screen readers.
view::Node segmented(PanelContext& ctx, const QString& id, const QString& title, const std::vector<SegmentOption>& options,
                     double width);

// The options of an enumerated setting, written as the case's raw text.
template <class E>
std::vector<SegmentOption> enumOptions(Defaults& defaults, const QString& key, E current,
                                       const std::vector<std::pair<E, QString>>& labels);
template <class E>
std::vector<SegmentOption> enumOptions(Defaults& defaults, const QString& key, E current,
                                       const std::vector<std::pair<E, QString>>& labels) {
  std::vector<SegmentOption> out;
  out.reserve(labels.size());
  for (const auto& [value, label] : labels)
    out.push_back({label, value == current, [&defaults, key, value = value] { defaults.set(key, toRaw(value)); }});
  return out;
}

// The two options of a Bool setting in the given order; `invert` stores the opposite
// of the chosen value (a row that reads "on" for a setting that means "off").
std::vector<SegmentOption> boolOptions(Defaults& defaults, const QString& key, bool current,
                                       const std::vector<std::pair<bool, QString>>& labels, bool invert = false);

// A row of chips, each bound to the Bool under its key (absent reads as on).
struct ChipItem {
  QString key;
  QString label;
};
view::Node toggleChips(PanelContext& ctx, const QString& id, const QString& title, const std::vector<ChipItem>& items,
                       double width);

// The small icon-and-text chip.
struct ChipButtonSpec {
  QString id;
  ui::Symbol icon = ui::Symbol::sparkles;
  QString label;
  bool on = false;
  double textSize = 10;
  double padH = 7, padV = 3;
  QString help;
  std::function<void()> action;
};
view::Node chipButton(PanelContext& ctx, const ChipButtonSpec& spec);

// One sidebar entry.
struct SidebarItemSpec {
  SettingsPage page = SettingsPage::general;
  bool selected = false;
  bool warning = false;
  ThemeColors colors;
  std::function<void()> action;
};
view::Node sidebarItem(PanelContext& ctx, const SidebarItemSpec& spec, double width);
// The colours of an entry: its fill, and the colour of its text and symbol.
struct SidebarItemLook {
  QColor fill;
  QColor text;
  QColor symbol;
  bool accentState = false;
};
SidebarItemLook sidebarItemLook(const ThemeColors& colors, bool selected, bool hovered);

// A theme's preview tile.
struct ThemeTileSpec {
  AppTheme theme = AppTheme::glass;
  bool selected = false;
  QVector<PaletteColor> palette;
  std::function<void()> action;
};
view::Node themeTile(PanelContext& ctx, const ThemeTileSpec& spec, double width);
QString themeName(AppTheme theme);  // "Glass", "Album glow"

// A continuous slider drawn by the panel.
struct SliderSpec {
  QString id;
  QString name;
  double minimum = 0, maximum = 1;
  double value = 0;   // shown (already animated)
  double target = 0;  // what it is moving to: the value read out
  bool enabled = true;
  QString valueText;
  std::function<void(double)> set;
};
view::Node slider(PanelContext& ctx, const SliderSpec& spec, double width);
inline constexpr double kSliderHeight = 16;

// The three-band mix editor of a key prefix ("bg" or "orbel").
view::Node bandSliders(PanelContext& ctx, const QString& title, const QString& prefix, double width);

}  // namespace qo
