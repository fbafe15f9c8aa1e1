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
  struct Number {
    ui::Animated<double> value;
    double target = 0;
  };
  struct Colour {
    ui::Animated<QColor> value;
    QColor target;
  };
  QHash<QString, Number> numbers_;
  QHash<QString, Colour> colours_;
};

}  // namespace qo::view
