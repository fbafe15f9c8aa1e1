/*
 * RootView keeps one ElementSlot per Element, all created hidden in the constructor, and redraws
 * its scene whenever app state, the player or the settings signal a change. refresh() gathers
 * those sources into RootInputs and stops if nothing changed. Otherwise it asks planScene for a
 * RootPlan and runs apply() inside ui::withAnimation, so every frame, scale and presence change
 * shares one animation. apply() places each slot, creates content lazily through make(), syncs it
 * through configure() and reports the widget rectangle to app state. advance() then drops content
 * whose removal transition has ended. All signal connections use context_ as their receiver, so
 * resetting it ends them together.
 */
#include "visuals/rootview.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QTimer>

#include "core/player.h"
#include "platform/defaults.h"
#include "ui/frameclock.h"
#include "ui/gltexture.h"
#include "ui/paint.h"
#include "ui/scenerenderer.h"

namespace qo {

using ui::Animation;
using ui::SceneItem;
using ui::Transition;

namespace {

// An element's place in the stack: carries its frame, presence and transition; the
// element's own item lives inside it, filling it, while the element is shown or leaving.
class ElementSlot final : public SceneItem {
 public:
  // Set only on the artwork slot; it runs when a press is released inside the slot.
  std::function<void()> onTap;
  void pointerReleased(QPointF, bool inside) override {
    if (inside && onTap) onTap();
  }
};

// Stand-ins for the pieces drawn elsewhere until those land: the cover as a rounded tile
// and the time in large light type.
class ArtworkStandIn final : public SceneItem {
 public:
  // Loads at once, so the first frame already shows any current cover.
  ArtworkStandIn(const SceneEnv& env, double radius) : env_(env), radius_(radius) { load(); }
  void setRadius(double r) {
    radius_ = r;
    update();
  }
  // A null artwork clears the texture, and paint() then shows only the translucent base tile.
  void load() {
    if (env_.player && !env_.player->artwork().isNull())
      texture_.setImage(env_.player->artwork());
    else
      texture_.clear();
    update();
  }
  void paint(ui::GlPainter& p) override {
    // Shadow blur and drop scale with the radius: radius 20 gives a 32 blur offset 14 downward.
    p.drawShadow(bounds(), radius_, QColor::fromRgbF(0, 0, 0, 0.4), 1.6 * radius_, QPointF(0, 0.7 * radius_));
    p.fillRoundedRect(bounds(), radius_, QColor::fromRgbF(1, 1, 1, 0.08));
    // The cover is drawn last, over the base fill, clipped to the same rounded corners.
    if (!texture_.isEmpty()) p.drawTextureFill(texture_, bounds(), radius_);
  }

 private:
  SceneEnv env_;
  double radius_;
  ui::GlTexture texture_;
};

class ClockStandIn final : public SceneItem {
 public:
  explicit ClockStandIn(double height) : height_(height) {
    // Single-shot because redraw() re-arms it for the next minute boundary each time.
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { redraw(); });
    redraw();
  }
  void setHeight(double h) {
    // configure() calls this on every apply, so an unchanged height must not re-render the
    // texture.
    if (h == height_) return;
    height_ = h;
    redraw();
  }
  void paint(ui::GlPainter& p) override {
    if (texture_.isEmpty()) return;
    const QSizeF s = texture_.size();
    // The text texture keeps its own width, centred horizontally and pinned to the top of the
    // item.
    p.drawTexture(texture_, QRectF((size().width() - s.width()) / 2, 0, s.width(), s.height()));
  }

 private:
  void redraw() {
    const QDateTime now = QDateTime::currentDateTime();
    const QString time = QLocale().toString(now.time(), QStringLiteral("h:mm"));
    const QString date = QLocale().toString(now.date(), QStringLiteral("ddd d MMM"));
    // Type sizes follow the view height: 900 gives 135 for the time and 24.3 for the date.
    const QFont big = ui::systemFont(0.15 * height_, QFont::DemiBold);
    const QFont small = ui::systemFont(0.027 * height_, QFont::DemiBold);
    // The width is at least 10 plus 20 of padding, so an empty time string still gives a usable
    // texture.
    const double w = std::max(QFontMetricsF(big).horizontalAdvance(time), 10.0) + 20;
    const double h = QFontMetricsF(big).height() + QFontMetricsF(small).height() - 0.015 * height_;
    texture_.paint(QSizeF(w, h), 2.0, [&](QPainter& p) {
      p.setPen(QColor::fromRgbF(1, 1, 1, 0.62));
      p.setFont(small);
      p.drawText(QRectF(0, 0, w, QFontMetricsF(small).height()), Qt::AlignHCenter | Qt::AlignTop, date);
      p.setFont(big);
      // The time sits under the date and is pulled up by 0.015 × height, matching the height
      // reduction above.
      p.drawText(QRectF(0, QFontMetricsF(small).height() - 0.015 * height_, w, QFontMetricsF(big).height()),
                 Qt::AlignHCenter | Qt::AlignTop, time);
    });
    update();
    // Milliseconds left in the current minute: at 12:00:45.300, 45300 % 60000 leaves 14700. The
    // extra 50 ms lands the timer just past the boundary, so the new minute shows.
    const int msToMinute = 60000 - static_cast<int>(now.time().msecsSinceStartOfDay() % 60000);
    timer_.start(msToMinute + 50);
  }

