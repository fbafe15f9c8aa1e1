#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace qo::test {

// A private bus daemon for one test: started on construction, killed on destruction.
// It activates services from the system's session service folders, or from only
// `serviceDirs` when some are given.
class DBusDaemon {
 public:
  explicit DBusDaemon(const QStringList& serviceDirs = {});
  ~DBusDaemon();
  DBusDaemon(const DBusDaemon&) = delete;
  DBusDaemon& operator=(const DBusDaemon&) = delete;

  bool ok() const { return !address_.isEmpty(); }
  QString address() const { return address_; }
  // A new connection to the daemon under a unique name.
  QDBusConnection connect(const QString& name);

 private:
  QTemporaryDir configDir_;
  QProcess process_;
  QString address_;
  QStringList names_;
};

}  // namespace qo::test
