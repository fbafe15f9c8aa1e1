/*
 * Builds and draws the settings panel as a tree of view nodes that is rebuilt lazily. Changes to
 * the defaults, the sources, pointer state or running animations call markDirty. The next paint,
 * element query or pointer event then calls ensureBuilt, which rebuilds the sidebar, divider and
 * page columns from settings read afresh. During a page switch, the previous page stays on as a
 * second column that fades out until the page spring settles, and the frame clock keeps the panel
 * dirty while anything moves. Pointer, wheel and tooltip events are resolved against the built
 * tree and its element index by control id, and showing and hiding adjusts the shared readout
 * watcher count.
 */
#include "settings/settingspanel.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "audio/autoreadout.h"
#include "platform/defaults.h"
#include "settings/panelaccessible.h"
#include "settings/settingspage.h"
#include "theme/glass.h"
#include "ui/frameclock.h"
#include "ui/paint.h"

namespace qo {

using view::Node;

namespace {

// The page column starts at kSidebarWidth plus this width, as pageColumnRect and the divider node
// both assume.
constexpr double kDividerWidth = 1;
// Built on first call and then reused by both halves of a page switch: the settings write in
// selectPage and the column fade in rebuild.
const ui::Animation& pageSpring() {
  static const ui::Animation a = ui::Animation::spring(0.3, 0.85);
  return a;
}

// Gives a node an accessibility control that carries only an id, a role and text, with no action.
std::shared_ptr<view::Control> staticText(const QString& id, const QString& text,
                                          QAccessible::Role role = QAccessible::StaticText) {
  return view::makeControl(id, role, text);
}

// The glass behind a panel. Its rim's glow is a blur, so each look is painted once and
// shared by every panel of that size (the dropdown's and the scene's). The panel fills
// its window, so it casts no shadow there: none of it could show.
QImage glassBackdrop(QSize size, qreal dpr, const GlassSettings& look, const QVector<PaletteColor>& palette) {
  struct Entry {
    QSize size;
    qreal dpr;
    GlassSettings look;
    QVector<PaletteColor> palette;
    QImage image;
  };
  // A plain static vector with no lock, which holds at most four looks with the oldest first.
  static std::vector<Entry> cache;
  // A hit needs the size, the device pixel ratio, the glass settings and the palette all to be
  // equal, so a change to any one of them paints a new image.
  for (const Entry& e : cache)
    if (e.size == size && e.dpr == dpr && e.look == look && e.palette == palette) return e.image;
  // The image is in device pixels: a 540 by 540 panel at ratio 2 gets a 1080 by 1080 image, and
  // setting the ratio lets drawImage place it in logical units.
  QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  {
    // The painter is scoped to this block so that it finishes before the image is copied into the
    // cache.
    QPainter p(&image);
    AppGlass glass;
    glass.role = GlassRole::settings;
    glass.settings = look;
    glass.palette = palette;
    paintAppGlass(p, ui::roundedRect(QRectF(QPointF(0, 0), QSizeF(size)), SettingsPanel::kCornerRadius), glass, false);
  }
  // Evicts the oldest look before adding, so the cache never grows past four entries.
  if (cache.size() >= 4) cache.erase(cache.begin());
  cache.push_back({size, dpr, look, palette, image});
  return image;
}

}  // namespace

SettingsPanel::SettingsPanel(QWidget* parent) : SettingsPanel(AppSettingsSources::shared(), parent) {}

// sources_ is a reference, so the sources object must outlive the panel.
SettingsPanel::SettingsPanel(SettingsSources& sources, QWidget* parent) : QWidget(parent), sources_(sources) { init(); }

SettingsPanel::~SettingsPanel() {
  // Drops any pending frame callback, because that callback captures this.
  ui::FrameClock::shared().cancel(this);
  // Releases the watcher count taken in onAppear if the panel is still counted when it is
  // destroyed.
  if (watching_) onDisappear();
}

void SettingsPanel::init() {
  PanelAccessible::install();
  // The panel paints only inside its rounded shape, so the corners outside it must stay
  // transparent.
  setAttribute(Qt::WA_TranslucentBackground);
  // Without mouse tracking, moves with no button held would not arrive, and hoverId_ would never
  // update.
  setMouseTracking(true);
  setWindowTitle(QStringLiteral("Quorvane Orbel Settings"));
  // A defaults change only marks the panel dirty; the settings themselves are read again in
  // rebuild.
  connect(&sources_.defaults(), &Defaults::changed, this, &SettingsPanel::markDirty);
  // updateSize depends on the first screen's height from the sources, so the size is recomputed
  // before the panel is marked dirty.
  connect(&sources_, &SettingsSources::changed, this, [this] {
    updateSize();
    markDirty();
  });
  // Read here so that shownPage_ starts at the stored page, which means the first rebuild sees no
  // page change and starts no fade.
  settings_ = PanelSettings::read(sources_.defaults());
  shownPage_ = settings_.page;
  updateSize();
}

// A non-finite override falls through to the screen height, and a non-finite screen height falls
// through to 710. Examples: an override of 400 gives 400; a screen of 800 gives 610, capped to
// 540; a screen of 600 gives 410; an override of -5 gives 0.
double SettingsPanel::heightFor(std::optional<double> maxHeightOverride, std::optional<double> firstScreenHeight) {
  double limit = 710;
  if (maxHeightOverride && std::isfinite(*maxHeightOverride))
    limit = *maxHeightOverride;
  else if (firstScreenHeight && std::isfinite(*firstScreenHeight))
    limit = *firstScreenHeight - 190;
  return std::max(0.0, std::min(limit, kMaxHeight));
}

void SettingsPanel::setMaxHeightOverride(std::optional<double> height) {
  maxHeightOverride_ = height;
  updateSize();
  markDirty();
}

void SettingsPanel::setDrawsGlass(bool draws) {
  drawsGlass_ = draws;
  // Only a repaint is needed, because the glass is drawn in paintEvent and is not part of the node
  // tree.
  update();
}

void SettingsPanel::updateSize() {
  // Rounded to whole pixels, so a height of 409.6 becomes 410.
  const int h = static_cast<int>(std::lround(heightFor(maxHeightOverride_, sources_.firstScreenHeight())));
  const QSize size(static_cast<int>(kWidth), h);
  // setFixedSize is called only when the size actually differs, which spares a resize on every
  // source change.
  if (minimumSize() != size || maximumSize() != size) setFixedSize(size);
}

QSize SettingsPanel::sizeHint() const {
  // Uses the same formula as updateSize, so the hint matches the fixed size.
  return QSize(static_cast<int>(kWidth),
               static_cast<int>(std::lround(heightFor(maxHeightOverride_, sources_.firstScreenHeight()))));
}

QRectF SettingsPanel::pageColumnRect() const {
  // With a panel 540 wide, the column starts at 157 and is 383 wide.
  const double left = kSidebarWidth + kDividerWidth;
  return QRectF(left, 0, width() - left, height());
}

void SettingsPanel::scrollTo(double offset) {
  // The limit comes from the heights recorded by the last current-page build. Content of 900 in a
  // 540 viewport allows offsets from 0 to 360, content that fits allows only 0, and NaN resets the
  // offset to 0.
  const double limit = std::max(0.0, contentHeight_ - viewportHeight_);
  const double s = std::isfinite(offset) ? std::clamp(offset, 0.0, limit) : 0.0;
  // An unchanged offset returns early, so no rebuild is triggered.
  if (s == scroll_) return;
  scroll_ = s;
  markDirty();
}

void SettingsPanel::selectPage(SettingsPage page) {
  // Only writes the page to the defaults, inside the page spring. The switch reaches shownPage_
  // through Defaults::changed, markDirty and the next rebuild.
  ui::withAnimation(pageSpring(), [&] { sources_.defaults().set(keys::settingsPage, toRaw(page)); });
}

void SettingsPanel::motionSpring(const std::function<void()>& action) {
  // Uses the spring for the user's current motion setting, not the fixed page spring.
  ui::withAnimation(qo::motionSpring(currentMotion(sources_.defaults())), action);
}

// --- Warnings and page texts -------------------------------------------------------------

bool SettingsPanel::pageWarning(SettingsPage page, const WarningInputs& in) {
  // General warns only when the overlay is off for a reason and the user has not turned it off.
  // Lyrics warns only when translation is on and some note needs a download. Permissions warns
  // when either automation state is denied, and every other page never warns.
  switch (page) {
    case SettingsPage::general: return in.overlayOffReason.has_value() && !in.overlayDisabled;
    case SettingsPage::lyrics:
      return in.translate && std::any_of(in.notes.begin(), in.notes.end(), [](const auto& n) { return n.needsDownload; });
    case SettingsPage::permissions:
      return in.spotify == AutomationState::denied || in.music == AutomationState::denied;
    default: return false;
  }
}

bool SettingsPanel::pageWarning(SettingsPage page) const {
  // Queries only the sources that the page's case reads and leaves the other inputs at their
  // defaults, so asking about one page does not poll every source.
  WarningInputs in;
  in.overlayDisabled = settings_.overlayDisabled;
  in.translate = settings_.translate;
  if (page == SettingsPage::general) in.overlayOffReason = sources_.overlayOffReason();
  if (page == SettingsPage::lyrics) in.notes = sources_.translationNotes();
  if (page == SettingsPage::permissions) {
    in.spotify = sources_.spotifyAccess();
    in.music = sources_.musicAccess();
  }
  return pageWarning(page, in);
}

// --- Building ------------------------------------------------------------------------------

void SettingsPanel::markDirty() {
  // Only flags the tree and schedules a paint. Several changes within one event therefore lead to
  // a single rebuild at the next ensureBuilt.
  dirty_ = true;
  update();
}

void SettingsPanel::ensureBuilt() {
  if (dirty_) rebuild();
}

ThemeColors SettingsPanel::animatedColors(const ThemeColors& target, double now) {
  // A theme switch uses a quicker 0.35 ease and other colour changes use 0.6. The first call can
  // never count as a switch, because colorsSet_ is still false.
  const bool themeChanged = colorsSet_ && colorsTheme_ != settings_.theme;
  const ui::Animation anim = themeChanged ? ui::Animation::easeInOut(0.35) : ui::Animation::easeInOut(0.6);
  colorsTheme_ = settings_.theme;
  colorsSet_ = true;
  // Handles colours a theme may lack. A missing target fades from the last shown colour to zero
  // alpha, and once it drops below 0.002 alpha it becomes none. The fixed fallback applies only
  // when the last shown value was already none.
  auto optional = [&](const char* key, const std::optional<QColor>& want, const QColor& fallback) -> std::optional<QColor> {
    const QColor shown = anim_.color(QString::fromLatin1(key), want ? *want : withAlpha(fallback, 0), anim, now);
    if (!want && shown.alphaF() < 0.002f) return std::nullopt;
    return shown;
  };
  ThemeColors c = target;
  c.wash = optional("c.wash", target.wash, colors_.wash.value_or(QColor(0, 0, 0)));
  c.sidebar = optional("c.sidebar", target.sidebar, colors_.sidebar.value_or(QColor(0, 0, 0)));
  c.cardBorder = optional("c.cardBorder", target.cardBorder, colors_.cardBorder.value_or(QColor(255, 255, 255)));
  // Colours that every theme has animate straight to their target, keyed by name in anim_.
  c.card = anim_.color(QStringLiteral("c.card"), target.card, anim, now);
  c.accent = anim_.color(QStringLiteral("c.accent"), target.accent, anim, now);
  c.onAccent = anim_.color(QStringLiteral("c.onAccent"), target.onAccent, anim, now);
  c.muted = anim_.color(QStringLiteral("c.muted"), target.muted, anim, now);
  // colors_ keeps the shown colours for the wash in paintEvent and as the fade source on the next
  // call.
  colors_ = c;
  return c;
}

void SettingsPanel::rebuild() {
  auto& clock = ui::FrameClock::shared();
  const double now = clock.now();
  settings_ = PanelSettings::read(sources_.defaults());
  // A new page starts a cross-fade. The old page keeps its scroll offset for the leaving column,
  // the new page starts at the top, and the fade restarts from 0 towards 1.
  if (settings_.page != shownPage_) {
    previousPage_ = shownPage_;
    previousScroll_ = scroll_;
    scroll_ = 0;
    shownPage_ = settings_.page;
    pageFade_ = ui::Animated<double>(0.0);
    pageFade_.set(1.0, pageSpring(), now);
  }
  pageFade_.advance(now);
  // Once the fade has settled, the old page is forgotten and no longer built.
  if (!pageFade_.isAnimating()) previousPage_.reset();

  const ThemeColors colors = animatedColors(ThemeColors::make(settings_.theme, sources_.palette()), now);
  // The pressed id is passed down only while the pointer is still inside the pressed control, so
  // the pressed look lifts when the pointer drags out.
  PanelContext ctx{colors, anim_, now, pressInside_ ? pressedId_ : QString(), hoverId_, sources_.defaults(),
                   sources_.readoutMix()};
  builtAt_ = now;

  const double w = width(), h = height();
  Node root;
  root.rect = QRectF(0, 0, w, h);
  root.children.push_back(sidebar(ctx, h));
  Node line;
  line.rect = QRectF(kSidebarWidth, 0, kDividerWidth, h);
  line.paint = [](QPainter& p, const QRectF& r) { p.fillRect(r, white(0.1)); };
  root.children.push_back(std::move(line));
  // A spring can overshoot past 1, so the fade is clamped before it is used as the two columns'
  // opacities, which always sum to 1.
  const double fade = std::clamp(pageFade_.value(), 0.0, 1.0);
  const QRectF column = pageColumnRect();
  if (previousPage_) {
    // Built with leaving set, so this column neither records heights nor clamps scroll_.
    Node old = pageColumn(ctx, *previousPage_, column.width(), h, previousScroll_, true);
    old.opacity = 1 - fade;
    root.children.push_back(std::move(old));
  }
  Node current = pageColumn(ctx, shownPage_, column.width(), h, scroll_, false);
  current.opacity = fade;
  root.children.push_back(std::move(current));

  root_ = std::move(root);
  // The old index is kept only so the accessibility layer can compare the old elements with the
  // new ones.
  view::ElementIndex before = std::move(elements_);
  elements_ = view::indexElements(root_);
  dirty_ = false;
  if (QAccessible::isActive()) PanelAccessible::announce(this, before, elements_);

  // While anything animates, the frame clock advances the animations each frame and forces another
  // rebuild. The callback reports whether anything is still moving.
  if (anim_.animating() || pageFade_.isAnimating()) {
    clock.request(this, [this](double t) {
      const bool moving = anim_.advance(t);
      pageFade_.advance(t);
      dirty_ = true;
      update();
      return moving || pageFade_.isAnimating();
    });
  }
}

// Lays out the name, the page list and the version from top to bottom, advancing y as it goes.
Node SettingsPanel::sidebar(PanelContext& ctx, double height) {
  Node bar;
  bar.rect = QRectF(0, 0, kSidebarWidth, height);
  bar.clip = true;
  // With no sidebar colour in the theme, the bar gets no fill and the glass shows through.
  if (ctx.colors.sidebar) {
    const QColor fill = *ctx.colors.sidebar;
    bar.paint = [fill](QPainter& p, const QRectF& r) { p.fillRect(r, fill); };
  }
  const double inner = kSidebarWidth - 20;
  double y = 10;
  {
    const QFont font = panelFont(12, QFont::Bold);
    Node name = view::textNode(QStringLiteral("Quorvane Orbel"), font, white(0.9), inner - 20, false);
    bar.children.push_back(view::at(std::move(name), 20, y + 4));
    // The next block starts below a top pad of 4, the name's line height and a gap of 10.
    y += 4 + view::lineHeight(font) + 10;
  }
  Node list;
  list.control = staticText(QStringLiteral("sidebar"), QStringLiteral("Pages"), QAccessible::PageTabList);
  double ly = 0;
  bool first = true;
  for (SettingsPage page : allCases<SettingsPage>()) {
    // Items sit 2 apart, and ly ends as the list's total height.
    if (!first) ly += 2;
    first = false;
    SidebarItemSpec spec;
    spec.page = page;
    spec.selected = page == shownPage_;
    spec.warning = pageWarning(page);
    spec.colors = ctx.colors;
    // The page is captured by value, so each item selects its own page.
    spec.action = [this, page] { selectPage(page); };
    Node item = sidebarItem(ctx, spec, inner);
    item.rect.moveTopLeft(QPointF(0, ly));
    ly += item.height();
    list.children.push_back(std::move(item));
  }
  list.rect = QRectF(10, y + 2, inner, ly);
  bar.children.push_back(std::move(list));

  const QFont vfont = panelFont(10);
  const QString versionText = QStringLiteral("Version ") + sources_.appVersion();
  Node version = view::textNode(versionText, vfont, white(0.4), inner - 20, false);
  version.control = staticText(QStringLiteral("version"), versionText);
  // The version sits 10 above the bottom edge. In a short panel, it instead follows the list at 8
  // below, so the two never overlap.
  const double vy = std::max(y + 2 + ly + 8, height - 10 - version.height());
  bar.children.push_back(view::at(std::move(version), 20, vy));
  return bar;
}

Node SettingsPanel::pageHeader(PanelContext& ctx, SettingsPage page, double width) {
  // With tiles, a 24-square tinted symbol comes before the title, both are centred in a row at
  // least 24 high, and the title moves right by 32.
  const bool serif = ctx.colors.serif, tiles = ctx.colors.tiles;
  const QFont titleFont = panelFont(serif ? 20 : 18, QFont::Bold, serif);
  Node titleRow;
  double x = 0;
  const double titleH = view::lineHeight(titleFont);
  const double rowH = std::max(titleH, tiles ? 24.0 : 0.0);
  if (tiles) {
    Node tile;
    tile.rect = QRectF(0, (rowH - 24) / 2, 24, 24);
    const QColor tint = pageTint(page);
    const ui::Symbol symbol = pageSymbol(page);
    tile.paint = [tint, symbol](QPainter& p, const QRectF& r) {
      p.setRenderHint(QPainter::Antialiasing);
      p.fillPath(ui::roundedRect(r, 7), tint);
      ui::drawSymbol(p, symbol, r.center(), 12, white(1), QFont::Bold);
    };
    titleRow.children.push_back(std::move(tile));
    x = 24 + 8;
  }
  Node title = view::textNode(pageTitle(page), titleFont, white(1), std::max(0.0, width - x), false);
  title.control = staticText(QStringLiteral("header/title"), pageTitle(page), QAccessible::Heading);
  titleRow.children.push_back(view::at(std::move(title), x, (rowH - titleH) / 2));
  titleRow.rect = QRectF(0, 0, width, rowH);
  Node subtitle = view::textNode(pageSubtitle(page), panelFont(11.5, QFont::Normal, serif, serif), ctx.colors.muted, width);
  subtitle.control = staticText(QStringLiteral("header/subtitle"), pageSubtitle(page));
  std::vector<Node> parts;
  parts.push_back(std::move(titleRow));
  parts.push_back(std::move(subtitle));
  Node header = view::vstack(width, 3, std::move(parts));
  // Adds 2 below the stacked title and subtitle.
  header.rect.setHeight(header.height() + 2);
  return header;
}

std::vector<Node> SettingsPanel::pageContent(PanelContext& ctx, SettingsPage page, double width) {
  // Power and permissions are wrapped in a single card here, with 24 removed for the card's
  // padding of 12 on each side. The other pages build their own cards.
  switch (page) {
    case SettingsPage::general: return generalPage(ctx, width);
    case SettingsPage::customise: return customisePage(ctx, width);
    case SettingsPage::appearance: return appearancePage(ctx, width);
    case SettingsPage::visualizer: return visualizerPage(ctx, width);
    case SettingsPage::lyrics: return lyricsPage(ctx, width);
    case SettingsPage::lockScreen: return lockScreenPage(ctx, width);
    case SettingsPage::wallpaper: return wallpaperPage(ctx, width);
    case SettingsPage::power: {
      std::vector<Node> out;
      out.push_back(card(ctx, width, powerPage(ctx, width - 24)));
      return out;
    }
    case SettingsPage::permissions: {
      std::vector<Node> out;
      out.push_back(card(ctx, width, permissionsPage(ctx, width - 24)));
      return out;
    }
    case SettingsPage::about: return aboutPage(ctx, width);
  }
  // Reached only for a value outside the listed pages.
  return {};
}

Node SettingsPanel::pageColumn(PanelContext& ctx, SettingsPage page, double width, double viewport, double scroll,
                               bool leaving) {
  // Leaves a margin of 18 on each side of the column.
  const double inner = std::max(0.0, width - 36);
  std::vector<Node> parts;
  parts.push_back(pageHeader(ctx, page, inner));
  parts.push_back(view::vstack(inner, 12, pageContent(ctx, page, inner)));
  Node content = view::vstack(inner, 14, std::move(parts));
  // Adds 16 of padding at the top and 16 at the bottom.
  const double total = content.height() + 32;
  // Only the current page records heights and clamps scroll_. For example, content 800 high in a
  // 540 viewport gives a total of 832, so the offset is limited to 292. The leaving page draws
  // with its frozen offset.
  if (!leaving) {
    contentHeight_ = total;
    viewportHeight_ = viewport;
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, total - viewport));
    scroll = scroll_;
  }
  Node column;
  column.rect = QRectF(kSidebarWidth + kDividerWidth, 0, width, viewport);
  column.clip = true;
  column.leaving = leaving;
  column.control = staticText(QStringLiteral("page"), pageTitle(page), QAccessible::Pane);
  // The content sits 18 in and 16 down, shifted up by the scroll offset.
  column.children.push_back(view::at(std::move(content), 18, 16 - scroll));
  return column;
}

