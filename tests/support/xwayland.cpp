/*
 * Runs a rootless Xwayland through startXServer, in a copy of the compositor's client environment
 * with DISPLAY removed and its error output discarded; the destructor kills it.
 */
#include "support/xwayland.h"

#include "support/xvfb.h"

namespace qo::test {

Xwayland::Xwayland(const QProcessEnvironment& compositor) {
  QProcessEnvironment env = compositor;
  env.remove(QStringLiteral("DISPLAY"));
  process_.setProcessEnvironment(env);
  process_.setProgram(QStringLiteral("Xwayland"));
  process_.setArguments({QStringLiteral("-rootless"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                         QStringLiteral("-noreset")});
  process_.setStandardErrorFile(QProcess::nullDevice());
  display_ = startXServer(process_);
}

Xwayland::~Xwayland() {
  process_.kill();
  process_.waitForFinished(3000);
}

}  // namespace qo::test
