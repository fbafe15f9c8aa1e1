/*
 * Builds the settings panel's drawn controls as view nodes. Each builder measures its node, copies
 * the colours and fonts it needs into a paint closure, and attaches an accessibility control
 * carrying id, role, name and action. Animated looks come from ctx.anim under a prefix plus the
 * control id, so an id that stays the same across rebuilds continues its animation, and the press
 * look reads ctx.pressedId. Composite builders (segmented, toggleChips, bandSliders) place pills,
 * chips and sliders as children with view::at. The colour helpers clamp opacities and mix
 * premultiplied.
 */
#include "settings/controls.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "settings/settingspage.h"
#include "ui/paint.h"

namespace qo {

using view::Node;

// An opacity outside 0..1 is clamped, so callers may pass computed fractions as they are.
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(std::clamp(opacity, 0.0, 1.0))); }

QColor withAlpha(const QColor& color, double opacity) {
  // Converting to RGB first means the alpha is set on an RGB colour whatever colour spec the input
  // used.
  QColor c = color.toRgb();
  c.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  return c;
}

QColor mixColor(const QColor& a, const QColor& b, double f) {
  // A NaN or infinite fraction counts as 0 and returns a; both ends return exact RGB copies rather
  // than an interpolated result.
  f = std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
  if (f <= 0) return a.toRgb();
  if (f >= 1) return b.toRgb();
  const QColor x = a.toRgb(), y = b.toRgb();
  // Mixed premultiplied, so a transparent end does not lend its colour.
  const double ax = x.alphaF(), ay = y.alphaF();
  const double alpha = ax + (ay - ax) * f;
  // Example: opaque white mixed half way to transparent black gives alpha 0.5, and red becomes
  // (1*1 + (0*0 - 1*1)*0.5) / 0.5 = 1, so the result is half-transparent white rather than grey.
  auto channel = [&](double cx, double cy) {
    const double v = cx * ax + (cy * ay - cx * ax) * f;
    // When both ends are fully transparent the mixed alpha is 0, and the channels fall back to 0
    // instead of dividing by it.
    return alpha > 0 ? std::clamp(v / alpha, 0.0, 1.0) : 0.0;
  };
  return QColor::fromRgbF(static_cast<float>(channel(x.redF(), y.redF())),
                          static_cast<float>(channel(x.greenF(), y.greenF())),
                          static_cast<float>(channel(x.blueF(), y.blueF())), static_cast<float>(alpha));
}

