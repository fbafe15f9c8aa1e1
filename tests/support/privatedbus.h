#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <csignal>

namespace qo::test {

// A private message bus for one test: a dbus-daemon of our own, stopped when this
// object goes. address() is empty when the daemon could not start.
class PrivateDBus {
 public:
  PrivateDBus() {
    process_.setProgram(QStringLiteral("dbus-daemon"));
    process_.setArguments({QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    process_.start();
    if (!process_.waitForStarted(3000)) return;
    QByteArray line;
    while (!line.contains('\n') && process_.waitForReadyRead(3000)) line += process_.readAllStandardOutput();
    address_ = QString::fromUtf8(line).trimmed();
  }
  ~PrivateDBus() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(2000)) {
        process_.kill();
        process_.waitForFinished(1000);
      }
    }
  }
  PrivateDBus(const PrivateDBus&) = delete;
  PrivateDBus& operator=(const PrivateDBus&) = delete;

  const QString& address() const { return address_; }

 private:
  QProcess process_;
  QString address_;
};

}  // namespace qo::test
