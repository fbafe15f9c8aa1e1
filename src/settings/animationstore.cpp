#include "settings/animationstore.h"

namespace qo::view {

double AnimationStore::value(const QString& key, double target, const ui::Animation& animation, double now) {
  auto it = numbers_.find(key);
  if (it == numbers_.end()) {
    it = numbers_.insert(key, Number{ui::Animated<double>(target), target});
  } else if (it->target != target) {
    it->target = target;
    it->value.set(target, animation, now);
  }
  return it->value.value();
}

QColor AnimationStore::color(const QString& key, const QColor& target, const ui::Animation& animation, double now) {
  const QColor t = target.toRgb();
  auto it = colours_.find(key);
  if (it == colours_.end()) {
    it = colours_.insert(key, Colour{ui::Animated<QColor>(t), t});
  } else if (it->target != t) {
    it->target = t;
    it->value.set(t, animation, now);
  }
  return it->value.value();
}

bool AnimationStore::advance(double now) {
  bool moving = false;
  for (auto& n : numbers_)
    if (n.value.isAnimating()) moving = n.value.advance(now) || moving;
  for (auto& c : colours_)
    if (c.value.isAnimating()) moving = c.value.advance(now) || moving;
  return moving;
}

bool AnimationStore::animating() const {
  for (const auto& n : numbers_)
    if (n.value.isAnimating()) return true;
  for (const auto& c : colours_)
    if (c.value.isAnimating()) return true;
  return false;
}

}  // namespace qo::view