QFont panelFont(double size, QFont::Weight weight, bool serif, bool italic) {
  // Starting from the system font keeps size and weight consistent with the rest of the interface;
  // the serif request changes only the family list and style hint.
  QFont f = ui::systemFont(size, weight);
  if (serif) {
    f.setFamilies({QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
    f.setStyleHint(QFont::Serif);
  }
  f.setItalic(italic);
  return f;
}

void applyPressLook(PanelContext& ctx, Node& node, const QString& id, double amount) {
  // An empty pressedId never matches, so nothing counts as held while no pointer is down.
  const bool held = !ctx.pressedId.isEmpty() && ctx.pressedId == id;
  const ui::Animation spring = ui::Animation::spring(0.28, 0.6);
  // Both factors multiply into what the node already has, and the keys include the id so each
  // control springs independently; on release, scale and opacity spring back to 1.
  node.scale *= ctx.anim.value(QStringLiteral("press:") + id, held ? amount : 1.0, spring, ctx.now);
  node.opacity *= ctx.anim.value(QStringLiteral("pressDim:") + id, held ? 0.75 : 1.0, spring, ctx.now);
}

Node pill(PanelContext& ctx, const PillSpec& s, double width) {
  // f animates from 0 to 1 as the pill turns on, and the fill and ink are mixed by it, while the
  // font weight switches at once from s.on.
  const double f = ctx.anim.value(QStringLiteral("on:") + s.id, s.on ? 1 : 0, s.animation, ctx.now);
  const QFont font = panelFont(s.textSize, s.on ? QFont::DemiBold : QFont::Medium);
  const QColor fill = mixColor(white(s.offFill), ctx.colors.accent, f);
  const QColor ink = mixColor(white(s.offText), ctx.colors.onAccent, f);
  Node n;
  // Height is the font's line height plus 10 points of padding; a negative width is floored to 0.
  n.rect = QRectF(0, 0, std::max(0.0, width), view::lineHeight(font) + 10);
  n.paint = [font, fill, ink, label = s.label](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    // An off pill with offFill 0 has a fully transparent fill, so the background fill is skipped.
    if (fill.alpha() > 0) p.fillPath(ui::roundedRect(r, r.height() / 2), fill);
    p.setFont(font);
    p.setPen(ink);
    // The label gets a 4-point inset on each side and is elided to the width minus those 8 points.
    p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignCenter, QFontMetricsF(font).elidedText(label, Qt::ElideRight, r.width() - 8));
  };
  auto c = view::makeControl(s.id, s.role, s.label);
  c->checkable = true;
  c->checked = s.on;
  c->action = s.action;
  c->actionAnimation = s.animation;
  n.control = std::move(c);
  applyPressLook(ctx, n, s.id, s.press);
  return n;
}

Node segmented(PanelContext& ctx, const QString& id, const QString& title, const std::vector<SegmentOption>& options,
               double width) {
  // count is at least 1, so an empty option list never divides by zero; the loop then adds no
  // children, h stays 0 and the track is 6 points high.
  const int count = std::max<int>(1, static_cast<int>(options.size()));
  const double inner = std::max(0.0, width - 6);
  // Example: width 206 with 3 options leaves inner 200, and each pill is (200 - 6) / 3 ≈ 64.67
  // wide, with 3-point gaps and a 3-point inset around the track.
  const double pillWidth = std::max(0.0, (inner - 3.0 * (count - 1)) / count);
  Node n;
  double h = 0;
  for (int i = 0; i < static_cast<int>(options.size()); ++i) {
    const SegmentOption& o = options[static_cast<size_t>(i)];
    PillSpec spec;
    // Each pill id is the group id, a slash and the option index, and this id also keys the pill's
    // animations and press look.
    spec.id = id + QLatin1Char('/') + QString::number(i);
    spec.label = o.label;
    spec.on = o.selected;
    spec.textSize = 11.5;
    spec.offText = 0.7;
    spec.offFill = 0;
    spec.press = 0.94;
    spec.animation = ui::Animation::spring(0.35, 0.75);
    spec.action = o.choose;
    Node p = pill(ctx, spec, pillWidth);
    // h ends as the height of the last pill built, and the track is that plus 6.
    h = p.height();
    n.children.push_back(view::at(std::move(p), 3 + i * (pillWidth + 3), 3));
  }
  n.rect = QRectF(0, 0, width, h + 6);
  n.paint = [](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    // The track is a capsule at 7% white behind the pills, drawn by the group node itself.
    p.fillPath(ui::roundedRect(r, r.height() / 2), white(0.07));
  };
  auto c = view::makeControl(id, QAccessible::Grouping, title);
  n.control = std::move(c);
  return n;
}

std::vector<SegmentOption> boolOptions(Defaults& defaults, const QString& key, bool current,
                                       const std::vector<std::pair<bool, QString>>& labels, bool invert) {
  std::vector<SegmentOption> out;
  for (const auto& [value, label] : labels)
    out.push_back({label, value == current, [&defaults, key, stored = invert ? !value : value] { defaults.set(key, stored); }});
  return out;
}

Node toggleChips(PanelContext& ctx, const QString& id, const QString& title, const std::vector<ChipItem>& items,
                 double width) {
  const int count = std::max<int>(1, static_cast<int>(items.size()));
  // Chips have 4-point gaps and no outer inset: width 200 with 4 items gives (200 - 12) / 4 =
  // 47-point chips.
  const double chipWidth = std::max(0.0, (width - 4.0 * (count - 1)) / count);
  Node n;
  double h = 0;
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    const ChipItem& item = items[static_cast<size_t>(i)];
    // An absent key reads as true, the same default the action uses when it flips the value.
    const bool on = boolSetting(ctx.defaults, item.key, true);
    PillSpec spec;
    spec.id = id + QLatin1Char('/') + item.key;
    spec.label = item.label;
    spec.on = on;
    spec.textSize = 11;
    spec.offText = 0.55;
    spec.offFill = 0.07;
    spec.press = 0.92;
    spec.animation = ui::Animation::spring(0.3, 0.75);
    spec.role = QAccessible::CheckBox;
    // A pointer to the Defaults is captured instead of the context, so the action does not depend
    // on ctx once the node is built; the Defaults must outlive it.
    Defaults* d = &ctx.defaults;
    // The stored value is read again at click time instead of using on, so the toggle flips
    // whatever is stored then.
    spec.action = [d, key = item.key] { d->set(key, !boolSetting(*d, key, true)); };
    Node p = pill(ctx, spec, chipWidth);
    h = p.height();
    n.children.push_back(view::at(std::move(p), i * (chipWidth + 4), 0));
  }
  n.rect = QRectF(0, 0, width, h);
  auto c = view::makeControl(id, QAccessible::Grouping, title);
  n.control = std::move(c);
  return n;
}

