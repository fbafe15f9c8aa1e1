/*
 * Lays out and animates the close, lyrics and settings buttons and the settings panel from the
 * shared state and the settings. sync repositions everything on each state or settings change.
 * syncWidget, run every frame through advance and after each settle, creates, places or removes
 * the factory-made widget over the panel. The widget exists only once the panel is fully present
 * and opaque.
 */
#include "scene/topleftbuttons.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "platform/defaults.h"
#include "state/settings.h"
#include "ui/scenerenderer.h"

namespace qo {
namespace {

// The settings panel's widget comes from the application at start-up.
TopLeftButtons::WidgetFactory& factory() {
  // Empty until the application installs one. While empty, syncWidget never creates a widget.
  static TopLeftButtons::WidgetFactory f;
  return f;
}

bool lyricsButtonShown(const SceneEnv& env) {
  return env.demo || (env.defaults && boolSetting(*env.defaults, keys::lyricsEnabled, false));
}

std::optional<double> firstScreenHeight() {
  // Without a primary screen the panel falls back to its default height.
  if (QScreen* s = QGuiApplication::primaryScreen()) return s->geometry().height();
  return std::nullopt;
}

}  // namespace

TopLeftButtons::Layout TopLeftButtons::layout(bool lyricsButton, bool panelOpen, QSizeF panelSize) {
  const double b = GlassCircleButton::kSize, s = kSpacing;
  Layout l;
  l.close = QRectF(0, 0, b, b);
  l.lyrics = QRectF(0, b + s, b, b);
  // With the lyrics button the settings button sits beside it; without it, settings takes the
  // lyrics slot in the second row.
  l.settings = QRectF(lyricsButton ? b + s : 0, b + s, b, b);
  l.panel = QRectF(QPointF(0, 2 * (b + s)), panelSize);
  const double rowWidth = lyricsButton ? 2 * b + s : b;
  // Closed, the size is the two button rows. Open, it reaches the panel's bottom and is as wide as
  // the wider of the row and the panel.
  l.size = panelOpen ? QSizeF(std::max(rowWidth, panelSize.width()), l.panel.bottom()) : QSizeF(rowWidth, 2 * b + s);
  return l;
}

QSizeF TopLeftButtons::settingsPanelSize(std::optional<double> screenHeight) {
  // Example: a 1080 screen gives a limit of 890, capped to 540×540. A 600 screen gives 540×410. A
  // very short screen clamps the height to 0.
  double limit = screenHeight && std::isfinite(*screenHeight) ? *screenHeight - 190 : 710;
  return QSizeF(540, std::max(0.0, std::min(540.0, limit)));
}

void TopLeftButtons::setSettingsWidgetFactory(WidgetFactory f) { factory() = std::move(f); }

TopLeftButtons::TopLeftButtons(const SceneEnv& env) : env_(env), watch_(env, [this] { syncWidget(); }) {
  close_ = add<GlassCircleButton>(env, ui::Symbol::xmark, false, [this] { collapse(); });
  const bool showLyrics = env_.state && env_.state->showLyrics();
  lyrics_ = add<GlassCircleButton>(env, showLyrics ? ui::Symbol::quoteBubbleFill : ui::Symbol::quoteBubble, false,
                                   [this] { toggle(&AppState::showLyrics, &AppState::setShowLyrics); });
  settings_ = add<GlassCircleButton>(env, ui::Symbol::sliderHorizontal3, false,
                                     [this] { toggle(&AppState::showSettings, &AppState::setShowSettings); });
  panel_ = add<GlassItem>(env, GlassRole::settings);
  panel_->setCornerRadius(kPanelRadius);
  panel_->setAcceptsPointer(true);  // clicks on the panel never reach the scene below
  panel_->setTransition(ui::Transition::scale(0.5, QPointF(0, 0)));
  close_->name = QStringLiteral("close");
  lyrics_->name = QStringLiteral("lyrics");
  settings_->name = QStringLiteral("settings");
  panel_->name = QStringLiteral("settingsPanel");
  // The lyrics button and the panel start absent without animation, so the first sync only shows
  // what the state asks for.
  lyrics_->setPresent(false, ui::Animation::none());
  panel_->setPresent(false, ui::Animation::none());
  if (AppState* s = env_.state) {
    QObject::connect(s, &AppState::showLyricsChanged, &observer_, [this] { sync(); });
    QObject::connect(s, &AppState::showSettingsChanged, &observer_, [this] { sync(); });
  }
  if (env_.defaults) QObject::connect(env_.defaults, &Defaults::changed, &observer_, [this] { sync(); });
  // The initial placement is applied in place rather than animated.
  ui::withAnimation(ui::Animation::none(), [this] { sync(); });
}

TopLeftButtons::~TopLeftButtons() {
  if (widget_) widget_->hide();
  // widget_ is a QPointer, so it is null if the widget was destroyed elsewhere.
  delete widget_.data();
}

TopLeftButtons::Layout TopLeftButtons::currentLayout() const {
  const bool open = env_.state && env_.state->showSettings();
  // The screen height is read again on every call.
  return layout(lyricsButtonShown(env_), open, settingsPanelSize(firstScreenHeight()));
}

void TopLeftButtons::sync() {
  const bool showLyrics = env_.state && env_.state->showLyrics();
  const bool showSettings = env_.state && env_.state->showSettings();
  const Layout l = currentLayout();
  close_->setFrame(l.close);
  lyrics_->setFrame(l.lyrics);
  lyrics_->setPresent(lyricsButtonShown(env_));
  lyrics_->setIcon(showLyrics ? ui::Symbol::quoteBubbleFill : ui::Symbol::quoteBubble);
  lyrics_->setHighlighted(showLyrics);
  settings_->setFrame(l.settings);
  settings_->setHighlighted(showSettings);
  panel_->setFrame(l.panel);
  panel_->setPresent(showSettings);
  // Rechecks the widget after the event, once the presence changes have settled.
  watch_.schedule();
}

ui::Animation TopLeftButtons::motion() const {
  // Without settings the bouncy spring is used.
  return env_.defaults ? motionSpring(currentMotion(*env_.defaults)) : motionSpring(Motion::bouncy);
}

void TopLeftButtons::collapse() {
  AppState* s = env_.state;
  if (!s) return;
  // All three changes run in one animation, so the panel, lyrics and expansion move together.
  ui::withAnimation(motion(), [s] {
    s->setShowSettings(false);
    s->setShowLyrics(false);
    s->setExpanded(false);
  });
}

void TopLeftButtons::toggle(bool (AppState::*get)() const, void (AppState::*set)(bool)) {
  AppState* s = env_.state;
  if (!s) return;
  // Reads the current value through the getter and writes its negation.
  ui::withAnimation(motion(), [s, get, set] { (s->*set)(!(s->*get)()); });
}

bool TopLeftButtons::advance(double now) {
  const bool moving = SceneItem::advance(now);
  // Runs each frame, so the widget appears as soon as the panel's presence reaches 0.999.
  syncWidget();
  return moving;
}

void TopLeftButtons::syncWidget() {
  // The widget shows once the panel has settled on screen, and goes as soon as it leaves.
  bool settled = panel_->isPresent() && panel_->presence() >= 0.999 && willShow(*panel_);
  double opacity = 1;
  // Multiplies the effective opacities up the ancestor chain, so a fading parent also hides the
  // widget.
  for (const ui::SceneItem* i = panel_; i; i = i->parent()) opacity *= i->effectiveOpacity();
  settled = settled && opacity >= 0.999;
  QWidget* host = renderer() ? qobject_cast<QWidget*>(renderer()->parent()) : nullptr;
  if (!settled || !host || !factory()) {
    if (widget_) {
      widget_->hide();  // leaves the screen now (the panel counts its watchers on show and hide)
      // Hidden at once; deleteLater defers the deletion until control returns to the event loop.
      widget_->deleteLater();
    }
    widget_ = nullptr;
    return;
  }
  if (!widget_) {
    widget_ = factory()(host);
    // A null from the factory leaves no widget, and the next call tries again.
    if (!widget_) return;
  }
  // Maps the panel's bounds to scene coordinates and aligns them to whole pixels. The geometry is
  // set only when it changes.
  const QRect place = panel_->toScene().mapRect(panel_->bounds()).toAlignedRect();
  if (widget_->geometry() != place) widget_->setGeometry(place);
  if (!widget_->isVisible()) widget_->show();
}

}  // namespace qo
