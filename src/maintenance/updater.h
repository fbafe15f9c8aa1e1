#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace qo {

// The observable update state.
class Updater : public QObject {
  Q_OBJECT

 public:
  explicit Updater(QObject* parent = nullptr);
  static Updater& shared();

  QString status() const { return status_; }
  bool busy() const { return busy_; }

  // One automatic check 10 s after launch; nothing in demo mode.
  void scheduleLaunchCheck();
  void check(bool userInitiated);

 private:
  QString status_;
  bool busy_ = false;
};

}  // namespace qo