Node chipButton(PanelContext& ctx, const ChipButtonSpec& s) {
  const ui::Animation spring = ui::Animation::spring(0.3, 0.7);
  const double f = ctx.anim.value(QStringLiteral("on:") + s.id, s.on ? 1 : 0, spring, ctx.now);
  const QFont font = panelFont(s.textSize, QFont::DemiBold);
  const QSizeF sym = ui::symbolSize(s.icon, 9.5, QFont::Bold);
  // The text width is rounded up so the label is not clipped, and the paint rect adds one more
  // point.
  const double textW = std::ceil(view::textWidth(s.label, font));
  // The chip sizes itself to its content: padH 7, a 10-point symbol and 40-point text give 7*2 +
  // 10 + 3 + 40 = 67 points.
  const double w = s.padH * 2 + sym.width() + 3 + textW;
  const double h = std::max(view::lineHeight(font), sym.height()) + s.padV * 2;
  const QColor fill = mixColor(white(0.08), ctx.colors.accent, f);
  const QColor ink = mixColor(white(0.7), ctx.colors.onAccent, f);
  Node n;
  n.rect = QRectF(0, 0, w, h);
  // The closure copies the measured symbol size and text width, so painting uses the same layout
  // the node was sized with.
  n.paint = [=, label = s.label, icon = s.icon, padH = s.padH](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ui::roundedRect(r, r.height() / 2), fill);
    ui::drawSymbol(p, icon, QPointF(padH + sym.width() / 2, r.height() / 2), 9.5, ink, QFont::Bold);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(padH + sym.width() + 3, 0, textW + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
  };
  auto c = view::makeControl(s.id, QAccessible::Button, s.label);
  c->description = s.help;
  c->tooltip = s.help;
  c->checkable = true;
  c->checked = s.on;
  c->action = s.action;
  c->actionAnimation = spring;
  n.control = std::move(c);
  applyPressLook(ctx, n, s.id, 0.9);
  return n;
}

SidebarItemLook sidebarItemLook(const ThemeColors& colors, bool selected, bool hovered) {
  SidebarItemLook look;
  // The accent fill is used only for a selected item when the theme has a wash and does not draw
  // tiles; otherwise selection shows as 16% white.
  look.accentState = selected && colors.wash.has_value() && !colors.tiles;
  if (look.accentState)
    look.fill = colors.accent.toRgb();
  else if (selected)
    look.fill = white(0.16);
  else if (hovered)
    look.fill = white(0.07);
  else
    look.fill = white(0);
  look.text = look.accentState ? colors.onAccent.toRgb() : white(selected ? 1.0 : 0.72);
  // Tiled themes draw the symbol on its own coloured tile, so it stays white whether or not the
  // item is selected.
  look.symbol = colors.tiles ? white(1) : look.text;
  return look;
}

