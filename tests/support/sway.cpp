/*
 * Starts a private sway compositor for tests and reaches it through swaymsg and grim. When the
 * test runs as root, SwayAccess::probe, cached by here(), picks how sway may run: inside a user
 * namespace, as the user nobody, or not at all with a reason. The Sway constructor writes a config
 * and runtime folders in a temporary directory, starts sway headless or nested in a host, and
 * waits for its Wayland socket.
 */
#include "support/sway.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qo::test {

namespace {

// The user namespace maps root to this ordinary user, as a desktop session's user.
constexpr const char* kMappedUser = "1000";

// In the child: becomes the user (when one is given), then dies with the test.
std::function<void()> childSetup(uid_t uid, gid_t gid) {
  return [uid, gid] {
    // Groups, then gid, then uid: once setuid leaves root the other calls are no longer permitted;
    // any failure exits with 126.
    if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    // After the change of user, which clears it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  };
}

// Runs a short command; its exit status, what it said on stderr and what it wrote.
int run(const QString& program, const QStringList& args, QString* said = nullptr, uid_t uid = 0, gid_t gid = 0,
        QByteArray* out = nullptr) {
  QProcess p;
  p.setChildProcessModifier(childSetup(uid, gid));
  if (!out) p.setStandardOutputFile(QProcess::nullDevice());
  p.start(program, args);
  if (!p.waitForStarted(10000)) return -1;
  p.waitForFinished(30000);
  if (said) *said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
  if (out) *out = p.readAllStandardOutput();
  // A crash or signal gives -1, which callers comparing with 0 treat as failure.
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The focused node of a sway tree, below `node`, as "type name"; empty when none is.
QString focusedIn(const QJsonObject& node) {
  // Depth-first: the node itself, then tiled children, then floating ones; the first focused match
  // wins.
  if (node.value(QStringLiteral("focused")).toBool())
    return node.value(QStringLiteral("type")).toString() + QLatin1Char(' ') +
           node.value(QStringLiteral("name")).toString();
  for (const char* key : {"nodes", "floating_nodes"})
    for (const QJsonValue& child : node.value(QString::fromLatin1(key)).toArray())
      if (QString f = focusedIn(child.toObject()); !f.isEmpty()) return f;
  return {};
}

}  // namespace

SwayAccess SwayAccess::probe(const QStringList& refused) {
  SwayAccess access;
  if (::geteuid() != 0) {
    access.way = Way::asWeAre;
    return access;
  }
  QString namespaceSays = QStringLiteral("refused by QO_TEST_REFUSE");
  // Running `true` in a user namespace mapped to the ordinary user shows whether sway can start
  // the same way; listing namespace in QO_TEST_REFUSE skips the check.
  if (!refused.contains(QStringLiteral("namespace")) &&
      run(QStringLiteral("unshare"),
          {QStringLiteral("--user"), QStringLiteral("--map-user=") + QLatin1String(kMappedUser),
           QStringLiteral("--map-group=") + QLatin1String(kMappedUser), QStringLiteral("true")},
          &namespaceSays) == 0) {
    access.way = Way::userNamespace;
    return access;
  }
  // An unprivileged user of the system that can reach the temporary folder, where the
  // compositor's runtime folder goes.
  QString userSays = QStringLiteral("refused by QO_TEST_REFUSE");
  if (!refused.contains(QStringLiteral("user"))) {
    const passwd* pw = ::getpwnam("nobody");
    // A nobody with uid 0 would still be root, so it is rejected.
    if (!pw || pw->pw_uid == 0) {
      userSays = QStringLiteral("no user \"nobody\"");
    } else if (run(QStringLiteral("test"), {QStringLiteral("-x"), QDir::tempPath()}, &userSays, pw->pw_uid,
                   pw->pw_gid) == 0) {
      access.way = Way::otherUser;
      access.uid = pw->pw_uid;
      access.gid = pw->pw_gid;
      return access;
    } else if (userSays.isEmpty()) {
      userSays = QStringLiteral("\"nobody\" cannot be taken on or cannot reach ") + QDir::tempPath();
    }
  }
  // Reached only when both routes failed; the refusal quotes what each one said.
  access.refusal = QStringLiteral("sway refuses to run as root, and this machine allows neither a user namespace (") +
                   namespaceSays + QStringLiteral(") nor an unprivileged user (") + userSays + QStringLiteral(")");
  return access;
}

const SwayAccess& SwayAccess::here() {
  // Probed once per process; QO_TEST_REFUSE is a comma-separated list such as namespace,user.
  static const SwayAccess access =
      probe(QString::fromLocal8Bit(qgetenv("QO_TEST_REFUSE")).split(QLatin1Char(','), Qt::SkipEmptyParts));
  return access;
}

Sway::Sway(const Options& options, const SwayAccess& access) : access_(access) {
  // Each early return happens before sway starts, so socket_ stays empty.
  if (refused() || !dir_.isValid()) return;
  if (options.host && !options.host->ok()) return;
  const bool otherUser = access_.way == SwayAccess::Way::otherUser;
  const QString runtime = dir_.filePath(QStringLiteral("runtime"));
  const QString clientRuntime = dir_.filePath(QStringLiteral("client"));
  // The runtime folders are kept private to their owner, as XDG_RUNTIME_DIR requires.
  for (const QString& d : {runtime, clientRuntime}) {
    QDir().mkpath(d);
    ::chmod(QFile::encodeName(d).constData(), 0700);
  }
  QFile config(dir_.filePath(QStringLiteral("config")));
  if (!config.open(QIODevice::WriteOnly)) return;
  // The fixed lines give the output a known size and place foot windows at a fixed spot;
  // options.config follows them.
  config.write("output HEADLESS-1 resolution 1280x720\n"
               "for_window [app_id=\"foot\"] floating enable, resize set 500 300, move position 50 50\n");
  config.write(options.config.toUtf8() + '\n');
  config.close();
  if (otherUser) {
    // The other user passes through the test's folder to its runtime folder and config.
    ::chmod(QFile::encodeName(dir_.path()).constData(), 0711);
    ::chmod(QFile::encodeName(config.fileName()).constData(), 0644);
    // The other user must own its runtime folder; if chown fails, sway is not started.
    if (::chown(QFile::encodeName(runtime).constData(), access_.uid, access_.gid) != 0) return;
  }

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Display, bus and sway variables inherited from the test's session are dropped so that sway
  // does not attach to that session.
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SWAYSOCK"})
    env.remove(QString::fromLatin1(v));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  if (otherUser) env.insert(QStringLiteral("HOME"), runtime);
  // With a host, sway runs nested as a Wayland client of the host's socket, otherwise it uses
  // headless outputs; options.outputs sets their count either way.
  if (options.host) {
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), options.host->socket_);
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WLR_WL_OUTPUTS"), QString::number(options.outputs));
  } else {
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_HEADLESS_OUTPUTS"), QString::number(options.outputs));
  }
  // The software renderer and no input devices let sway run without a GPU or seat.
  env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
  env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
  process_.setProcessEnvironment(env);
  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.setStandardErrorFile(dir_.filePath(QStringLiteral("sway.log")));
  process_.setChildProcessModifier(otherUser ? childSetup(access_.uid, access_.gid) : childSetup(0, 0));
  QStringList args{QStringLiteral("-c"), config.fileName(), QStringLiteral("-d")};
  // Here unshare starts sway as the mapped user, with sway's own arguments appended.
  if (access_.way == SwayAccess::Way::userNamespace) {
    process_.setProgram(QStringLiteral("unshare"));
    process_.setArguments(QStringList{QStringLiteral("--user"),
                                      QStringLiteral("--map-user=") + QLatin1String(kMappedUser),
                                      QStringLiteral("--map-group=") + QLatin1String(kMappedUser),
                                      QStringLiteral("sway")} +
                          args);
  } else {
    process_.setProgram(QStringLiteral("sway"));
    process_.setArguments(args);
  }
  process_.start();
  if (!process_.waitForStarted(10000)) return;
  // Polls every 50 ms for up to thirty seconds for a single-digit wayland socket; if sway exits
  // first or time runs out, socket_ stays empty.
  for (QDeadlineTimer deadline(30000); !deadline.hasExpired() && process_.state() == QProcess::Running;
       process_.waitForFinished(50)) {
    const QStringList sockets =
        QDir(runtime).entryList({QStringLiteral("wayland-?")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    if (!sockets.isEmpty()) {
      socket_ = QDir(runtime).filePath(sockets.front());
      break;
    }
  }
}

// Asks sway to quit, killing it only after thirty seconds; the destructor kills outright.
void Sway::end() {
  process_.terminate();
  if (!process_.waitForFinished(30000)) {
    process_.kill();
    process_.waitForFinished(30000);
  }
}

Sway::~Sway() {
  process_.kill();
  process_.waitForFinished(5000);
}

// socket_ is a full path inside sway's runtime folder, while the client keeps a runtime folder of
// its own.
QProcessEnvironment Sway::clientEnvironment(QProcessEnvironment base) const {
  base.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
  base.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("client")));
  base.remove(QStringLiteral("SWAYSOCK"));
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
  // A failure or more than twenty seconds gives a null image.
  if (!grim.waitForFinished(20000) || grim.exitCode() != 0) return {};
  return QImage(file).convertToFormat(QImage::Format_RGB32);
}

QString Sway::ipcSocket() const {
  const QDir runtime(dir_.filePath(QStringLiteral("runtime")));
  // The IPC socket's name varies, so it is found by pattern; the result is empty when none exists
  // yet.
  const QStringList ipc = runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System | QDir::Files);
  return ipc.isEmpty() ? QString() : runtime.filePath(ipc.front());
}

bool Sway::command(const QString& command) const {
  return run(QStringLiteral("swaymsg"), {QStringLiteral("-s"), ipcSocket(), command}) == 0;
}

QString Sway::focused() const {
  // A failed or empty answer parses to an empty object and gives an empty result.
  return focusedIn(QJsonDocument::fromJson(message({QStringLiteral("-t"), QStringLiteral("get_tree")})).object());
}

QByteArray Sway::message(const QStringList& args) const {
  QByteArray answer;
  if (run(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-s"), ipcSocket()} + args, nullptr, 0, 0, &answer) != 0)
    return {};
  return answer;
}

}  // namespace qo::test
