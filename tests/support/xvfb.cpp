#include "support/xvfb.h"

#include <QDeadlineTimer>

#include <csignal>
#include <sys/prctl.h>

namespace qo::test {

Xvfb::Xvfb() {
  process_.setProgram(QStringLiteral("Xvfb"));
  // -displayfd 1: the server picks a free display and writes its number to stdout.
  process_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-noreset")});
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.start();
  // Generous ceilings: a busy machine can take many seconds to start an X server.
  if (!process_.waitForStarted(30000)) return;
  for (QDeadlineTimer deadline(60000);
       !deadline.hasExpired() && process_.state() == QProcess::Running && !process_.canReadLine();)
    process_.waitForReadyRead(100);
  const QString n = QString::fromLatin1(process_.readLine()).trimmed();
  bool number = false;
  n.toInt(&number);
  if (number) display_ = QLatin1Char(':') + n;
}

void Xvfb::end() {
  process_.terminate();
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
