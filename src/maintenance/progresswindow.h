#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace qo {

// The small floating window that shows the stage of an install: a title bar without
// a close button, the stage text and an endless progress bar. Nothing in it cancels.
class ProgressWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressWindow(const QString& text, QWidget* parent = nullptr);

  QLabel* label() const { return label_; }
  void setText(const QString& text);
  // Sizes it to its content, centres it on the screen and shows it without taking focus.
  void present();

 private:
  QLabel* label_ = nullptr;
};

}  // namespace qo
