#pragma once

#include <QString>

#include <ostream>

// Readable test failures for texts (found by argument lookup, so global).
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
