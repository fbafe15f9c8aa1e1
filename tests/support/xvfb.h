#pragma once

#include <QProcess>
#include <QString>

namespace qo::test {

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