// --- The pieces ------------------------------------------------------------------------------

Node SettingsPanel::caption(PanelContext& ctx, const QString& text, double width) {
  Node n = view::textNode(text, panelFont(10.5), ctx.colors.muted, width);
  // The id includes the caption's text, so different captions get different ids in the element
  // index.
  n.control = staticText(QStringLiteral("caption:") + text, text);
  return n;
}

Node SettingsPanel::cardBackground(PanelContext& ctx, Node content) {
  const QColor fill = ctx.colors.card;
  const std::optional<QColor> border = ctx.colors.cardBorder;
  content.paint = [fill, border](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ui::roundedRect(r, 14), fill);
    // The border is inset by half of its 0.75 width, so the whole stroke stays inside the filled
    // shape.
    if (border) p.strokePath(ui::roundedRect(r.adjusted(0.375, 0.375, -0.375, -0.375), 14), QPen(*border, 0.75));
  };
  return content;
}

Node SettingsPanel::card(PanelContext& ctx, double width, std::vector<Node> content) {
  // Leaves padding of 12 on each side, which is why the card adds 24 to the stack's height.
  const double inner = std::max(0.0, width - 24);
  Node stack = view::vstack(inner, 10, std::move(content));
  Node n;
  n.rect = QRectF(0, 0, width, stack.height() + 24);
  n.children.push_back(view::at(std::move(stack), 12, 12));
  return cardBackground(ctx, std::move(n));
}

