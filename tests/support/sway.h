#pragma once

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace qo::test {

// A headless wlroots compositor of the test's own (sway, drawing in software) with a
// runtime folder of its own. sway refuses to run as root: under root it runs in a user
// namespace as an ordinary user. Windows of foot open floating at (50, 50), 500 × 300.
// Nested in another one, its outputs are windows there that come and go.
class Sway {
 public:
  struct Options {
    // Lines added to the configuration.
    QString config;
    // Nested in this compositor on the Wayland backend, with this many outputs: each is a
    // window of the host, and closing that window unplugs the output.
    const Sway* host = nullptr;
    int outputs = 1;
  };

  Sway() : Sway(Options{}) {}
  explicit Sway(const Options& options);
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
  // A message to the compositor through its IPC socket (swaymsg); its answer, empty
  // when it fails.
  QByteArray message(const QStringList& args) const;

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QString socket_;
};

}  // namespace qo::test
