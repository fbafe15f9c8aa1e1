#include "support/dbusdaemon.h"

#include <QDeadlineTimer>
#include <QUuid>

namespace qo::test {

DBusDaemon::DBusDaemon() {
  process_.setProgram(QStringLiteral("dbus-daemon"));
  process_.setArguments({QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork"),
                         QStringLiteral("--nopidfile")});
  process_.start();
  // Generous ceilings: a busy machine can take seconds to start a daemon.
  if (!process_.waitForStarted(30000)) return;
  for (QDeadlineTimer deadline(30000);
       !deadline.hasExpired() && process_.state() == QProcess::Running && !process_.canReadLine();)
    process_.waitForReadyRead(100);
  address_ = QString::fromUtf8(process_.readLine()).trimmed();
}

DBusDaemon::~DBusDaemon() {
  for (const QString& n : names_) QDBusConnection::disconnectFromBus(n);
  process_.kill();
  process_.waitForFinished(3000);
}

QDBusConnection DBusDaemon::connect(const QString& name) {
  const QString unique = name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128);
  names_ << unique;
  return QDBusConnection::connectToBus(address_, unique);
}

}  // namespace qo::test