Node SettingsPanel::settingRow(PanelContext&, const QString& title, double width,
                               const std::function<Node(double)>& control) {
  Node label = view::labelNode(title, panelFont(12.5, QFont::DemiBold), white(0.92));
  // Title, a flexible space of at least 8 and the control, 12 apart.
  const double controlWidth = std::clamp(width - label.width() - 32, 0.0, 210.0);
  Node c = control(controlWidth);
  const double h = std::max(label.height(), c.height());
  Node row;
  row.rect = QRectF(0, 0, width, h);
  // Centres the control in its slot at the right edge. For example, with a width of 383 and a
  // label 100 wide, the slot is 210 wide, so a control 150 wide starts at 203.
  const double cx = width - controlWidth + (controlWidth - c.width()) / 2;
  // The label is narrowed so the slot and the 32 of gaps still fit.
  label.rect.setWidth(std::min(label.width(), std::max(0.0, width - controlWidth - 32)));
  row.children.push_back(view::at(std::move(label), 0, (h - label.height()) / 2));
  row.children.push_back(view::at(std::move(c), cx, (h - c.height()) / 2));
  return row;
}

Node SettingsPanel::toggleRow(PanelContext& ctx, const QString& id, const QString& title, const QString& key,
                              bool current, const std::vector<std::pair<bool, QString>>& options, double width,
                              bool invert) {
  // The lambda captures by reference, which holds because settingRow calls it before returning.
  return settingRow(ctx, title, width, [&](double w) {
    return segmented(ctx, id, title, boolOptions(ctx.defaults, key, current, options, invert), w);
  });
}

