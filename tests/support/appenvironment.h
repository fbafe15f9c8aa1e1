#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <csignal>
#include <sys/prctl.h>

namespace qo::test {

// The environment a test runs the application (or its window manager) in, on top of
// `base`: every folder for settings, caches, data and runtime files is `home`, and no
// session bus of the machine's is reached. `ownRuntime` false keeps base's runtime folder,
// which a Wayland client needs to find its compositor.
inline QProcessEnvironment appEnvironment(const QString& home,
                                          QProcessEnvironment base = QProcessEnvironment::systemEnvironment(),
                                          bool ownRuntime = true) {
  base.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
    base.insert(QString::fromLatin1(v), home);
  if (ownRuntime) base.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
  return base;
}

// The same on the X server `display` alone, on the xcb platform.
inline QProcessEnvironment appEnvironmentOnX(const QString& home, const QString& display) {
  QProcessEnvironment env = appEnvironment(home);
  env.insert(QStringLiteral("DISPLAY"), display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  return env;
}

// Starts the built application in demo mode in `env`, its output and errors merged (for
// failure messages); it dies with the test. True once it runs.
inline bool startDemo(QProcess& app, const QProcessEnvironment& env) {
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  app.start(QStringLiteral(QO_TEST_BINARY), {QStringLiteral("--demo")});
  return app.waitForStarted(30000);
}

}  // namespace qo::test
