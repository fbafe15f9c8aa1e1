/*
 * Builds one presentation role's scene as a fixed stack of seven slots, each holding at most one
 * element view. Changes from the app state, player, settings and renderer size all call refresh,
 * which reads RootInputs, stops when they are unchanged, picks an animation with keyedAnimation
 * and runs apply inside it. apply sets each slot's frame, presence, scale and opacity from
 * planScene's plan, creates views on first need and reconfigures existing ones; views of slots
 * that have finished leaving are dropped in place or in advance.
 */
#include "scene/rootview.h"

#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "scene/artworkview.h"
#include "scene/audiobars.h"
#include "scene/clockview.h"
#include "scene/controlspanel.h"
#include "scene/lyricsview.h"
#include "scene/orbel.h"
#include "scene/topleftbuttons.h"
#include "ui/scenerenderer.h"

namespace qo {

using ui::Animation;
using ui::SceneItem;
using ui::Transition;

namespace {

Transition transitionOf(RootView::Element e, bool insertion) {
  using E = RootView::Element;
  switch (e) {
    case E::ring:
      return Transition::scale(0.7);
    case E::clock:
      return Transition::scale(0.94, {0.5, 0});
    case E::lyrics:
      // Lyrics enter with a transition of their own and leave with a move of (40, 0).
      if (insertion) return {true, 0.96, {0, 0.5}, {80, 0}};
      return Transition::move({40, 0});
    case E::controls:
      return Transition::scale(0.85);
    case E::bars:
      return Transition::scale(0.9, {0.5, 0});
    case E::artwork:
      return Transition::scale(0.85);
    case E::topLeft:
      return Transition::scale(0.6, {0, 0});
  }
  // Reached only for a value outside the enum.
  return Transition::opacity();
}

const char* nameOf(RootView::Element e) {
  // Indexed by the enum's value, so the names follow the Element order.
  static const char* names[] = {"ring", "clock", "lyrics", "controls", "bars", "artwork", "topLeft"};
  return names[static_cast<int>(e)];
}

}  // namespace

RootView::RootView(const SceneEnv& env, Presentation role)
    : env_(env), role_(role), context_(std::make_unique<QObject>()) {
  name = QStringLiteral("rootView");
  for (int i = 0; i < kElementCount; ++i) {
    const auto e = static_cast<Element>(i);
    // An element's place in the stack: its frame, presence and transition; the element's
    // own item lives inside it, filling it, while the element shows or leaves.
    auto* s = add<SceneItem>();
    s->name = QString::fromLatin1(nameOf(e));
    s->setTransitions(transitionOf(e, true), transitionOf(e, false));
    // Slots start absent, without animation, so nothing appears until the first apply.
    s->setPresent(false, Animation::none());
    slots_[static_cast<std::size_t>(i)] = s;
  }

  QObject* ctx = context_.get();
  // Every signal calls refresh, which itself drops changes that leave the inputs equal.
  auto again = [this] { refresh(); };
  if (AppState* st = env_.state) {
    QObject::connect(st, &AppState::presentationChanged, ctx, again);
    QObject::connect(st, &AppState::activeChanged, ctx, again);
    QObject::connect(st, &AppState::expandedChanged, ctx, again);
    QObject::connect(st, &AppState::showLyricsChanged, ctx, again);
    QObject::connect(st, &AppState::showSettingsChanged, ctx, again);
    QObject::connect(st, &AppState::uiVisibleChanged, ctx, again);
    QObject::connect(st, &AppState::powerChanged, ctx, again);
  }
  if (Player* pl = env_.player) {
    QObject::connect(pl, &Player::trackChanged, ctx, again);
    QObject::connect(pl, &Player::isPlayingChanged, ctx, again);
  }
  if (Defaults* d = env_.defaults) QObject::connect(d, &Defaults::changed, ctx, again);
}

// Destroying the context object first disconnects the handlers that capture this, so none runs
// while the rest of the view is torn down.
RootView::~RootView() { context_.reset(); }

void RootView::attached() {
  if (auto* r = renderer()) {
    QObject::connect(r, &ui::SceneRenderer::sizeChanged, context_.get(), [this](QSizeF s) { setSize(s); });
    // An empty renderer size is left for the sizeChanged signal to set.
    if (!r->size().isEmpty()) setSize(r->size());
  }
}

SceneItem* RootView::content(Element e) const {
  SceneItem* s = slot(e);
  // A slot holds its element's view as its first child, or nothing.
  return s && !s->children().empty() ? s->children().front().get() : nullptr;
}

void RootView::setSize(QSizeF size) {
  setFrame(QRectF(QPointF(0, 0), size), Animation::none());
  refresh();
}

RootInputs RootView::readInputs() const {
  RootInputs in;
  in.size = size();
  if (const AppState* s = env_.state) {
    in.presentation = s->presentation();
    in.active = s->active();
    in.expanded = s->expanded();
    in.showLyrics = s->showLyrics();
    in.showSettings = s->showSettings();
    in.uiVisible = s->uiVisible();
    in.power = s->power();
  }
  if (const Player* p = env_.player) {
    in.hasTrack = p->track().has_value();
    in.isPlaying = p->isPlaying();
  }
  if (const Defaults* d = env_.defaults) {
    in.position = readEnumSetting(*d, keys::widgetPosition, WidgetPosition::middle);
    in.widgetSize = readEnumSetting(*d, keys::widgetSize, WidgetSize::medium);
    in.lyricsSize = readEnumSetting(*d, keys::lyricsSize, LyricsSize::medium);
    in.bars = readEnumSetting(*d, keys::audioBars, BarsPlacement::orbel);
    in.wpArt = boolSetting(*d, keys::wpArt, true);
    in.wpLyrics = boolSetting(*d, keys::wpLyrics, true);
    in.wpClock = boolSetting(*d, keys::wpClock, true);
    in.wpVisualizer = boolSetting(*d, keys::wpVisualizer, true);
    in.lyricsEnabled = boolSetting(*d, keys::lyricsEnabled, false);
  }
  in.demo = env_.demo;
  return in;
}

void RootView::refresh() {
  const RootInputs in = readInputs();
  const bool first = !applied_;
  // The first call always applies, even with default inputs, so the slots get frames and the
  // widget rectangle is reported.
  if (!first && in == inputs_) return;
  const Animation motion = env_.defaults ? motionSpring(currentMotion(*env_.defaults)) : motionSpring(Motion::bouncy);
  // The first apply jumps into place; later ones animate per keyedAnimation, with the caller's
  // current animation as the fallback.
  const Animation anim = first ? Animation::none() : keyedAnimation(inputs_, in, ui::currentAnimation(), motion);
  inputs_ = in;
  const RootPlan plan = planScene(role_, in);
  // Applying inside withAnimation lets place pick the animation up through ui::currentAnimation.
  ui::withAnimation(anim, [&] { apply(plan, first); });
  applied_ = true;
}

void RootView::apply(const RootPlan& p, bool first) {
  // plan_ is stored before placing, because make and configure read the new art size, radius and
  // lyric font from it.
  plan_ = p;
  const SceneLayout& l = p.layout;
  const QSizeF sz = size();
  place(Element::ring, p.ring, ringFrame(l.art));
  place(Element::clock, p.clock, clockFrame(sz));
  place(Element::lyrics, p.lyrics, l.lyrics);
  place(Element::controls, p.controls, l.card);
  place(Element::bars, p.bars, barsFrame(l.card));
  place(Element::artwork, p.artwork, l.art);
  // The top-left buttons fill the view less 28 on the left and 30 on top, never negative.
  place(Element::topLeft, p.topLeft, QRectF(28, 30, std::max(0.0, sz.width() - 28), std::max(0.0, sz.height() - 30)));

  SceneItem* controls = slot(Element::controls);
  controls->setScale(l.scale);
  controls->setOpacity(p.controlsOpacity);
  slot(Element::artwork)->setScale(p.artworkScale);
  slot(Element::topLeft)->setOpacity(p.topLeftOpacity);

  for (int i = 0; i < kElementCount; ++i)
    if (SceneItem* c = content(static_cast<Element>(i))) configure(static_cast<Element>(i), *c);

  // The rectangle goes to the app state only on the first apply or when it differs from the last
  // one reported.
  if (first || !reported_ || *reported_ != p.widgetRect) reportWidgetRect(p.widgetRect);
}

void RootView::place(Element e, bool present, const QRectF& frame) {
  SceneItem* s = slot(e);
  // An element's view is created on first need and then kept while it shows or leaves.
  if (present && s->children().empty()) {
    s->addChild(make(e));
  }
  // An element that is not on screen takes its place at once, so it comes in there.
  const bool drawn = s->isDrawn();
  // A slot already drawn animates to its new frame; an undrawn one jumps, so an entering element
  // comes in at its final place.
  const Animation& anim = drawn ? ui::currentAnimation() : Animation::none();
  s->setFrame(frame, anim);
  if (SceneItem* c = content(e)) c->setFrame(QRectF(QPointF(0, 0), frame.size()), anim);
  s->setPresent(present);
  // An absent slot that is no longer drawn drops its view at once; one still leaving keeps it
  // until advance removes it.
  if (!present && !s->isDrawn() && !s->children().empty()) s->takeChild(s->children().front().get());
}

std::unique_ptr<SceneItem> RootView::make(Element e) {
  std::unique_ptr<SceneItem> item;
  switch (e) {
    case Element::ring:
      item = std::make_unique<OrbelVisualizer>(env_, plan_.layout.art.width());
      break;
    case Element::clock:
      item = std::make_unique<ClockView>(env_, size().height());
      break;
    case Element::lyrics:
      item = std::make_unique<LyricsView>(env_, plan_.lyricsFont);
      break;
    case Element::controls:
      item = std::make_unique<ControlsPanel>(env_);
      break;
    case Element::bars:
      item = std::make_unique<AudioBars>(env_);
      break;
    case Element::artwork: {
      auto art = std::make_unique<ArtworkView>(env_, plan_.layout.artRadius);
      // Tapping the artwork expands the scene.
      art->onTap = [this] { expandFromArtwork(); };
      item = std::move(art);
      break;
    }
    case Element::topLeft:
      item = std::make_unique<TopLeftButtons>(env_);
      break;
  }
  item->name = QString::fromLatin1(nameOf(e)) + QStringLiteral("View");
  return item;
}

void RootView::configure(Element e, SceneItem& item) {
  switch (e) {
    case Element::artwork:
      // Each view is configured only if it has the expected type; other elements are left as made.
      if (auto* a = dynamic_cast<ArtworkView*>(&item)) {
        a->setRadius(plan_.layout.artRadius);
        a->bump().setAmount(plan_.bumpAmount);
      }
      break;
    case Element::clock:
      if (auto* c = dynamic_cast<ClockView*>(&item)) c->setHeight(size().height());
      break;
    case Element::lyrics:
      if (auto* l = dynamic_cast<LyricsView*>(&item)) l->setFontSize(plan_.lyricsFont);
      break;
    case Element::ring:
      if (auto* o = dynamic_cast<OrbelVisualizer*>(&item)) o->setArtSide(plan_.layout.art.width());
      break;
    default:
      break;
  }
}

void RootView::reportWidgetRect(const QRectF& rect) {
  reported_ = rect;
  if (env_.state) env_.state->setWidgetRect(role_, rect);
}

void RootView::expandFromArtwork() {
  // Without a state, or when already expanded, there is nothing to do.
  if (!env_.state || env_.state->expanded()) return;
  const Animation motion = env_.defaults ? motionSpring(currentMotion(*env_.defaults)) : motionSpring(Motion::bouncy);
  // Expands with the user's motion spring, or the bouncy one without settings.
  ui::withAnimation(motion, [&] { env_.state->setExpanded(true); });
}

bool RootView::advance(double now) {
  const bool moving = SceneItem::advance(now);
  // An element whose removal has ended goes, and with it its timers and textures.
  for (SceneItem* s : slots_)
    if (!s->isDrawn() && !s->children().empty()) s->takeChild(s->children().front().get());
  return moving;
}

}  // namespace qo
