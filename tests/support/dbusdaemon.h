#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace qo::test {

// A private bus daemon for one test: started on construction, killed on destruction.
class DBusDaemon {
 public:
  DBusDaemon();
  ~DBusDaemon();
  DBusDaemon(const DBusDaemon&) = delete;
  DBusDaemon& operator=(const DBusDaemon&) = delete;

  bool ok() const { return !address_.isEmpty(); }
  QString address() const { return address_; }
  // A new connection to the daemon under a unique name.
  QDBusConnection connect(const QString& name);

 private:
  QProcess process_;
  QString address_;
  QStringList names_;
};

}  // namespace qo::test
