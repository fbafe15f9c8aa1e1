#include "ui/alertpresenter.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace qo {

int MessageBoxPresenter::run(const Alert& alert) {
  QMessageBox box;
  box.setIcon(alert.warning ? QMessageBox::Warning : QMessageBox::NoIcon);
  box.setWindowTitle(QStringLiteral("Quorvane Orbel"));
  box.setTextFormat(Qt::PlainText);
  box.setText(alert.message);
  box.setInformativeText(alert.informativeText);
  // The informative label guesses its format on its own.
  for (QLabel* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);

  QList<QAbstractButton*> buttons;
  if (alert.buttons.isEmpty()) {
    buttons << box.addButton(QMessageBox::Ok);
  } else {
    for (int i = 0; i < alert.buttons.size(); ++i) {
      QPushButton* b =
          box.addButton(alert.buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
      buttons << b;
      if (i == 0) box.setDefaultButton(b);
    }
  }
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // To the front even while another application is active, once the modal loop runs.
  QTimer::singleShot(0, &box, [&box] {
    box.raise();
    box.activateWindow();
  });
  box.exec();
  const int index = int(buttons.indexOf(box.clickedButton()));
  return index < 0 ? int(buttons.size()) - 1 : index;
}

}  // namespace qo
