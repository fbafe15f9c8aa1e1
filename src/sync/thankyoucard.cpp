/*
 * Draws the thank-you overlay of the timing window. layoutCard measures a fixed-width card and
 * places the real "Nice one" button, and renderCard paints the card's still parts once per size
 * into a pixmap. present and dismiss set the appear animation and start frame requests, and tick
 * advances it and the confetti each frame. paintEvent scales the whole overlay by the animation
 * and bounces the party symbol on top of the pixmap. While anything moves, the button widget is
 * hidden and only its painted copy in the pixmap shows.
 */
#include "sync/thankyoucard.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>

#include <cmath>

#include "ui/button.h"
#include "ui/frameclock.h"
#include "ui/paint.h"
#include "ui/symbols.h"
#include "ui/systemcolors.h"

namespace qo {

namespace {

constexpr double kPadding = 24;
constexpr double kSpacing = 12;
constexpr double kRadius = 22;
constexpr double kSymbolSize = 40;

const QString& heading() {
  static const QString s = QStringLiteral("You legend!");
  return s;
}
const QString& madeBetter() {
  static const QString s = QStringLiteral(
      "You've just made Quorvane Orbel, and every other app that uses LRCLIB, a little bit better.");
  return s;
}
const QString& nextTime() {
  static const QString s = QStringLiteral(
      "Next time anyone, anywhere plays this song, the lyrics will follow along. That's down to you.");
  return s;
}

QFont headingFont() { return ui::systemFont(22, QFont::ExtraBold); }
QFont madeBetterFont() { return ui::systemFont(13, QFont::Medium); }
QFont nextTimeFont() { return ui::systemFont(12); }

double wrappedHeight(const QString& text, const QFont& font, double width) {
  return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignHCenter, text).height();
}

}  // namespace

ThankYouCard::ThankYouCard(std::function<void()> done, ui::FrameClock& frames, QWidget* parent)
    : QWidget(parent), done_(std::move(done)), frames_(frames), rng_(QRandomGenerator::securelySeeded()) {
  setAttribute(Qt::WA_NoSystemBackground);
  nice_ = new ui::PaintedButton(QStringLiteral("Nice one"), ui::ButtonLook::prominent(ui::ButtonLook::Size::large), this);
  connect(nice_, &QAbstractButton::clicked, this, [this] {
    if (done_) done_();
  });
  hide();
}

// The symbol bounces twice over 0.9 s. Each half-sine rises to 1.2 at t = 0.225 and t = 0.675, and
// at t = 0.1125 it gives 1 + 0.2 * sin(pi/4), about 1.14. Negative, NaN and later times give 1.
double ThankYouCard::bounceScale(double t) {
  constexpr double period = 0.45;
  if (!(t >= 0) || t >= 2 * period) return 1.0;
  return 1.0 + 0.2 * std::sin(M_PI * std::fmod(t, period) / period);
}

QRectF ThankYouCard::cardRect(QSizeF size) const {
  // The card is centred in the canvas: 340 wide and as tall as layoutCard measured.
  return {(size.width() - kWidth) / 2, (size.height() - cardHeight_) / 2, kWidth, cardHeight_};
}

void ThankYouCard::layoutCard() {
  // The texts wrap to 340 - 48 = 292 points. Each block, from the symbol to the second text, is
  // followed by the 12-point spacing, with 4 extra points before the button.
  const double inner = kWidth - 2 * kPadding;
  const QSizeF symbol = ui::symbolSize(ui::Symbol::partyPopperFill, kSymbolSize);
  const QSizeF button = nice_->look().size(nice_->text());
  double y = kPadding;
  symbolY_ = y + symbol.height() / 2;
  y += symbol.height() + kSpacing;
  y += QFontMetricsF(headingFont()).height() + kSpacing;
  y += wrappedHeight(madeBetter(), madeBetterFont(), inner) + kSpacing;
  y += wrappedHeight(nextTime(), nextTimeFont(), inner) + kSpacing;
  y += 4;
  buttonY_ = y;
  y += button.height() + kPadding;
  // The height is rounded up so the pixmap and cardRect use whole points.
  cardHeight_ = std::ceil(y);
  const QRectF card = cardRect(size());
  // The button is placed in widget coordinates, centred in the card, so layoutCard must run after
  // the widget has its size.
  nice_->setGeometry(QRectF(card.center().x() - button.width() / 2, card.top() + buttonY_, button.width(),
                            button.height())
                         .toAlignedRect());
}

