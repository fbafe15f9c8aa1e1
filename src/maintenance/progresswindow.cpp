/*
 * Builds a small always-on-top tool window with a plain-text stage label above an endless progress
 * bar. setText replaces the label's text, and present sizes the window, centres it and raises it.
 */
#include "maintenance/progresswindow.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace qo {

ProgressWindow::ProgressWindow(const QString& text, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setWindowTitle(QStringLiteral("Quorvane Orbel"));
  setAttribute(Qt::WA_ShowWithoutActivating);

  label_ = new QLabel(text, this);
  label_->setTextFormat(Qt::PlainText);
  QFont font = label_->font();
  font.setPointSizeF(13);
  font.setWeight(QFont::Medium);
  label_->setFont(font);

  auto* bar = new QProgressBar(this);
  // A range of 0 to 0 makes Qt draw a busy bar with no fraction, since no progress value is ever
  // reported.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedWidth(260);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(20, 18, 20, 18);
  stack->setSpacing(10);
  stack->addWidget(label_, 0, Qt::AlignLeft);
  stack->addWidget(bar, 0, Qt::AlignLeft);
}

void ProgressWindow::setText(const QString& text) { label_->setText(text); }

void ProgressWindow::present() {
  adjustSize();
  // With no primary screen, the window keeps its position and is still shown.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = rect();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
  show();
  raise();
}

}  // namespace qo
