/*
 * Keeps one animated value per key, with numbers and colours in separate hashes that share one
 * templated lookup and stepping. Each rebuild calls follow with a key's latest target and gets
 * back its current value. advance then steps every running animation to a timestamp, and animating
 * reports whether any is still moving.
 */
#include "settings/animationstore.h"

namespace qo::view {

template <class T>
T AnimationStore::follow(QHash<QString, Entry<T>>& entries, const QString& key, const T& target,
                         const ui::Animation& animation, double now) {
  auto it = entries.find(key);
  if (it == entries.end()) {
    it = entries.insert(key, Entry<T>{ui::Animated<T>(target), target});
  } else if (it->target != target) {
    it->target = target;
    it->value.set(target, animation, now);
  }
  return it->value.value();
}

template <class T>
bool AnimationStore::advanceAll(QHash<QString, Entry<T>>& entries, double now) {
  bool moving = false;
  for (auto& e : entries)
    if (e.value.isAnimating()) moving = e.value.advance(now) || moving;
  return moving;
}

double AnimationStore::value(const QString& key, double target, const ui::Animation& animation, double now) {
  return follow(numbers_, key, target, animation, now);
}

QColor AnimationStore::color(const QString& key, const QColor& target, const ui::Animation& animation, double now) {
  return follow(colours_, key, target.toRgb(), animation, now);
}

bool AnimationStore::advance(double now) {
  const bool numbers = advanceAll(numbers_, now);
  return advanceAll(colours_, now) || numbers;
}

bool AnimationStore::animating() const {
  for (const auto& n : numbers_)
    if (n.value.isAnimating()) return true;
  for (const auto& c : colours_)
    if (c.value.isAnimating()) return true;
  return false;
}

}  // namespace qo::view