Node SettingsPanel::chipsRow(PanelContext& ctx, const QString& title, const std::vector<ChipItem>& items, double width) {
  return settingRow(ctx, title, width, [&](double w) { return toggleChips(ctx, QStringLiteral("chips"), title, items, w); });
}

Node SettingsPanel::customRow(PanelContext& ctx, const QString& title, double width,
                              const std::function<Node(double)>& control) {
  return settingRow(ctx, title, width, control);
}

Node SettingsPanel::block(PanelContext& ctx, Node row, const QString& captionText, double width) {
  std::vector<Node> parts;
  parts.push_back(std::move(row));
  parts.push_back(caption(ctx, captionText, width));
  return view::vstack(width, 5, std::move(parts));
}

Node SettingsPanel::divider(double width) {
  Node n;
  n.rect = QRectF(0, 0, width, 1);
  n.paint = [](QPainter& p, const QRectF& r) { p.fillRect(r, white(0.08)); };
  return n;
}

void SettingsPanel::makeButton(PanelContext& ctx, Node& n, const QString& id, const QString& title, bool enabled,
                               std::function<void()> action, const QString& tooltip) {
  // Multiplies the opacity, so it compounds with any dimming already applied to the node.
  if (!enabled) n.opacity *= 0.4;
  auto c = view::makeControl(id, QAccessible::Button, title);
  c->tooltip = tooltip;
  c->description = tooltip;
  c->enabled = enabled;
  c->action = std::move(action);
  n.control = std::move(c);
  applyPressLook(ctx, n, id, 1.0);
}

