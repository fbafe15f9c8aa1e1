#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

class QSocketNotifier;

namespace qo::ui {

// Fires at every minute boundary of the wall clock. It waits on the wall clock itself
// (an absolute timer that the kernel cancels when the clock is set), so after the clock
// is changed or the machine resumes from sleep it fires at once and re-arms for the
// next boundary. Main thread only.
class MinuteTicker : public QObject {
  Q_OBJECT

 public:
  explicit MinuteTicker(QObject* parent = nullptr);
  ~MinuteTicker() override;

  void start();
  void stop();
  bool isActive() const { return active_; }

  // Milliseconds from `msSinceEpoch` to the next whole minute (never 0).
  static std::int64_t msToNextMinute(std::int64_t msSinceEpoch);

 signals:
  // A minute began, or the wall clock jumped.
  void minute();

 private:
  void arm();
  void fired();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QTimer fallback_;
  bool active_ = false;
};

}  // namespace qo::ui
