#include "support/xwayland.h"

#include <QDeadlineTimer>

#include <csignal>
#include <sys/prctl.h>

namespace qo::test {

Xwayland::Xwayland(const QProcessEnvironment& compositor) {
  QProcessEnvironment env = compositor;
  env.remove(QStringLiteral("DISPLAY"));
  process_.setProcessEnvironment(env);
  process_.setProgram(QStringLiteral("Xwayland"));
  // -displayfd 1: the server picks a free display and writes its number to stdout.
  process_.setArguments({QStringLiteral("-rootless"), QStringLiteral("-displayfd"), QStringLiteral("1"),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.setStandardErrorFile(QProcess::nullDevice());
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

Xwayland::~Xwayland() {
  process_.kill();
  process_.waitForFinished(3000);
}

}  // namespace qo::test
