/*
 * Writes and removes systemd user unit files that start an executable at graphical login, and
 * starts transient user services through systemd-run. Every path is built only after
 * isValidIdentifier accepts the name, so agentPath and wantsLinkPath return an empty string for a
 * bad one, which install and remove treat as failure. install writes the unit text built by
 * execStart, replaces the wants link and then calls reload, which hands "systemctl --user
 * daemon-reload" to the injected runner. startJob chains two commands through runThen, with each
 * callback arriving from the Qt event loop, while startJobAndWait blocks the caller instead.
 */
#include "platform/linux/systemduseragents.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTimer>

#include "base/log.h"

namespace qo {

namespace {

// The wants directory is named after this target, and the unit text names the same target in its
// own literal.
const QString kTarget = QStringLiteral("graphical-session.target");

// C0 control characters and DEL; every other character, including non-ASCII, counts as printable
// here.
bool isControl(char16_t c) { return c < 0x20 || c == 0x7f; }

// Emits "\x" and two lowercase hex digits of the low byte, e.g. 0x1b gives "\x1b"; it is only
// called for control characters, which fit in one byte.
QString hexEscape(char16_t c) {
  static const char digits[] = "0123456789abcdef";
  QString out = QStringLiteral("\\x");
  out += QLatin1Char(digits[(c >> 4) & 0xf]);
  out += QLatin1Char(digits[c & 0xf]);
  return out;
}

}  // namespace

// Accepts 1 to 200 ASCII letters, digits, '.', '_' and '-', with no leading '.' and no "..", so
// the name can hold no '/' and cannot leave the folder; "com.example.app" passes, while ".hidden"
// and "a..b" fail.
bool isValidIdentifier(const QString& identifier) {
  if (identifier.isEmpty() || identifier.size() > 200) return false;
  if (identifier.startsWith(QLatin1Char('.')) || identifier.contains(QLatin1String(".."))) return false;
  for (QChar ch : identifier) {
    const char16_t c = ch.unicode();
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

SystemdUserAgents::SystemdUserAgents() : SystemdUserAgents(standardFolder(), &SystemdUserAgents::runAsync) {}

SystemdUserAgents::SystemdUserAgents(QString folder, Runner runner)
    : folder_(std::move(folder)), runner_(std::move(runner)) {}

QString SystemdUserAgents::standardFolder() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // An unset or relative XDG_CONFIG_HOME falls back to ~/.config; e.g. XDG_CONFIG_HOME=/x gives
  // "/x/systemd/user".
  if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
  return config + QStringLiteral("/systemd/user");
}

void SystemdUserAgents::runAsync(const QString& program, const QStringList& arguments) {
  // Without a QCoreApplication no event loop would deliver the signals that delete the process, so
  // the call does nothing.
  if (!QCoreApplication::instance()) return;
  auto* process = new QProcess();
  process->setProgram(program);
  process->setArguments(arguments);
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // The process deletes itself once it finishes or fails to start; the timer is parented to the
  // process, so it dies with it, and a kill leads to finished and so to deletion.
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) process->deleteLater();
  });
  QTimer::singleShot(10000, process, [process] { process->kill(); });
  process->start();
}

QString SystemdUserAgents::agentPath(const QString& identifier) const {
  // An empty string means an invalid identifier or no folder; callers test for it.
  if (!isValidIdentifier(identifier) || folder_.isEmpty()) return {};
  return folder_ + QLatin1Char('/') + identifier + QStringLiteral(".service");
}

QString SystemdUserAgents::wantsLinkPath(const QString& identifier) const {
  if (!isValidIdentifier(identifier) || folder_.isEmpty()) return {};
  // e.g. folder "/h/.config/systemd/user" and "a.b" give
  // "/h/.config/systemd/user/graphical-session.target.wants/a.b.service".
  return folder_ + QLatin1Char('/') + kTarget + QStringLiteral(".wants/") + identifier + QStringLiteral(".service");
}

