/*
 * The tile alternates between two picture slots. show() either fades the current slot out and the
 * other in, swaps the texture in place when the address is the same, or fades out on a null image.
 * artworkChanged() reacts to the player and scales large covers on the thread pool. A generation
 * counter and a guard on observer_ drop stale or orphaned results. advance() drives both opacity
 * animations, and paint() draws the shadow, the tile, the placeholder, then the leaving and coming
 * pictures.
 */
#include "scene/artworkview.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

#include "nowplaying/player.h"
#include "ui/frameclock.h"
#include "ui/glpainter.h"
#include "ui/symbolitem.h"

namespace qo {
namespace {

QColor withAlpha(QColor c, double a) {
  c.setAlphaF(static_cast<float>(std::clamp(a, 0.0, 1.0)));
  return c;
}

double now() { return ui::FrameClock::shared().now(); }

}  // namespace

ArtworkView::ArtworkView(const SceneEnv& env, double radius) : env_(env), bump_(env, *this) {
  setAcceptsPointer(true);
  setRadius(radius);
  for (auto& p : pictures_) p.texture.setMipmapped(true);
  if (env_.player) {
    QObject::connect(env_.player, &Player::artworkChanged, &observer_, [this] { artworkChanged(); });
    // Artwork already present at construction appears at once, without a fade.
    if (!env_.player->artwork().isNull()) {
      const std::optional<Track>& t = env_.player->track();
      show(env_.player->artwork(), t ? t->artworkURL : std::nullopt, env_.player->artwork().cacheKey(),
           ui::Animation::none());
    }
  }
}

ArtworkView::~ArtworkView() = default;

void ArtworkView::setRadius(double radius) {
  // Non-finite radii are ignored, negative ones become 0, and an unchanged radius causes no
  // repaint.
  if (!std::isfinite(radius)) return;
  radius = std::max(0.0, radius);
  if (radius == radius_) return;
  radius_ = radius;
  update();
}

void ArtworkView::artworkChanged() {
  const QImage image = env_.player ? env_.player->artwork() : QImage();
  const std::optional<Track>& track = env_.player ? env_.player->track() : std::optional<Track>();
  std::optional<QUrl> url = track ? track->artworkURL : std::nullopt;
  const ui::Animation animation = ui::currentAnimation().isNone() ? fadeAnimation() : ui::currentAnimation();
  // Every change bumps the generation, even one shown at once, so a scaled result still pending
  // for an earlier cover is thrown away.
  const quint64 generation = ++generation_;
  if (image.isNull() || (image.width() <= kMaxTextureSide && image.height() <= kMaxTextureSide)) {
    show(image, url, image.cacheKey(), animation);
    return;
  }
  // The same large image is already on screen, so it is not scaled again.
  if (pictures_[current_].shown && pictures_[current_].source == image.cacheKey()) return;
  // A large cover is scaled down off the main thread, then shown as if it had just come.
  QPointer<QObject> guard(&observer_);
  // The guard watches observer_, which dies with the view, so the result is dropped once the view
  // is gone. The key stays the unscaled image's cache key so the check above matches next time.
  QThreadPool::globalInstance()->start([this, guard, image, url, animation, generation] {
    const QImage scaled = image.scaled(kMaxTextureSide, kMaxTextureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QMetaObject::invokeMethod(qApp, [this, guard, scaled, url, animation, generation, key = image.cacheKey()] {
      if (!guard || generation != generation_) return;
      show(scaled, url, key, animation);
    });
  });
}

void ArtworkView::show(const QImage& image, std::optional<QUrl> url, qint64 source, const ui::Animation& animation) {
  const double t = now();
  Picture& cur = pictures_[current_];
  // A null image fades the current slot out without switching slots.
  if (image.isNull()) {
    if (cur.shown) {
      cur.shown = false;
      cur.opacity.set(0.0, animation, t);
      animationStarted();
    }
    update();
    return;
  }
  if (cur.shown && cur.url == url) {
    // The same address: the picture swaps without a fade.
    if (cur.source != source) cur.texture.setImage(image);
    cur.source = source;
    update();
    return;
  }
  if (cur.shown) {
    cur.shown = false;
    cur.opacity.set(0.0, animation, t);
  }
  // Flips between slots 0 and 1; the old slot keeps its texture while it fades out underneath.
  current_ ^= 1;
  Picture& next = pictures_[current_];
  next.texture.setImage(image);
  next.url = std::move(url);
  next.source = source;
  next.shown = true;
  // Jumps to 0 first so a reused slot always fades in from transparent, whatever value it had
  // before.
  next.opacity.set(0.0, ui::Animation::none(), t);
  next.opacity.set(1.0, animation, t);
  animationStarted();
  update();
}

bool ArtworkView::hasCover() const { return pictures_[current_].shown; }

bool ArtworkView::readyToShow() const {
  if (!env_.player || env_.player->artwork().isNull()) return true;
  return hasCover() && coverOpacity() >= 0.99;
}

double ArtworkView::coverOpacity() const {
  double clear = 1;
  // Treats the slots as stacked layers: opacities 0.5 and 0.5 leave 0.25 clear, giving 0.75.
  for (const Picture& p : pictures_)
    if (!p.texture.isEmpty()) clear *= 1 - std::clamp(p.opacity.value(), 0.0, 1.0);
  return 1 - clear;
}

bool ArtworkView::advance(double t) {
  bool moving = SceneItem::advance(t);
  // The |= form advances every slot, with no short-circuit.
  for (Picture& p : pictures_) moving |= p.opacity.advance(t);
  return moving;
}

void ArtworkView::paint(ui::GlPainter& p) {
  const QRectF r = bounds();
  if (r.isEmpty()) return;
  const QTransform saved = p.transform();
  const double s = bump_.scale();
  // Scales about the tile's centre by the beat bump's amount.
  if (s != 1) {
    const QPointF c = r.center();
    p.setTransform(QTransform::fromTranslate(c.x(), c.y()).scale(s, s).translate(-c.x(), -c.y()) * saved);
  }
  const double o = p.opacity();

  // The shadow is as dense as what it falls from: faint under the bare tile, full under a cover.
  const Shadow shadow = shadowFor(radius_);
  // With kTileOpacity 0.08, a bare tile gives 0.08, a full cover 1, and a half-faded cover 0.54.
  const double density = kTileOpacity + (1 - kTileOpacity) * coverOpacity();
  p.drawShadow(r, radius_, withAlpha(Qt::black, shadow.opacity * density), shadow.radius, QPointF(0, shadow.offsetY));
  p.fillRoundedRect(r, radius_, withAlpha(Qt::white, kTileOpacity));

  ui::ensureSymbolTexture(p, placeholder_, ui::Symbol::musicNote, kPlaceholderSize, QFont::Medium);
  p.setOpacity(o * kPlaceholderOpacity);
  ui::drawCentred(p, placeholder_, r.center());

  // The leaving picture under the coming one.
  for (int i : {current_ ^ 1, current_}) {
    Picture& pic = pictures_[i];
    const double a = std::clamp(pic.opacity.value(), 0.0, 1.0);
    // Slots that are nearly invisible or have no texture are skipped.
    if (a <= 0.001 || pic.texture.isEmpty()) continue;
    p.setOpacity(o * a);
    p.drawTextureFill(pic.texture, r, radius_);
  }
  // Restores the painter's opacity and transform for the items drawn after this one.
  p.setOpacity(o);
  p.setTransform(saved);
}

void ArtworkView::pointerReleased(QPointF, bool inside) {
  // A tap counts only when the pointer is released inside the tile.
  if (inside && onTap) onTap();
}

}  // namespace qo