// The card's still parts, drawn once: its background, texts and button look.
void ThankYouCard::renderCard() {
  const double dpr = devicePixelRatioF();
  // The pixmap is sized in device pixels and tagged with the ratio, so it draws crisply at logical
  // size.
  card_ = QPixmap(QSizeF(kWidth * dpr, cardHeight_ * dpr).toSize());
  card_.setDevicePixelRatio(dpr);
  card_.fill(Qt::transparent);
  QPainter p(&card_);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(0, 0, kWidth, cardHeight_);
  const QPainterPath shape = ui::roundedRect(r, kRadius);
  p.fillPath(shape, QColor::fromRgbF(0.14f, 0.14f, 0.14f));
  p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
  // The 1-point rim is inset by half a point, so it falls on pixel centres inside the filled
  // shape.
  p.drawPath(ui::roundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5));

  const double inner = kWidth - 2 * kPadding;
  const QSizeF symbol = ui::symbolSize(ui::Symbol::partyPopperFill, kSymbolSize);
  // This stack must match layoutCard's; only the symbol is left out, because paintEvent draws it
  // with the bounce.
  double y = kPadding + symbol.height() + kSpacing;
  const double lineH = QFontMetricsF(headingFont()).height();
  p.setPen(Qt::white);
  p.setFont(headingFont());
  p.drawText(QRectF(kPadding, y, inner, lineH), Qt::AlignHCenter | Qt::TextSingleLine, heading());
  y += lineH + kSpacing;
  const double h1 = wrappedHeight(madeBetter(), madeBetterFont(), inner);
  p.setFont(madeBetterFont());
  p.drawText(QRectF(kPadding, y, inner, h1), Qt::TextWordWrap | Qt::AlignHCenter, madeBetter());
  y += h1 + kSpacing;
  const double h2 = wrappedHeight(nextTime(), nextTimeFont(), inner);
  p.setFont(nextTimeFont());
  p.setPen(QColor::fromRgbF(1, 1, 1, 0.7f));
  p.drawText(QRectF(kPadding, y, inner, h2), Qt::TextWordWrap | Qt::AlignHCenter, nextTime());
  // The button's look, for the moments the card is scaled and the button widget hidden.
  const QSizeF b = nice_->look().size(nice_->text());
  nice_->look().paint(p, QRectF((kWidth - b.width()) / 2, buttonY_, b.width(), b.height()), nice_->text(), false, true);
}

void ThankYouCard::resizeEvent(QResizeEvent*) {
  // Layout runs first because renderCard reads the cardHeight_ and buttonY_ it sets.
  layoutCard();
  renderCard();
}

void ThankYouCard::present() {
  // The overlay covers its parent; a size change here runs resizeEvent, which lays out and renders
  // the card again.
  if (parentWidget()) setGeometry(parentWidget()->rect());
  presented_ = true;
  // Each presentation starts a new confetti burst and restarts the bounce clock from shownAt_.
  confetti_ = Confetti::make(rng_, frames_.now());
  shownAt_ = frames_.now();
  appear_.set(1.0, ui::Animation::spring(0.45, 0.75), frames_.now());
  show();
  raise();
  animate();
}

void ThankYouCard::dismiss() {
  // A second dismiss, or a dismiss before present, is ignored.
  if (!presented_) return;
  presented_ = false;
  appear_.set(0.0, ui::Animation::easeOut(0.25), frames_.now());
  animate();
}

void ThankYouCard::animate() {
  // The real button is hidden while anything moves; tick shows it again once the card settles.
  nice_->setVisible(false);
  frames_.request(this, [this](double now) { return tick(now); });
}

bool ThankYouCard::tick(double now) {
  const bool moving = appear_.advance(now);
  // Frames continue for at least 1 s after showing, long enough to cover the 0.9-second bounce
  // even if the appear animation settles sooner.
  const bool bursting = !confetti_.finished(now) || now - shownAt_ < 1.0;
  // Once a dismissal has finished, the overlay hides and frame requests stop.
  if (!moving && !presented_) {
    hide();
    return false;
  }
  // The real button takes over once the card stands still.
  nice_->setVisible(!moving && presented_);
  update();
  return moving || bursting;
}

void ThankYouCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double now = frames_.now();
  const double k = appear_.value();
  // The opacity is clamped because the spring can carry the value past 1.
  p.setOpacity(std::clamp(k, 0.0, 1.0));
  if (k < 0.999 || k > 1.001) {
    // The whole overlay scales about its centre, for example to 0.95 at k = 0.5. The transform is
    // skipped near 1, so the settled card is drawn unscaled.
    const double scale = 0.9 + 0.1 * k;
    const QPointF c = QRectF(rect()).center();
    p.translate(c);
    p.scale(scale, scale);
    p.translate(-c);
  }
  p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.55f));
  // The confetti is drawn before the card pixmap, so it passes behind the card.
  confetti_.draw(p, size(), now);
  const QRectF card = cardRect(size());
  p.drawPixmap(card.topLeft(), card_);
  const double bounce = bounceScale(now - shownAt_);
  p.save();
  // Translating to the symbol's centre first makes the bounce scale about that centre rather than
  // the widget's corner.
  p.translate(card.center().x(), card.top() + symbolY_);
  p.scale(bounce, bounce);
  ui::drawSymbol(p, ui::Symbol::partyPopperFill, QPointF(0, 0), kSymbolSize, ui::SystemColor::yellow(), QFont::Normal,
                 ui::SystemColor::pink());
  p.restore();
}

}  // namespace qo
