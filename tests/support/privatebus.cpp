/*
 * Starts a private dbus-daemon, keeps the bus address it prints as its first output line, and
 * stops the daemon when the object is destroyed.
 */
#include "privatebus.h"

namespace qo::test {

PrivateBus::PrivateBus() {
  process_.setProgram(QStringLiteral("dbus-daemon"));
  process_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.start();
  if (!process_.waitForStarted(3000)) return;
  // Waits until a whole line has arrived; three seconds with no output leave the address empty.
  while (!process_.canReadLine()) {
    if (!process_.waitForReadyRead(3000)) return;
  }
  address_ = QString::fromUtf8(process_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    if (!process_.waitForFinished(2000)) {
      process_.kill();
      process_.waitForFinished(2000);
    }
  }
}

}  // namespace qo::test
