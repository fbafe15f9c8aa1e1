#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

// Figures of another process, read from /proc.
namespace qo::bench {

// A field of /proc/<pid>/status as it stands ("VmHWM" in kB, "Threads" a count); -1 when unread.
inline double statusField(qint64 pid, const char* name) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray key = QByteArray(name) + ':';
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').first().toDouble();
  return -1;
}

// utime + stime of a process, in seconds; -1 when unread.
inline double cpuSeconds(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray s = f.readAll();
  // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
  const QList<QByteArray> rest = s.mid(s.lastIndexOf(')') + 2).split(' ');
  if (rest.size() < 13) return -1;
  return (rest[11].toDouble() + rest[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace qo::bench
