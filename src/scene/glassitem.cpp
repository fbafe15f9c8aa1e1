/*
 * Paints a rounded panel whose look comes from the glass settings and the player's palette. reread
 * pulls both and repaints only when one of them changed; it runs at construction and on each
 * defaults or palette change. paint draws the shadow, then either tinted blurred glass or a solid
 * fill with an optional highlight, then the press glow; paintOver adds the rim with additive
 * blending, for glass only.
 */
#include "scene/glassitem.h"

#include <QPainter>

#include <algorithm>

#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "ui/frameclock.h"
#include "ui/paint.h"

namespace qo {
namespace {

// Converts to RGB first so the alpha can be set on any colour spec; the alpha is clamped to 0…1.
QColor withAlpha(QColor c, double a) {
  c = c.toRgb();
  c.setAlphaF(static_cast<float>(std::clamp(a, 0.0, 1.0)));
  return c;
}

}  // namespace

GlassItem::GlassItem(const SceneEnv& env, GlassRole role) : env_(env) {
  look_.role = role;
  reread();
  if (env_.defaults) QObject::connect(env_.defaults, &Defaults::changed, &observer_, [this] { reread(); });
  if (env_.player)
    QObject::connect(env_.player, &Player::paletteChanged, &observer_, [this](const QVector<PaletteColor>&) {
      reread();
    });
}

GlassItem::~GlassItem() = default;

void GlassItem::reread() {
  const GlassSettings settings = env_.defaults ? GlassSettings::read(*env_.defaults) : GlassSettings{};
  const QVector<PaletteColor> palette = env_.player ? env_.player->palette() : QVector<PaletteColor>{};
  // Signals that bring the same settings and palette cause no repaint.
  if (settings == look_.settings && palette == look_.palette) return;
  look_.settings = settings;
  look_.palette = palette;
  update();
}

// A non-finite radius is ignored and a negative one becomes 0.
void GlassItem::setCornerRadius(double radius) {
  if (!std::isfinite(radius) || radius == radius_) return;
  radius_ = std::max(0.0, radius);
  update();
}

void GlassItem::setHighlighted(bool highlighted) {
  if (highlighted == look_.highlighted) return;
  look_.highlighted = highlighted;
  update();
}

void GlassItem::setGlassPressed(bool pressed) {
  // Non-interactive glass ignores presses; the glow springs to 1 on press and back to 0 on
  // release.
  if (!look_.interactive) return;
  glow_.set(pressed ? 1.0 : 0.0, ui::Animation::spring(0.28, 0.6), ui::FrameClock::shared().now());
  animationStarted();
  update();
}

bool GlassItem::advance(double now) {
  bool moving = SceneItem::advance(now);
  moving |= glow_.advance(now);
  return moving;
}

void GlassItem::paint(ui::GlPainter& p) {
  const QRectF r = bounds();
  if (r.isEmpty()) return;
  p.drawShadow(r, radius_, withAlpha(Qt::black, AppGlass::shadowOpacity), AppGlass::shadowRadius,
               QPointF(0, AppGlass::shadowOffsetY));
  if (look_.settings.glassOn) {
    p.drawGlass(r, radius_, kBlurSigma, kSaturation, look_.glassTint());
  } else {
    p.fillRoundedRect(r, radius_, look_.solidFill());
    if (const auto highlight = look_.solidHighlight()) p.fillRoundedRect(r, radius_, *highlight);
  }
  const double glow = std::clamp(glow_.value(), 0.0, 1.0);
  // A glow at or below 0.001 adds nothing.
  if (glow > 0.001) p.fillRoundedRect(r, radius_, withAlpha(Qt::white, kPressGlow * glow));
}

void GlassItem::paintOver(ui::GlPainter& p) {
  if (!look_.settings.glassOn) return;  // the solid panel has no rim
  const QRectF r = bounds();
  if (r.isEmpty()) return;
  // Painted for the size the item is heading to, and stretched while it moves there.
  const QSizeF size = targetFrame().size();
  // The radius is capped at half the shorter side, e.g. 24 on a 40-tall frame becomes 20. The key
  // is built from size and radius, so the rim is painted again only when those change.
  const double radius = std::min(radius_, std::min(size.width(), size.height()) / 2);
  rim_.ensure(p, ui::contentKey({size.width(), size.height(), radius}), size, [size, radius](QPainter& painter) {
    paintGlassRim(painter, ui::roundedRect(QRectF(QPointF(0, 0), size), radius));
  });
  // The blend mode is saved and put back, so items painted later keep their own.
  const ui::BlendMode blend = p.blendMode();
  p.setBlendMode(ui::BlendMode::plusLighter);
  p.drawTexture(rim_.texture(), r, radius_);
  p.setBlendMode(blend);
}

}  // namespace qo
