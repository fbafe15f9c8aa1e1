#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace qo::test {

// A headless wlroots compositor of the test's own (sway, drawing in software) with a
// runtime folder of its own. sway refuses to run as root: under root it runs in a user
// namespace as an ordinary user. Windows of foot open floating at (50, 50), 500 × 300.
class Sway {
 public:
  Sway();
  ~Sway();
  Sway(const Sway&) = delete;
  Sway& operator=(const Sway&) = delete;

  bool ok() const { return !socket_.isEmpty(); }
  // The environment a client of this compositor runs in (WAYLAND_DISPLAY and
  // XDG_RUNTIME_DIR set) on top of `base`.
  QProcessEnvironment clientEnvironment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
  // The compositor's debug log so far.
  QString log() const;
  // What the compositor shows, through its screencopy (grim).
  QImage grab() const;

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QString socket_;
};

}  // namespace qo::test
