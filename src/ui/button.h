#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QString>

#include <optional>

class QPainter;

namespace qo::ui {

// How a painted button looks.
struct ButtonLook {
  QColor fill = Qt::transparent;  // transparent: text only
  QColor text = Qt::white;
  double fontSize = 13;
  QFont::Weight weight = QFont::Normal;
  QMarginsF padding{10, 4, 10, 4};
  double minHeight = 0;
  std::optional<double> radius;  // none: a capsule
  std::optional<QColor> border;

  // The standard push buttons of the dark scheme.
  enum class Size { regular, large };
  static ButtonLook bordered(Size size = Size::regular);    // grey, for ordinary actions
  static ButtonLook prominent(Size size = Size::regular);   // filled with the accent

  // Width and height of a button with this look and text.
  QSizeF size(const QString& text) const;
  // Paints one: `pressed` darkens it, a disabled one is faded.
  void paint(QPainter& painter, const QRectF& rect, const QString& text, bool pressed, bool enabled) const;
};

// A push button drawn with the kit. It never takes the keyboard focus, so a click
// leaves the focus where it was. Being a QAbstractButton, assistive technology sees it
// as a standard push button with its text as name and a press action.
class PaintedButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit PaintedButton(const QString& text, const ButtonLook& look = ButtonLook::bordered(),
                         QWidget* parent = nullptr);

  const ButtonLook& look() const { return look_; }
  void setLook(const ButtonLook& look);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ButtonLook look_;
};

}  // namespace qo::ui