  double height_;
  ui::GlTexture texture_;
  QTimer timer_;
};

// Only lyrics have different insertion and removal transitions. Lyrics leave by moving 40 to the
// right, and any value outside the switch fades.
Transition transitionOf(RootView::Element e, bool insertion) {
  using E = RootView::Element;
  switch (e) {
    case E::ring:
      return Transition::scale(0.7);
    case E::clock:
      return Transition::scale(0.94, {0.5, 0});
    case E::lyrics:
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
  return Transition::opacity();
}

const char* nameOf(RootView::Element e) {
  // Indexed by the enum value, so the order must follow the Element declaration.
  static const char* names[] = {"ring", "clock", "lyrics", "controls", "bars", "artwork", "topLeft"};
  return names[static_cast<int>(e)];
}

}  // namespace

// Slots start not present with no animation, so nothing animates in when the view is built. Only
// the artwork slot takes pointer input, and a tap expands.
RootView::RootView(const SceneEnv& env, Presentation role)
    : env_(env), role_(role), context_(std::make_unique<QObject>()) {
  name = QStringLiteral("rootView");
  for (int i = 0; i < kElementCount; ++i) {
    const auto e = static_cast<Element>(i);
    auto* s = add<ElementSlot>();
    s->name = QString::fromLatin1(nameOf(e));
    s->setTransitions(transitionOf(e, true), transitionOf(e, false));
    s->setPresent(false, Animation::none());
    if (e == Element::artwork) {
      s->setAcceptsPointer(true);
      s->onTap = [this] { expandFromArtwork(); };
    }
    slots_[static_cast<std::size_t>(i)] = s;
  }

  // Every connection has ctx as its receiver, so destroying context_ cuts them all.
  QObject* ctx = context_.get();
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
    // A new cover reloads only the artwork content, without a full refresh; if no artwork content
    // exists, nothing happens.
    QObject::connect(pl, &Player::artworkChanged, ctx, [this] {
      if (auto* a = dynamic_cast<ArtworkStandIn*>(content(Element::artwork))) a->load();
    });
  }
  if (Defaults* d = env_.defaults) QObject::connect(d, &Defaults::changed, ctx, again);
}

// Disconnects first, so no signal can reach refresh() while members are being destroyed.
RootView::~RootView() { context_.reset(); }

void RootView::attached() {
  if (auto* r = renderer()) {
    QObject::connect(r, &ui::SceneRenderer::sizeChanged, context_.get(), [this](QSizeF s) { setSize(s); });
    // An empty renderer size is skipped; sizeChanged delivers the first real size later.
    if (!r->size().isEmpty()) setSize(r->size());
  }
}

SceneItem* RootView::content(Element e) const {
  SceneItem* s = slot(e);
  // The slot's first child is its content; an empty slot yields null.
  return s && !s->children().empty() ? s->children().front().get() : nullptr;
}

// The root frame never animates; refresh() then replans for the new size.
void RootView::setSize(QSizeF size) {
  setFrame(QRectF(QPointF(0, 0), size), Animation::none());
  refresh();
}

// A missing state, player or defaults leaves those RootInputs fields at their defaults. Each unset
// setting falls back to the default given here, such as middle position or lyrics disabled.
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
  // Returns early only after the first apply, so the initial plan is always applied.
  if (!first && in == inputs_) return;
  // Without defaults the motion falls back to the bouncy spring.
  const Animation motion = env_.defaults ? motionSpring(currentMotion(*env_.defaults)) : motionSpring(Motion::bouncy);
  // The first apply is instant. Later ones get an animation chosen by keyedAnimation from old and
  // new inputs, the current animation and the motion spring.
  const Animation anim = first ? Animation::none() : keyedAnimation(inputs_, in, ui::currentAnimation(), motion);
  // Stored before apply, so a refresh triggered during apply compares against the new inputs.
  inputs_ = in;
  const RootPlan plan = planScene(role_, in);
  ui::withAnimation(anim, [&] { apply(plan, first); });
  applied_ = true;
}

