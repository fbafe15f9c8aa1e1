/*
 * Checks the Qt message-box alert presenter end to end. A timer-driven helper waits for the modal
 * box, looks at its labels and buttons, then clicks one, so the blocking run call returns that
 * button's index.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <functional>

#include "ui/alertpresenter.h"

namespace qo {
namespace {

// Runs `inspect` on the alert once it shows, then clicks the button named `choose`
// (any button when empty).
void whenShown(const std::function<void(QMessageBox*)>& inspect, const QString& choose) {
  // Polls every 10 ms by rescheduling itself until a modal message box is active. The timer is
  // armed before run is called, so it can only fire while run is waiting.
  QTimer::singleShot(10, [inspect, choose] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return whenShown(inspect, choose);
    inspect(box);
    for (QAbstractButton* b : box->buttons())
      if (b->text() == choose || choose.isEmpty()) return b->click();
  });
}

TEST(MessageBoxPresenterTest, PlainTextAndTheChosenButtonsIndex) {
  MessageBoxPresenter presenter;
  QStringList labels;
  bool plain = true;
  whenShown(
      [&](QMessageBox* box) {
        for (QLabel* l : box->findChildren<QLabel*>()) {
          if (l->text().isEmpty()) continue;
          labels << l->text();
          plain = plain && l->textFormat() == Qt::PlainText;
        }
      },
      QStringLiteral("Not Now"));
  const int chosen = presenter.run(
      Alert{QStringLiteral("<b>Open</b>"), QStringLiteral("line one\n<i>two</i>"),
            {QStringLiteral("Open at Login"), QStringLiteral("Not Now")}});
  // "Not Now" is the second entry in the list, so its index is 1.
  EXPECT_EQ(chosen, 1);
  EXPECT_TRUE(plain);
  EXPECT_TRUE(labels.contains(QStringLiteral("<b>Open</b>")));
  EXPECT_TRUE(labels.contains(QStringLiteral("line one\n<i>two</i>")));

  // No buttons given: the single default one.
  int buttons = 0;
  whenShown([&](QMessageBox* box) { buttons = int(box->buttons().size()); }, QString());
  // With no buttons given, the one default button is index 0.
  EXPECT_EQ(presenter.run(Alert{QStringLiteral("Notice"), QString(), {}}), 0);
  EXPECT_EQ(buttons, 1);
}

}  // namespace
}  // namespace qo
