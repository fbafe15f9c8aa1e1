#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace qo::test {

// An X server of the test's own on a Wayland compositor (rootless XWayland), on a free
// display: its RandR monitors are the compositor's outputs and follow them as they come
// and go. No X window manager runs unless the test starts one. It dies with the test
// process, even when the test crashes.
class Xwayland {
 public:
  // `compositor`: the environment of a client of the compositor (WAYLAND_DISPLAY and
  // XDG_RUNTIME_DIR).
  explicit Xwayland(const QProcessEnvironment& compositor);
  ~Xwayland();
  Xwayland(const Xwayland&) = delete;
  Xwayland& operator=(const Xwayland&) = delete;

  bool ok() const { return !display_.isEmpty(); }
  // ":N"
  QString display() const { return display_; }

 private:
  QProcess process_;
  QString display_;
};

}  // namespace qo::test