void RootView::apply(const RootPlan& p, bool first) {
  // Stored first because make() and configure() read plan_.layout.artRadius.
  plan_ = p;
  const SceneLayout& l = p.layout;
  const QSizeF sz = size();
  place(Element::ring, p.ring, ringFrame(l.art));
  place(Element::clock, p.clock, clockFrame(sz));
  place(Element::lyrics, p.lyrics, l.lyrics);
  place(Element::controls, p.controls, l.card);
  place(Element::bars, p.bars, barsFrame(l.card));
  place(Element::artwork, p.artwork, l.art);
  // Inset 28 by 30 and clamped: a 20 × 20 view gives a zero-size frame instead of a negative one.
  place(Element::topLeft, p.topLeft, QRectF(28, 30, std::max(0.0, sz.width() - 28), std::max(0.0, sz.height() - 30)));

  SceneItem* controls = slot(Element::controls);
  // These run inside refresh's withAnimation, so scale and opacity animate with the same motion.
  controls->setScale(l.scale);
  controls->setOpacity(p.controlsOpacity);
  slot(Element::artwork)->setScale(p.artworkScale);
  slot(Element::topLeft)->setOpacity(p.topLeftOpacity);

  for (int i = 0; i < kElementCount; ++i)
    if (SceneItem* c = content(static_cast<Element>(i))) configure(static_cast<Element>(i), *c);

  // The widget rectangle is reported on the first apply or when it differs from the last report.
  if (first || !reported_ || *reported_ != p.widgetRect) reportWidgetRect(p.widgetRect);
}

void RootView::place(Element e, bool present, const QRectF& frame) {
  SceneItem* s = slot(e);
  // Content is created only on demand; it is not rebuilt while a leaving slot still holds it.
  if (present && s->children().empty()) {
    s->addChild(make(e));
  }
  // An element that is not on screen takes its place at once, so it comes in there.
  const bool drawn = s->isDrawn();
  const Animation& anim = drawn ? ui::currentAnimation() : Animation::none();
  s->setFrame(frame, anim);
  // Content always fills its slot from the slot's own origin, moving with the same animation.
  if (SceneItem* c = content(e)) c->setFrame(QRectF(QPointF(0, 0), frame.size()), anim);
  s->setPresent(present);
  // An element that was never drawn is dropped now. One still leaving keeps its content until
  // advance() sees its removal end.
  if (!present && !s->isDrawn() && !s->children().empty()) s->takeChild(s->children().front().get());
}

std::unique_ptr<SceneItem> RootView::make(Element e) {
  std::unique_ptr<SceneItem> item;
  switch (e) {
    case Element::artwork:
      item = std::make_unique<ArtworkStandIn>(env_, plan_.layout.artRadius);
      break;
    case Element::clock:
      item = std::make_unique<ClockStandIn>(size().height());
      break;
    default:
      item = std::make_unique<SceneItem>();
      break;
  }
  item->name = QString::fromLatin1(nameOf(e)) + QStringLiteral("View");
  return item;
}

void RootView::configure(Element e, SceneItem& item) {
  switch (e) {
    case Element::artwork:
      if (auto* a = dynamic_cast<ArtworkStandIn*>(&item)) a->setRadius(plan_.layout.artRadius);
      break;
    case Element::clock:
      if (auto* c = dynamic_cast<ClockStandIn*>(&item)) c->setHeight(size().height());
      break;
    default:
      break;
  }
}

void RootView::reportWidgetRect(const QRectF& rect) {
  // apply() compares against this to skip repeated reports.
  reported_ = rect;
  if (env_.state) env_.state->setWidgetRect(role_, rect);
}

void RootView::expandFromArtwork() {
  // Does nothing without app state or when already expanded.
  if (!env_.state || env_.state->expanded()) return;
  const Animation motion = env_.defaults ? motionSpring(currentMotion(*env_.defaults)) : motionSpring(Motion::bouncy);
  // Runs setExpanded inside withAnimation, so anything it triggers sees the motion spring as the
  // current animation.
  ui::withAnimation(motion, [&] { env_.state->setExpanded(true); });
}

// Runs the base animation step, then frees content of slots that are no longer drawn. It returns
// whether the base step is still moving.
bool RootView::advance(double now) {
  const bool moving = SceneItem::advance(now);
  // An element whose removal has ended goes, and with it its timers and textures.
  for (SceneItem* s : slots_)
    if (!s->isDrawn() && !s->children().empty()) s->takeChild(s->children().front().get());
  return moving;
}

}  // namespace qo
