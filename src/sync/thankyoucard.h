#pragma once

#include <QPixmap>
#include <QRandomGenerator>
#include <QWidget>

#include <functional>

#include "sync/confetti.h"
#include "ui/animation.h"

namespace qo {

namespace ui {
class FrameClock;
class PaintedButton;
}  // namespace ui

// The thank-you overlay of the timing window: a dimmed backdrop, a burst of confetti
// and a card with a party symbol, a heading, two texts and "Nice one". It covers its
// parent; the confetti passes behind the card.
class ThankYouCard : public QWidget {
  Q_OBJECT

 public:
  ThankYouCard(std::function<void()> done, ui::FrameClock& frames, QWidget* parent);

  static constexpr double kWidth = 340;

  // Comes in with a spring (scale from 0.9 and opacity), with a new burst; goes with an
  // ease-out of 0.25 s and then hides.
  void present();
  void dismiss();
  bool presented() const { return presented_; }
  // The transition's progress: 0 hidden, 1 in place.
  double progress() const { return appear_.value(); }
  const Confetti& confetti() const { return confetti_; }

  // The party symbol's bounce: twice, when the card comes on screen.
  static double bounceScale(double t);

  // The card's rectangle in a canvas of `size`.
  QRectF cardRect(QSizeF size) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutCard();
  void renderCard();
  void animate();
  bool tick(double now);

  std::function<void()> done_;
  ui::FrameClock& frames_;
  ui::PaintedButton* nice_;
  ui::Animated<double> appear_{0.0};
  bool presented_ = false;
  Confetti confetti_;
  double shownAt_ = 0;
  QRandomGenerator rng_;
  QPixmap card_;       // the card without its symbol, drawn once per size
  double cardHeight_ = 0;
  double symbolY_ = 0;  // centre of the symbol inside the card
  double buttonY_ = 0;
};

}  // namespace qo