Node SettingsPanel::textButton(PanelContext& ctx, const QString& id, const QString& title, double size, QColor color,
                               bool enabled, std::function<void()> action, const QString& tooltip) {
  Node n = view::labelNode(title, panelFont(size, QFont::DemiBold), color);
  makeButton(ctx, n, id, title, enabled, std::move(action), tooltip);
  return n;
}

Node SettingsPanel::linkButton(PanelContext& ctx, const QString& id, const QString& title, std::function<void()> action,
                               bool enabled) {
  // The capsule label: 11-point semibold white on white at 0.2, padded 10 and 4.
  const QFont font = panelFont(11, QFont::DemiBold);
  Node n;
  // The text width is rounded up, plus 10 of padding on each side.
  n.rect = QRectF(0, 0, std::ceil(view::textWidth(title, font)) + 20, view::lineHeight(font) + 8);
  n.paint = [font, title](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ui::roundedRect(r, r.height() / 2), white(0.2));
    p.setFont(font);
    p.setPen(white(1));
    p.drawText(r, Qt::AlignCenter, title);
  };
  makeButton(ctx, n, id, title, enabled, std::move(action));
  return n;
}

Node SettingsPanel::turnOnBanner(PanelContext& ctx, const QString& id, const QString& text, std::function<void()> action,
                                 double width) {
  Node button = linkButton(ctx, id + QStringLiteral("/turnOn"), QStringLiteral("Turn On"),
                           [this, action = std::move(action)] { motionSpring(action); });
  button.control->description = text;
  const double bw = button.width(), bh = button.height();
  // The notice takes all the width except the button and a gap of 8.
  Node notice = view::textNode(text, panelFont(11.5, QFont::Medium), white(0.75), std::max(0.0, width - bw - 8));
  notice.control = staticText(id + QStringLiteral("/text"), text);
  const double h = std::max(notice.height(), bh);
  Node row;
  row.rect = QRectF(0, 0, width, h);
  row.children.push_back(view::at(std::move(notice), 0, (h - notice.height()) / 2));
  row.children.push_back(view::at(std::move(button), width - bw, (h - bh) / 2));
  return row;
}

