#pragma once

#include <QColor>
#include <QHash>
#include <QString>

#include "ui/animation.h"

namespace qo::view {

// The animated values of a view that is rebuilt from its state: each value is found by
// its key; a new target starts an animation from where the value is now, and a key seen
// for the first time starts at its target.
class AnimationStore {
 public:
  double value(const QString& key, double target, const ui::Animation& animation, double now);
  QColor color(const QString& key, const QColor& target, const ui::Animation& animation, double now);

  // Moves every value to time `now`; answers whether any still moves.
  bool advance(double now);
  bool animating() const;

 private:
  template <class T>
  struct Entry {
    ui::Animated<T> value;
    T target;
  };
  template <class T>
  static T follow(QHash<QString, Entry<T>>& entries, const QString& key, const T& target,
                  const ui::Animation& animation, double now);
  template <class T>
  static bool advanceAll(QHash<QString, Entry<T>>& entries, double now);

  QHash<QString, Entry<double>> numbers_;
  QHash<QString, Entry<QColor>> colours_;
};

}  // namespace qo::view