std::optional<QString> SystemdUserAgents::execStart(const QString& executable) {
  if (executable.isEmpty() || !executable.startsWith(QLatin1Char('/'))) return std::nullopt;
  // systemd takes the program's own path with specifiers expanded but no escapes and
  // no variables, and refuses quotes, backslashes and control characters in it.
  bool direct = true;
  for (QChar ch : executable) {
    const char16_t c = ch.unicode();
    // A NUL cannot be written into a unit line in either form, so the path is refused.
    if (c == 0) return std::nullopt;
    if (c == '"' || c == '\'' || c == '\\' || isControl(c)) direct = false;
  }
  QString out;
  // e.g. "/opt/a%b" becomes "\"/opt/a%%b\"".
  if (direct) {
    out = QStringLiteral("\"");
    for (QChar ch : executable) {
      if (ch == QLatin1Char('%'))
        out += QStringLiteral("%%");
      else
        out += ch;
    }
    return out + QLatin1Char('"');
  }
  // Otherwise the path goes in as an argument of env, which runs it without a shell.
  // Arguments take C escapes, and "$$" and "%%" for their signs. env would read a
  // word with '=' as a variable to set.
  if (executable.contains(QLatin1Char('='))) return std::nullopt;
  // e.g. a path holding a double quote and a tab comes out with \" and \x09 in place of them,
  // inside /usr/bin/env "...".
  out = QStringLiteral("/usr/bin/env \"");
  for (QChar ch : executable) {
    const char16_t c = ch.unicode();
    if (c == '\\')
      out += QStringLiteral("\\\\");
    else if (c == '"')
      out += QStringLiteral("\\\"");
    else if (c == '%')
      out += QStringLiteral("%%");
    else if (c == '$')
      out += QStringLiteral("$$");
    else if (isControl(c))
      out += hexEscape(c);
    else
      out += ch;
  }
  return out + QLatin1Char('"');
}

std::optional<QString> SystemdUserAgents::unitText(const QString& executable) {
  const auto exec = execStart(executable);
  if (!exec) return std::nullopt;
  // The executable is the only varying part; QString::arg does not rescan the text it inserts, so
  // "%%" in *exec stays as written.
  return QStringLiteral(
             "[Unit]\n"
             "Description=Quorvane Orbel\n"
             "PartOf=graphical-session.target\n"
             "After=graphical-session.target\n"
             "\n"
             "[Service]\n"
             "Type=exec\n"
             "ExecStart=%1\n"
             "Restart=on-abnormal\n"
             "RestartSec=10\n"
             "Slice=app.slice\n"
             "\n"
             "[Install]\n"
             "WantedBy=graphical-session.target\n")
      .arg(*exec);
}

bool SystemdUserAgents::install(const QString& identifier, const QString& executable) {
  const QString path = agentPath(identifier);
  const auto text = unitText(executable);
  if (path.isEmpty() || !text) return false;
  QDir().mkpath(folder_);
  // QSaveFile writes to a temporary file and replaces the unit only on commit, so a failed write
  // leaves any earlier unit in place and returns before the link is touched.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text->toUtf8());
  if (!file.commit()) return false;

  const QString link = wantsLinkPath(identifier);
  QDir().mkpath(QFileInfo(link).absolutePath());
  QFileInfo existing(link);
  // exists() follows links, so a dangling link is caught only by isSymLink; the old link must go
  // first because QFile::link does not overwrite.
  if (existing.exists() || existing.isSymLink()) QFile::remove(link);
  const bool linked = QFile::link(path, link);
  // The reload runs even when linking failed, and the result reports only the link.
  reload();
  return linked;
}