std::optional<Node> SettingsPanel::appearing(PanelContext& ctx, const QString& key, bool present,
                                             const std::function<Node()>& build, bool move) {
  // Presence animates towards 1 or 0 under a per-key name, so each appearing node needs its own
  // key.
  const double raw = ctx.anim.value(QStringLiteral("appear:") + key, present ? 1.0 : 0.0,
                                    qo::motionSpring(settings_.motion), ctx.now);
  const double f = std::clamp(raw, 0.0, 1.0);
  // Once it has faded out, build is not even called.
  if (!present && f <= 0.001) return std::nullopt;
  Node content = build();
  // When fully present, the content is returned as is, with no wrapping slot.
  if (present && f >= 0.999) return content;
  const double h = content.height();
  Node slot;
  // In motion, the content sits in a clipped slot whose height is h times f. At f = 0.5, a row 40
  // high gets a slot 20 high at half opacity, with the content raised by 20 when move is set.
  slot.rect = QRectF(0, 0, content.width(), h * f);
  slot.clip = true;
  slot.opacity = f;
  slot.presence = f;
  slot.leaving = !present;
  content.rect.moveTopLeft(QPointF(0, move ? -(1 - f) * h : 0));
  slot.children.push_back(std::move(content));
  return slot;
}

Node SettingsPanel::dimmed(PanelContext& ctx, const QString& key, Node node, bool off) {
  node.opacity *= ctx.anim.value(QStringLiteral("dim:") + key, off ? 0.45 : 1.0, qo::motionSpring(settings_.motion), ctx.now);
  // Disabled at once, while only the opacity animates.
  node.disabled = off;
  return node;
}

