#pragma once

#include <QString>

namespace qo {

// One line to the system log (syslog) and a copy on standard error, with the
// application's prefix "QuorvaneOrbel: ". Safe from any thread.
void systemLog(const QString& message);

// One line exactly as given, for messages that carry the application's name in a
// form of their own ("QuorvaneOrbel tap: ...").
void systemLogText(const QString& line);

// The text as it reaches the log, prefix included.
QString systemLogLine(const QString& message);

}  // namespace qo
