#pragma once

#include <QString>
#include <QStringList>

namespace qo {

// One modal alert: a message, an informative text and its buttons in order (the
// first is the default; none means the platform's single "OK").
struct Alert {
  QString message;
  QString informativeText;
  QStringList buttons;
  bool warning = false;  // shown with the warning symbol
};

// Shows alerts. The application's brings itself to the front and runs the alert
// modally; tests hand a double that records them.
class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  // Answers the index of the chosen button.
  virtual int run(const Alert& alert) = 0;
};

// QMessageBox with plain text, activated above other applications' windows.
class MessageBoxPresenter final : public AlertPresenter {
 public:
  int run(const Alert& alert) override;
};

}  // namespace qo
