#pragma once

#include <QProcess>
#include <QString>

namespace qo::test {

// Starts an X server whose program and arguments `process` holds, adding "-displayfd 1"
// (it picks a free display and says which), and makes it die with the test process.
// Its display, ":N", or empty when it did not start.
QString startXServer(QProcess& process);

// An X server of the test's own on a free display, for whole-window checks on the xcb
// platform. It dies with the test process, even when the test crashes.
class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return !display_.isEmpty(); }
  // ":N"
  QString display() const { return display_; }
  // Ends the server as a logout does (SIGTERM) and waits for it to go.
  void end();

 private:
  QProcess process_;
  QString display_;
};

}  // namespace qo::test
