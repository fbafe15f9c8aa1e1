#include "support/sway.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qo::test {

Sway::Sway(const Options& options) {
  if (!dir_.isValid()) return;
  if (options.host && !options.host->ok()) return;
  const QString runtime = dir_.filePath(QStringLiteral("runtime"));
  QDir().mkpath(runtime);
  ::chmod(QFile::encodeName(runtime).constData(), 0700);
  QFile config(dir_.filePath(QStringLiteral("config")));
  if (!config.open(QIODevice::WriteOnly)) return;
  config.write("output HEADLESS-1 resolution 1280x720\n"
               "for_window [app_id=\"foot\"] floating enable, resize set 500 300, move position 50 50\n");
  config.write(options.config.toUtf8() + '\n');
  config.close();

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) env.remove(QString::fromLatin1(v));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  if (options.host) {
    env.insert(QStringLiteral("WAYLAND_DISPLAY"),
               options.host->dir_.filePath(QStringLiteral("runtime/") + options.host->socket_));
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WLR_WL_OUTPUTS"), QString::number(options.outputs));
  } else {
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_HEADLESS_OUTPUTS"), QString::number(options.outputs));
  }
  env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
  env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
  process_.setProcessEnvironment(env);
  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.setStandardErrorFile(dir_.filePath(QStringLiteral("sway.log")));
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  QStringList args{QStringLiteral("-c"), config.fileName(), QStringLiteral("-d")};
  if (::geteuid() == 0) {
    process_.setProgram(QStringLiteral("unshare"));
    process_.setArguments(QStringList{QStringLiteral("--user"), QStringLiteral("--map-user=1000"),
                                      QStringLiteral("--map-group=1000"), QStringLiteral("sway")} +
                          args);
  } else {
    process_.setProgram(QStringLiteral("sway"));
    process_.setArguments(args);
  }
  process_.start();
  if (!process_.waitForStarted(10000)) return;
  for (QDeadlineTimer deadline(30000); !deadline.hasExpired() && process_.state() == QProcess::Running;
       process_.waitForFinished(50)) {
    const QStringList sockets =
        QDir(runtime).entryList({QStringLiteral("wayland-?")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    if (!sockets.isEmpty()) {
      socket_ = sockets.front();
      break;
    }
  }
}

Sway::~Sway() {
  process_.kill();
  process_.waitForFinished(5000);
}

QProcessEnvironment Sway::clientEnvironment(QProcessEnvironment base) const {
  base.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
  base.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("runtime")));
  return base;
}

QString Sway::log() const {
  QFile f(dir_.filePath(QStringLiteral("sway.log")));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QImage Sway::grab() const {
  QProcess grim;
  grim.setProcessEnvironment(clientEnvironment());
  const QString file = dir_.filePath(QStringLiteral("screen.png"));
  grim.start(QStringLiteral("grim"), {file});
  if (!grim.waitForFinished(20000) || grim.exitCode() != 0) return {};
  return QImage(file).convertToFormat(QImage::Format_RGB32);
}

QByteArray Sway::message(const QStringList& args) const {
  const QString runtime = dir_.filePath(QStringLiteral("runtime"));
  const QStringList ipc =
      QDir(runtime).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
  if (ipc.isEmpty()) return {};
  QProcess swaymsg;
  QProcessEnvironment env = clientEnvironment();
  env.insert(QStringLiteral("SWAYSOCK"), QDir(runtime).filePath(ipc.front()));
  swaymsg.setProcessEnvironment(env);
  swaymsg.start(QStringLiteral("swaymsg"), args);
  if (!swaymsg.waitForFinished(30000) || swaymsg.exitStatus() != QProcess::NormalExit || swaymsg.exitCode() != 0)
    return {};
  return swaymsg.readAllStandardOutput();
}

}  // namespace qo::test