Node sidebarItem(PanelContext& ctx, const SidebarItemSpec& s, double width) {
  const QString id = QStringLiteral("sidebar/") + toRaw(s.page);
  const bool hovered = ctx.hoverId == id;
  const double sel = ctx.anim.value(QStringLiteral("sel:") + id, s.selected ? 1 : 0, ui::Animation::spring(0.3, 0.85), ctx.now);
  const double hov = ctx.anim.value(QStringLiteral("hover:") + id, hovered ? 1 : 0, ui::Animation::easeOut(0.15), ctx.now);
  // Colours blend between the fixed selected and unselected looks by the animated sel and hov
  // fractions, so hover and selection fade; the hover tint only affects the unselected side and
  // vanishes as sel reaches 1.
  const SidebarItemLook on = sidebarItemLook(s.colors, true, false);
  const SidebarItemLook off = sidebarItemLook(s.colors, false, false);
  const QColor fill = mixColor(mixColor(off.fill, white(0.07), hov), on.fill, sel);
  const QColor text = mixColor(off.text, on.text, sel);
  const QColor symbolColor = mixColor(off.symbol, on.symbol, sel);
  const QFont font = panelFont(12.5, s.selected ? QFont::DemiBold : QFont::Medium);
  const bool tiles = s.colors.tiles;
  // The row is at least 18 points, the symbol frame, plus 7 points of padding above and below.
  const double h = std::max(18.0, view::lineHeight(font)) + 14;
  const QString title = pageTitle(s.page);
  const ui::Symbol symbol = pageSymbol(s.page);
  const QColor tint = pageTint(s.page);
  const bool warning = s.warning;
  Node n;
  n.rect = QRectF(0, 0, width, h);
  n.paint = [=](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    if (fill.alpha() > 0) p.fillPath(ui::roundedRect(r, 9), fill);
    const QRectF frame(10, (r.height() - 18) / 2, 18, 18);
    if (tiles) p.fillPath(ui::roundedRect(frame, 5), tint);
    ui::drawSymbol(p, symbol, frame.center(), tiles ? 10.5 : 12, symbolColor, QFont::DemiBold);
    const double textLeft = frame.right() + 9;
    // When a warning shows, 6 points for the dot and a 4-point gap are kept clear of the title.
    const double textRight = r.width() - 10 - (warning ? 6 + 4 : 0);
    p.setFont(font);
    p.setPen(text);
    p.drawText(QRectF(textLeft, 0, std::max(0.0, textRight - textLeft), r.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font).elidedText(title, Qt::ElideRight, std::max(0.0, textRight - textLeft)));
    // The warning dot is orange, 6 points wide, 10 points from the right edge and vertically
    // centred.
    if (warning) p.fillPath(ui::circle(QRectF(r.width() - 10 - 6, (r.height() - 6) / 2, 6, 6)), QColor(255, 149, 0));
  };
  auto c = view::makeControl(id, QAccessible::PageTab, title);
  c->description = warning ? QStringLiteral("Needs attention") : QString();
  c->selected = s.selected;
  c->checked = s.selected;
  c->action = s.action;
  c->actionAnimation = ui::Animation::spring(0.3, 0.85);
  n.control = std::move(c);
  applyPressLook(ctx, n, id, 0.97);
  return n;
}

QString themeName(AppTheme theme) {
  return theme == AppTheme::albumGlow ? QStringLiteral("Album glow") : QStringLiteral("Glass");
}

