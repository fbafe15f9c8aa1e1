/*
 * Starts a private dbus-daemon child process and learns its address from the first line the daemon
 * prints. With no service folders it runs on the system's session configuration; otherwise it
 * writes its own session.conf into a temporary folder. Any failed step leaves the address empty,
 * which is what ok() reports. Every connection handed out is remembered so the destructor can
 * close it before killing the daemon.
 */
#include "support/dbusdaemon.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QUuid>

namespace qo::test {

namespace {

// A session bus that lets everyone send, receive and own anything, like the system's
// session configuration, with only the given service folders.
QByteArray sessionConfig(const QStringList& serviceDirs) {
  QByteArray c =
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n"
      "  <type>session</type>\n"
      "  <listen>unix:tmpdir=/tmp</listen>\n"
      "  <auth>EXTERNAL</auth>\n";
  // toHtmlEscaped turns characters such as & and < into entities, so a folder named "a&b" is
  // written as "a&amp;b" and the file stays well-formed XML.
  for (const QString& dir : serviceDirs) c += "  <servicedir>" + dir.toHtmlEscaped().toUtf8() + "</servicedir>\n";
  c += "  <policy context=\"default\">\n"
       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
       "    <allow eavesdrop=\"true\"/>\n"
       "    <allow own=\"*\"/>\n"
       "  </policy>\n"
       "</busconfig>\n";
  return c;
}

}  // namespace

DBusDaemon::DBusDaemon(const QStringList& serviceDirs) {
  QStringList args{QStringLiteral("--print-address"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile")};
  if (serviceDirs.isEmpty()) {
    args.prepend(QStringLiteral("--session"));
  } else {
    const QString config = configDir_.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    // A temporary folder that could not be made or a config that could not be written returns
    // before the daemon starts, so ok() answers false.
    if (!configDir_.isValid() || !file.open(QIODevice::WriteOnly) || file.write(sessionConfig(serviceDirs)) < 0) return;
    file.close();
    args.prepend(QStringLiteral("--config-file=") + config);
  }
  process_.setProgram(QStringLiteral("dbus-daemon"));
  process_.setArguments(args);
  process_.start();
  // Generous ceilings: a busy machine can take seconds to start a daemon.
  if (!process_.waitForStarted(30000)) return;
  // Stops waiting at the first full line, when the daemon exits, or after 30 seconds; if no line
  // came, readLine gives an empty address.
  for (QDeadlineTimer deadline(30000);
       !deadline.hasExpired() && process_.state() == QProcess::Running && !process_.canReadLine();)
    process_.waitForReadyRead(100);
  address_ = QString::fromUtf8(process_.readLine()).trimmed();
}

DBusDaemon::~DBusDaemon() {
  // Closes each named connection while the daemon still runs, then kills the process and waits up
  // to 3 seconds for it.
  for (const QString& n : names_) QDBusConnection::disconnectFromBus(n);
  process_.kill();
  process_.waitForFinished(3000);
}

QDBusConnection DBusDaemon::connect(const QString& name) {
  // The UUID keeps two calls with the same name from getting one shared Qt connection:
  // connect("a") twice gives two distinct "a-<uuid>" names.
  const QString unique = name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128);
  names_ << unique;
  return QDBusConnection::connectToBus(address_, unique);
}

}  // namespace qo::test
