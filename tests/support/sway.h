#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

namespace qo::test {

// How this machine lets a test run sway. sway refuses to run as root: under root it runs
// in a user namespace as an ordinary user; where the kernel refuses a namespace (inside a
// chroot), as an unprivileged user of the system; where neither is allowed, not at all.
struct SwayAccess {
  enum class Way { asWeAre, userNamespace, otherUser, refused };
  Way way = Way::refused;
  uid_t uid = 0;  // the user sway runs as, for otherUser
  gid_t gid = 0;
  QString refusal;  // why sway cannot run here, for refused

  // What works on this machine, found once per process. QO_TEST_REFUSE, a list of
  // "namespace" and "user", pretends the machine refuses those ways.
  static const SwayAccess& here();
  // What works when the ways named in `refused` are taken as refused.
  static SwayAccess probe(const QStringList& refused);
};

// A headless wlroots compositor of the test's own (sway, drawing in software) with a
// runtime folder of its own. Windows of foot open floating at (50, 50), 500 × 300.
// Nested in another one, its outputs are windows there that come and go.
// Start one with QO_START_SWAY, which skips the test where the machine refuses sway.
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

  explicit Sway(const SwayAccess& access = SwayAccess::here()) : Sway(Options{}, access) {}
  explicit Sway(const Options& options, const SwayAccess& access = SwayAccess::here());
  ~Sway();
  Sway(const Sway&) = delete;
  Sway& operator=(const Sway&) = delete;

  // The machine refuses what sway needs: the test skips with refusal().
  bool refused() const { return access_.way == SwayAccess::Way::refused; }
  QString refusal() const { return access_.refusal; }
  bool ok() const { return !socket_.isEmpty(); }
  // Ends the compositor (SIGTERM) and waits for it to go, as a session ends.
  void end();
  // The environment a client of this compositor runs in on top of `base`: WAYLAND_DISPLAY
  // names the compositor's socket by its full path, XDG_RUNTIME_DIR is a folder the
  // client owns (the compositor's own may belong to another user).
  QProcessEnvironment clientEnvironment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
  // The socket's full path, for WAYLAND_DISPLAY.
  QString socket() const { return socket_; }
  // The compositor's debug log so far.
  QString log() const;
  // What the compositor shows, through its screencopy (grim).
  QImage grab() const;
  // Runs a sway command through its IPC socket (swaymsg); true when it succeeded.
  bool command(const QString& command) const;
  // The node that has the keyboard focus, as "type name" ("workspace 1", "floating_con
  // foot"); empty when none has it (a layer surface took it).
  QString focused() const;
  // A message to the compositor through its IPC socket (swaymsg); its answer, empty
  // when it fails.
  QByteArray message(const QStringList& args) const;

 private:
  QString ipcSocket() const;

  SwayAccess access_;
  QTemporaryDir dir_;
  QProcess process_;
  QString socket_;
};

}  // namespace qo::test

// Starts the test's compositor as `name`: skips the test where the machine refuses what
// sway needs, fails it where sway does not start.
#define QO_START_SWAY(name)                                                      \
  ::qo::test::Sway name;                                                         \
  if (name.refused()) GTEST_SKIP() << name.refusal().toStdString();              \
  ASSERT_TRUE(name.ok()) << "sway did not start:\n" << name.log().right(2000).toStdString()
