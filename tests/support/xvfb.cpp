/*
 * Starts X servers for tests and reports their display. startXServer prepends "-displayfd 1" so
 * the server writes the display number it chose on its standard output, then reads that one line.
 * Xvfb supplies a 1440x900 24-bit screen; end() stops it with SIGTERM, and the destructor kills it
 * outright.
 */
#include "support/xvfb.h"

#include <QDeadlineTimer>

#include <csignal>
#include <sys/prctl.h>

namespace qo::test {

QString startXServer(QProcess& process) {
  process.setArguments(QStringList{QStringLiteral("-displayfd"), QStringLiteral("1")} + process.arguments());
  // PR_SET_PDEATHSIG runs in the child before exec, so the kernel sends it SIGKILL once the parent
  // goes.
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start();
  // Generous ceilings: a busy machine can take many seconds to start an X server.
  if (!process.waitForStarted(30000)) return {};
  // Polls in 100 ms steps until a full line is there, the server exits, or 60 s pass.
  for (QDeadlineTimer deadline(60000);
       !deadline.hasExpired() && process.state() == QProcess::Running && !process.canReadLine();)
    process.waitForReadyRead(100);
  const QString n = QString::fromLatin1(process.readLine()).trimmed();
  bool number = false;
  // A missing, partial or non-numeric line gives an empty display.
  n.toInt(&number);
  return number ? QLatin1Char(':') + n : QString();
}

Xvfb::Xvfb() {
  process_.setProgram(QStringLiteral("Xvfb"));
  process_.setArguments({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1440x900x24"),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
  display_ = startXServer(process_);
}

void Xvfb::end() {
  process_.terminate();
  // SIGTERM first; after 30 s without exit, SIGKILL.
  if (!process_.waitForFinished(30000)) {
    process_.kill();
    process_.waitForFinished(30000);
  }
}

Xvfb::~Xvfb() {
  process_.kill();
  process_.waitForFinished(3000);
}

}  // namespace qo::test