Node themeTile(PanelContext& ctx, const ThemeTileSpec& s, double width) {
  // The tile uses its own theme's colours rather than ctx.colors, so each tile previews its theme
  // whatever theme is in force.
  const ThemeColors colors = ThemeColors::make(s.theme, s.palette);
  const QFont nameFont = panelFont(11.5, QFont::DemiBold, colors.serif);
  // The height is a 6-point inset, the 44-point miniature, a 6-point gap, the name line and a
  // 6-point bottom margin.
  const double h = 6 + 44 + 6 + view::lineHeight(nameFont) + 6;
  const bool selected = s.selected;
  const QString name = themeName(s.theme);
  Node n;
  n.rect = QRectF(0, 0, width, h);
  n.paint = [=](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = ui::roundedRect(r, 11);
    p.fillPath(outline, white(selected ? 0.12 : 0.03));
    // The miniature settings panel.
    const QRectF mini(6, 6, r.width() - 12, 44);
    const QPainterPath miniShape = ui::roundedRect(mini, 8);
    // The clip to the miniature's rounded shape sits between save and restore, so the name and
    // outline drawn afterwards are not clipped.
    p.save();
    p.setClipPath(miniShape, Qt::IntersectClip);
    p.fillRect(mini, colors.wash ? *colors.wash : white(0.08));
    const QRectF strip(mini.left(), mini.top(), 22, mini.height());
    p.fillRect(strip, colors.sidebar ? *colors.sidebar : white(0.04));
    // Tiled themes show three page tints in the miniature sidebar; other themes show one accent
    // bar and two grey ones.
    const QColor bars[3] = {
        colors.tiles ? pageTint(SettingsPage::general) : colors.accent,
        colors.tiles ? pageTint(SettingsPage::appearance) : white(0.25),
        colors.tiles ? pageTint(SettingsPage::visualizer) : white(0.25),
    };
    for (int i = 0; i < 3; ++i)
      p.fillPath(ui::roundedRect(QRectF(strip.center().x() - 6, strip.top() + 6 + i * 8, 12, 5), 2), bars[i]);
    const QRectF column(strip.right() + 6, mini.top() + 6, mini.right() - strip.right() - 12, mini.height() - 12);
    p.fillPath(ui::roundedRect(QRectF(column.left(), column.top(), 30, 5), 2), white(0.85));
    const QRectF cardBar(column.left(), column.top() + 9, column.width(), 20);
    p.fillPath(ui::roundedRect(cardBar, 5), colors.card);
    // A small accent capsule at the card's right end shows the theme's accent on a control-like
    // shape.
    p.fillPath(ui::roundedRect(QRectF(cardBar.right() - 5 - 22, cardBar.center().y() - 4.5, 22, 9), 4.5), colors.accent);
    p.restore();
    p.setFont(nameFont);
    p.setPen(white(selected ? 1.0 : 0.8));
    p.drawText(QRectF(6, mini.bottom() + 6, r.width() - 12, r.height() - mini.bottom() - 12), Qt::AlignLeft | Qt::AlignVCenter,
               name);
    const QPainterPath stroke = ui::roundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 11);
    // A selected tile gets a thicker 1.5 stroke, in the accent when the theme has a wash and in
    // 60% white otherwise.
    if (selected)
      p.strokePath(stroke, QPen(colors.wash ? colors.accent : white(0.6), 1.5));
    else
      p.strokePath(stroke, QPen(white(0.08), 0.75));
  };
  const QString id = QStringLiteral("theme/") + toRaw(s.theme);
  auto c = view::makeControl(id, QAccessible::RadioButton, name);
  c->checkable = true;
  c->checked = selected;
  c->action = s.action;
  c->actionAnimation = ui::Animation::easeInOut(0.35);
  n.control = std::move(c);
  applyPressLook(ctx, n, id, 0.96);
  return n;
}

