#pragma once

#include <QString>

namespace qo {

// One line to the system log (syslog) and a copy on standard error, with the
// application's prefix "QuorvaneOrbel: ". Safe from any thread.
void systemLog(const QString& message);

// The text as it reaches the log, prefix included.
QString systemLogLine(const QString& message);

}  // namespace qo