// --- Painting and events -----------------------------------------------------------------------

void SettingsPanel::paintEvent(QPaintEvent*) {
  ensureBuilt();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = ui::roundedRect(QRectF(rect()), kCornerRadius);
  // The glass is drawn before the clip is set, and only when this panel is its own window.
  if (drawsGlass_)
    p.drawImage(QPointF(0, 0), glassBackdrop(size(), devicePixelRatioF(), GlassSettings::read(sources_.defaults()),
                                             sources_.palette()));
  p.setClipPath(shape);
  if (colors_.wash) p.fillPath(shape, *colors_.wash);
  view::paintNode(p, root_);
}

void SettingsPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // watching_ keeps repeated show events from counting the panel twice.
  if (!watching_) onAppear();
}

void SettingsPanel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (watching_) onDisappear();
}

void SettingsPanel::onAppear() {
  watching_ = true;
  autoReadoutWatchers.fetch_add(1);
  // Permissions are refreshed each time the panel appears, followed by a size update and a
  // rebuild.
  sources_.refreshPermissions();
  updateSize();
  markDirty();
}

void SettingsPanel::onDisappear() {
  watching_ = false;
  autoReadoutWatchers.fetch_sub(1);
  // Clears the pointer state so that a press or hover does not survive a hide.
  pressedId_.clear();
  hoverId_.clear();
}

void SettingsPanel::runAction(const view::Control& control) {
  // A copy is taken, so the call does not rely on the control's stored function staying unchanged
  // while the action runs.
  const std::function<void()> action = control.action;
  if (!action) return;
  ui::withAnimation(control.actionAnimation, action);
}