bool SystemdUserAgents::remove(const QString& identifier) {
  const QString path = agentPath(identifier);
  if (path.isEmpty()) return false;
  const QString link = wantsLinkPath(identifier);
  bool ok = true;
  // The link goes before the unit; both removals are tried, and missing files count as success.
  for (const QString& p : {link, path}) {
    QFileInfo info(p);
    // Calling remove before the && keeps the second removal running after the first one failed.
    if (info.exists() || info.isSymLink()) ok = QFile::remove(p) && ok;
  }
  reload();
  return ok;
}

namespace {

// Runs a program without a shell and hands its exit status (-1: it did not start or
// took longer than 10 s) to `then`, on the calling thread.
void runThen(const QString& program, const QStringList& arguments, std::function<void(int)> then) {
  auto* process = new QProcess();
  process->setProgram(program);
  process->setArguments(arguments);
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // The callback is shared by the three handlers, so whichever fires first consumes it; e.g. after
  // the timer kills the process and reports -1, the later finished signal finds it empty and
  // returns.
  auto report = std::make_shared<std::function<void(int)>>(std::move(then));
  auto finish = [process, report](int status) {
    if (!*report) return;
    auto f = std::move(*report);
    *report = nullptr;
    // deleteLater, because finish runs inside one of the process's own signals.
    process->deleteLater();
    f(status);
  };
  QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus how) {
    finish(how == QProcess::NormalExit ? code : -1);
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) finish(-1);
  });
  QTimer::singleShot(10000, process, [process, finish] {
    process->kill();
    finish(-1);
  });
  process->start();
}

}  // namespace

QStringList SystemdUserAgents::transientJobArguments(const QString& unit, const QStringList& command,
                                                     bool restartAfterCrash) {
  // e.g. unit "x.service", command {"/bin/a", "$HOME"} and no restart give --user --unit=x.service
  // --collect --quiet --description=... -- /bin/a $$HOME; "--" keeps the command's words from
  // being read as options.
  QStringList args{QStringLiteral("--user"), QStringLiteral("--unit=") + unit, QStringLiteral("--collect"),
                   QStringLiteral("--quiet"), QStringLiteral("--description=Quorvane Orbel")};
  if (restartAfterCrash) args << QStringLiteral("--property=Restart=on-abnormal");
  args << QStringLiteral("--");
  // word is a copy, so the caller's list stays untouched.
  for (QString word : command) args << word.replace(QLatin1Char('$'), QStringLiteral("$$"));
  return args;
}

bool SystemdUserAgents::startJobAndWait(const QString& unit, const QStringList& command) {
  if (!isValidIdentifier(unit) || command.isEmpty() || !QDir::isAbsolutePath(command.first())) return false;
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(QStringLiteral("systemd-run"), transientJobArguments(unit, command, false));
  // On timeout the child is killed and waited for briefly, and the call reports failure.
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(1000);
    return false;
  }
  // A crash and a nonzero exit both count as not started.
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void SystemdUserAgents::startJob(const QString& label, const QStringList& command,
                                 std::function<void(bool started)> done) {
  if (!isValidIdentifier(label) || command.isEmpty() || !QDir::isAbsolutePath(command.first())) {
    // Even a refusal is reported through a zero timer, so done never runs inside startJob itself.
    QTimer::singleShot(0, [done] { done(false); });
    return;
  }
  const QString unit = label + QStringLiteral(".service");
  // A leftover of an earlier attempt would block the name; whether one ran does not matter.
  runThen(QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("stop"), unit},
          [unit, command, done](int) {
            // systemd-run starts only after stop has ended, whatever its status; -1 (not started,
            // or over 10 s) and any nonzero exit both give false.
            runThen(QStringLiteral("systemd-run"), transientJobArguments(unit, command, true),
                    [done](int status) { done(status == 0); });
          });
}

void SystemdUserAgents::reload() {
  // An empty Runner makes the reload a no-op.
  if (runner_) runner_(QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("daemon-reload")});
}

bool startJobAndWait(const QString& label, const QStringList& command) {
  return SystemdUserAgents::startJobAndWait(label, command);
}

}  // namespace qo
