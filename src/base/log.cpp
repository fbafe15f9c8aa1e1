/*
 * Sends each message to syslog and to standard error. The log is opened once, by whichever thread
 * logs first, and newlines are flattened so one call stays one line.
 */
#include "base/log.h"

#include <syslog.h>
#include <unistd.h>

#include <mutex>

namespace qo {

QString systemLogLine(const QString& message) { return QStringLiteral("QuorvaneOrbel: ") + message; }

void systemLog(const QString& message) { systemLogText(systemLogLine(message)); }

void systemLogText(const QString& text) {
  static std::once_flag opened;
  std::call_once(opened, [] { openlog("quorvane-orbel", LOG_PID, LOG_USER); });
  QByteArray line = text.toUtf8();
  // Control characters from outside text must not forge extra log lines.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  syslog(LOG_NOTICE, "%s", line.constData());
  line.append('\n');
  // The result of the write is discarded; a failed write to standard error goes unreported.
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
}

}  // namespace qo