void SettingsPanel::setSliderFromPoint(const view::Control& c, const QRectF& rect, QPointF point) {
  if (!c.setValue) return;
  // The track spans the rect minus the inset on both sides. For example, a rect 200 wide at x = 0
  // with an inset of 10, pressed at x = 60, gives f = 50 / 180 ≈ 0.28, which sets 27.8 on a 0 to
  // 100 range.
  const double span = rect.width() - 2 * c.trackInset;
  const double f = span > 0 ? std::clamp((point.x() - rect.left() - c.trackInset) / span, 0.0, 1.0) : 0.0;
  c.setValue(c.minimum + f * (c.maximum - c.minimum));
}

const view::ElementIndex& SettingsPanel::elements() {
  ensureBuilt();
  return elements_;
}

bool SettingsPanel::activate(const QString& id) {
  ensureBuilt();
  const view::Element* e = elements_.find(id);
  if (!e || !e->enabled || !e->control->action) return false;
  // The shared pointer keeps the control alive during runAction, even if elements_ is rebuilt in
  // the meantime.
  const std::shared_ptr<view::Control> c = e->control;
  runAction(*c);
  return true;
}

bool SettingsPanel::setElementValue(const QString& id, double value) {
  ensureBuilt();
  const view::Element* e = elements_.find(id);
  // Rejects non-finite values and clamps the rest to the control's range.
  if (!e || !e->enabled || !e->control->continuous || !e->control->setValue || !std::isfinite(value)) return false;
  const std::shared_ptr<view::Control> c = e->control;
  c->setValue(std::clamp(value, c->minimum, c->maximum));
  return true;
}

void SettingsPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  ensureBuilt();
  const view::Hit hit = view::hitTest(root_, event->position(), true);
  if (!hit.node) return;
  const std::shared_ptr<view::Control> c = hit.node->control;
  // The press is remembered by id rather than by pointer, because rebuilds replace every node.
  pressedId_ = c->id;
  pressInside_ = true;
  // A continuous control starts dragging at once and takes its value from the press point.
  dragging_ = c->continuous;
  if (dragging_) setSliderFromPoint(*c, hit.rect, event->position());
  markDirty();
}

void SettingsPanel::mouseMoveEvent(QMouseEvent* event) {
  ensureBuilt();
  const QPointF pos = event->position();
  // While pressed, a drag moves the slider within the element's rect, and a button tracks whether
  // the pointer is still inside it to switch the pressed look.
  if (!pressedId_.isEmpty()) {
    const view::Element* e = elements_.find(pressedId_);
    if (dragging_) {
      if (e && e->enabled) {
        const std::shared_ptr<view::Control> c = e->control;
        setSliderFromPoint(*c, e->rect, pos);
      }
    } else {
      const bool inside = e && e->rect.contains(pos);
      if (inside != pressInside_) {
        pressInside_ = inside;
        markDirty();
      }
    }
  }
  const view::Hit hit = view::hitTest(root_, pos, false);
  const QString hover = hit.node ? hit.node->control->id : QString();
  if (hover != hoverId_) {
    hoverId_ = hover;
    markDirty();
  }
}

void SettingsPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || pressedId_.isEmpty()) return;
  ensureBuilt();
  const view::Element* e = elements_.find(pressedId_);
  std::shared_ptr<view::Control> run;
  // An action runs only for a button released over its own element; a drag never runs one on
  // release.
  if (e && !dragging_ && e->enabled && e->rect.contains(event->position())) run = e->control;
  pressedId_.clear();
  pressInside_ = false;
  dragging_ = false;
  markDirty();
  // Runs after the pointer state is reset, so the action sees no press in progress.
  if (run) runAction(*run);
}

void SettingsPanel::wheelEvent(QWheelEvent* event) {
  if (!pageColumnRect().contains(event->position())) return;
  // Pixel deltas are used when present. Otherwise one notch of 120 angle units scrolls 40, and
  // scrolling down gives a negative y, which raises the offset.
  const double delta = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 120.0 * 40.0;
  scrollTo(scroll_ - delta);
  event->accept();
}

void SettingsPanel::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (!hoverId_.isEmpty()) {
    hoverId_.clear();
    markDirty();
  }
}

bool SettingsPanel::event(QEvent* event) {
  // Tooltips come from the built tree. With an empty tip, any shown tip is hidden and the event is
  // ignored. Otherwise the tip stays up while the pointer is over the control's rect, and true is
  // returned either way.
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    ensureBuilt();
    const view::Hit hit = view::hitTest(root_, help->pos(), false);
    const QString tip = hit.node ? hit.node->control->tooltip : QString();
    if (tip.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), tip, this, hit.rect.toAlignedRect());
    }
    return true;
  }
  return QWidget::event(event);
}

}  // namespace qo