Node slider(PanelContext& ctx, const SliderSpec& s, double width) {
  constexpr double knob = 12;
  const double span = s.maximum - s.minimum;
  // A non-finite value falls back to the minimum; a finite one is clamped into range before the
  // fraction is taken.
  double v = std::isfinite(s.value) ? std::clamp(s.value, s.minimum, s.maximum) : s.minimum;
  // A zero or negative span gives fraction 0, which puts the knob at the left end; for minimum 0,
  // maximum 1 and value 0.25 the fraction is 0.25.
  const double fraction = span > 0 ? (v - s.minimum) / span : 0;
  // A disabled slider fades to 60% opacity instead of switching at once.
  const double dim = ctx.anim.value(QStringLiteral("dim:") + s.id, s.enabled ? 1.0 : 0.6,
                                    ui::Animation::spring(0.3, 0.7), ctx.now);
  Node n;
  // The width is never below one knob, so the half-knob insets on both sides fit.
  n.rect = QRectF(0, 0, std::max(knob, width), kSliderHeight);
  n.opacity = dim;
  n.paint = [fraction](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    // The track is inset by half a knob on each side so the knob's centre can reach both ends
    // without leaving the node.
    const double inset = knob / 2;
    const double cy = r.height() / 2;
    const double left = inset, right = r.width() - inset;
    const double x = left + (right - left) * fraction;
    p.fillPath(ui::roundedRect(QRectF(left - 2, cy - 2, right - left + 4, 4), 2), white(0.25));
    p.fillPath(ui::roundedRect(QRectF(left - 2, cy - 2, x - left + 2, 4), 2), white(0.95));
    // The shadow is a circle one point larger, shifted half a point down, at low alpha.
    p.fillPath(ui::circle(QRectF(x - knob / 2 - 0.5, cy - knob / 2 + 0.5, knob + 1, knob + 1)), QColor(0, 0, 0, 50));
    p.fillPath(ui::circle(QRectF(x - knob / 2, cy - knob / 2, knob, knob)), white(1));
  };
  auto c = view::makeControl(s.id, QAccessible::Slider, s.name);
  c->value = s.valueText;
  c->enabled = s.enabled;
  c->continuous = true;
  c->minimum = s.minimum;
  c->maximum = s.maximum;
  // current is the target, not the animated value shown, so value queries and step actions work
  // from where the slider is going; a non-finite target falls back to the clamped shown value.
  c->current = std::isfinite(s.target) ? std::clamp(s.target, s.minimum, s.maximum) : v;
  // Reports the same half-knob inset the paint uses, so pointer positions map onto the drawn
  // track.
  c->trackInset = knob / 2;
  c->setValue = s.set;
  n.control = std::move(c);
  return n;
}

