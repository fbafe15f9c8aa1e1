#pragma once

#include <QList>

#include <functional>

#include "ui/alertpresenter.h"

namespace qo::test {

// Records every alert and answers with the scripted button indexes in turn (0 when
// the script has run out). `onShow` runs while the alert "shows".
class RecordingAlerts final : public AlertPresenter {
 public:
  int run(const Alert& alert) override {
    shown << alert;
    if (onShow) onShow(alert);
    return answers.isEmpty() ? 0 : answers.takeFirst();
  }

  QList<Alert> shown;
  QList<int> answers;
  std::function<void(const Alert&)> onShow;

  QStringList messages() const {
    QStringList out;
    for (const Alert& a : shown) out << a.message;
    return out;
  }
};

}  // namespace qo::test
