#pragma once

#include <QProcess>
#include <QString>

namespace qo::test {

// A dbus-daemon of the test's own, stopped when this goes away.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool isRunning() const { return !address_.isEmpty(); }
  const QString& address() const { return address_; }

 private:
  QProcess process_;
  QString address_;
};

}  // namespace qo::test