Node bandSliders(PanelContext& ctx, const QString& title, const QString& prefix, double width) {
  const BandMixSettings mix = BandMixSettings::read(ctx.defaults, prefix);
  Defaults* d = &ctx.defaults;
  std::vector<Node> rows;

  // Header: the title, then the Auto and Sync chips at the trailing end.
  {
    ChipButtonSpec autoChip;
    autoChip.id = prefix + QStringLiteral("/auto");
    autoChip.icon = ui::Symbol::sparkles;
    autoChip.label = QStringLiteral("Auto");
    autoChip.on = mix.autoOn;
    autoChip.help = mix.autoOn ? QStringLiteral("Following the main instruments of each song. Click to set the mix yourself.")
                               : QStringLiteral("Let Quorvane Orbel find each song's main instruments");
    // The actions capture a Defaults pointer and the prefix, not the mix read above, so each click
    // works on the stored state.
    autoChip.action = [d, prefix] { toggleMixAuto(*d, prefix); };
    ChipButtonSpec syncChip;
    syncChip.id = prefix + QStringLiteral("/sync");
    syncChip.icon = ui::Symbol::link;
    syncChip.label = mix.synced ? QStringLiteral("Synced") : QStringLiteral("Sync");
    syncChip.on = mix.synced;
    syncChip.help = mix.synced ? QStringLiteral("Pulse and Orbel move together. Click to unlink.")
                               : QStringLiteral("Make Pulse and Orbel follow exactly the same mix");
    syncChip.action = [d, prefix] { toggleMixSync(*d, prefix); };
    Node a = chipButton(ctx, autoChip);
    Node b = chipButton(ctx, syncChip);
    Node label = view::labelNode(title, panelFont(11, QFont::DemiBold), white(0.6));
    const double h = std::max({a.height(), b.height(), label.height()});
    Node header;
    header.rect = QRectF(0, 0, width, h + 2);
    // The chips are right-aligned with an 8-point gap between them; the title keeps its width
    // unless that would come within 8 points of the Auto chip, and narrows to 0 if the chips fill
    // the row.
    const double bx = width - b.width();
    const double ax = bx - 8 - a.width();
    label.rect.setWidth(std::min(label.width(), std::max(0.0, ax - 8)));
    header.children.push_back(view::at(std::move(label), 0, (h - label.height()) / 2));
    header.children.push_back(view::at(std::move(a), ax, (h - a.height()) / 2));
    header.children.push_back(view::at(std::move(b), bx, (h - b.height()) / 2));
    rows.push_back(std::move(header));
  }

  const QFont nameFont = panelFont(11, QFont::Medium);
  const QFont percentFont = panelFont(10.5, QFont::Medium);
  // The readout values are listed in the same bass, mids, treble order the loop walks, indexed by
  // i.
  const float readout[3] = {ctx.readoutMix.bass, ctx.readoutMix.mids, ctx.readoutMix.treble};
  int i = 0;
  for (Band band : {Band::bass, Band::mids, Band::treble}) {
    const QString id = prefix + QLatin1Char('/') + bandKeySuffix(band);
    // With Auto on the slider follows the live readout, otherwise the stored band value; either is
    // clamped to 0..1, with a non-finite value read as 0.
    double target = mix.autoOn ? static_cast<double>(readout[i]) : mix.value(band);
    target = std::isfinite(target) ? std::clamp(target, 0.0, 1.0) : 0.0;
    const bool dragging = ctx.pressedId == id;
    // While the pointer holds this slider the shown value jumps to the target with no animation,
    // so the knob tracks the drag; otherwise it eases with a 0.25 easeInOut.
    const double shown = ctx.anim.value(QStringLiteral("band:") + id, target,
                                        dragging ? ui::Animation::none() : ui::Animation::easeInOut(0.25), ctx.now);
    const QString percent = QString::number(bandPercent(shown)) + QLatin1Char('%');
    // The painted percentage follows the animated value, while the accessible value text gives the
    // target's percentage.
    const QString targetPercent = QString::number(bandPercent(target)) + QLatin1Char('%');
    Node name = view::textNode(bandName(band), nameFont, white(0.85), 76, false);
    SliderSpec spec;
    spec.id = id;
    spec.name = bandName(band);
    spec.value = shown;
    spec.target = target;
    // The sliders are disabled while Auto is on, when their values come from the readout.
    spec.enabled = !mix.autoOn;
    spec.valueText = targetPercent;
    spec.set = [d, prefix, band](double v) { setBandValue(*d, prefix, band, v); };
    // The slider gets what is left after the 76-point name column, the 34-point percent column and
    // 8-point gaps on both sides, but never less than 12 points.
    const double sliderWidth = std::max(12.0, width - 76 - 34 - 16);
    Node bar = slider(ctx, spec, sliderWidth);
    Node pct;
    pct.rect = QRectF(0, 0, 34, view::lineHeight(percentFont));
    pct.paint = [percentFont, percent](QPainter& p, const QRectF& r) {
      p.setFont(percentFont);
      p.setPen(white(0.6));
      const QFontMetricsF m(percentFont);
      // Digits are drawn at equal widths and right-aligned, so the text does not shift as the
      // percentage animates.
      const double w = ui::monospacedDigitsWidth(percent, m);
      ui::drawMonospacedDigits(p, QPointF(r.width() - w, (r.height() - m.height()) / 2 + m.ascent()), percent);
    };
    const double h = std::max({name.height(), bar.height(), pct.height()});
    Node row;
    row.rect = QRectF(0, 0, width, h);
    row.children.push_back(view::at(std::move(name), 0, (h - view::lineHeight(nameFont)) / 2));
    row.children.push_back(view::at(std::move(bar), 76 + 8, (h - kSliderHeight) / 2));
    row.children.push_back(view::at(std::move(pct), width - 34, (h - view::lineHeight(percentFont)) / 2));
    rows.push_back(std::move(row));
    ++i;
  }

  if (bandMixWarning(mix)) {
    const QString text = QStringLiteral("Turn at least one of these up, or nothing will move.");
    Node warning = view::textNode(text, panelFont(10.5), white(0.55), width);
    auto c = view::makeControl(prefix + QStringLiteral("/warning"), QAccessible::StaticText, text);
    warning.control = std::move(c);
    rows.push_back(std::move(warning));
  }

  // The rows stack with 6 points between them, and the whole editor is one accessibility group
  // under the prefix plus "/mix".
  Node n = view::vstack(width, 6, std::move(rows));
  auto c = view::makeControl(prefix + QStringLiteral("/mix"), QAccessible::Grouping, title);
  n.control = std::move(c);
  return n;
}

}  // namespace qo
