/*
 * Checks how SystemdUserAgents turns an executable path into a systemd user unit and manages that
 * unit. The quoting from execStart is read back through readArgument, a local copy of systemd's
 * argument rules. install and remove run against a temporary unit folder, with a recording
 * callback standing in for the command runner. When systemd-analyze is installed, it verifies the
 * generated units. startJob runs against fake systemctl and systemd-run scripts put first on PATH,
 * which log the arguments they receive.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/linux/systemduseragents.h"
#include "support/eventloop.h"

namespace qo {
namespace {

// How systemd reads one quoted argument of a command line (not the program's own
// path): specifiers first ("%%" is a percent sign), then the quotes and C escapes,
// then "$$" is a dollar sign. Enough of the documented rules for our words.
QString readArgument(const QString& word) {
  QString s = word;
  s.replace(QStringLiteral("%%"), QStringLiteral("%"));
  // A word not wrapped in double quotes gives an empty string, so an unquoted result can never
  // match the expected path.
  if (!s.startsWith(QLatin1Char('"')) || !s.endsWith(QLatin1Char('"'))) return {};
  s = s.mid(1, s.size() - 2);
  QString out;
  // Walks the unquoted text once: a plain character is copied, and a backslash makes the next
  // character an escape.
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] != QLatin1Char('\\')) {
      out += s[i];
      continue;
    }
    // The pre-increment steps past the backslash, so e is the escaped character itself.
    const QChar e = s[++i];
    if (e == QLatin1Char('x')) {
      // The two characters after \x are read as a hexadecimal character code, and i += 2 skips
      // them.
      out += QChar(s.mid(i + 1, 2).toUShort(nullptr, 16));
      i += 2;
    } else if (e == QLatin1Char('n')) {
      out += QLatin1Char('\n');
    } else if (e == QLatin1Char('t')) {
      out += QLatin1Char('\t');
    } else {
      // Any other escaped character, such as a quote or a backslash, stands for itself.
      out += e;
    }
  }
  out.replace(QStringLiteral("$$"), QStringLiteral("$"));
  return out;
}

// execStart gives an optional string: the quoted path alone when only percent signs need doubling,
// a quoted argument to /usr/bin/env when the path holds quotes, backslashes or control characters,
// and nothing when the path cannot be written or is not absolute.
TEST(SystemdUserAgentsTest, ExecStartQuotesThePathAsSystemdReadsIt) {
  using A = SystemdUserAgents;
  EXPECT_EQ(A::execStart(QStringLiteral("/usr/bin/quorvane-orbel")), QStringLiteral("\"/usr/bin/quorvane-orbel\""));
  // Spaces, percent signs and dollar signs stay in the program's own path, which takes
  // specifiers but no variables.
  EXPECT_EQ(A::execStart(QStringLiteral("/home/a b/100% $HOME/q")), QStringLiteral("\"/home/a b/100%% $HOME/q\""));
  // Quotes, backslashes and control characters go through env as an argument.
  for (const QString& path : {QStringLiteral("/home/it's/q"), QStringLiteral("/home/\"x\"/100% $HOME/q"),
                              QStringLiteral("/home/back\\slash/q"), QStringLiteral("/home/tab\there\nline/q")}) {
    const auto exec = A::execStart(path);
    // ASSERT inside the loop ends the whole test at the first path that yields nothing, naming
    // that path.
    ASSERT_TRUE(exec) << path.toStdString();
    ASSERT_TRUE(exec->startsWith(QStringLiteral("/usr/bin/env \""))) << exec->toStdString();
    // Everything after the env prefix is the single quoted argument that readArgument takes apart.
    const QString word = exec->mid(QStringLiteral("/usr/bin/env ").size());
    // Round trip: reading the argument back the way systemd would must give the original path, tab
    // and newline included.
    EXPECT_EQ(readArgument(word), path) << exec->toStdString();
    // No character below 0x20 may appear raw, since a raw newline would end the ExecStart line of
    // the unit file.
    for (QChar c : word) EXPECT_GE(c.unicode(), 0x20) << "raw control character in the unit";
  }
  // Not representable, or not a program path at all.
  EXPECT_FALSE(A::execStart(QStringLiteral("/home/x=\"y\"/q")));
  EXPECT_FALSE(A::execStart(QStringLiteral("relative/q")));
  EXPECT_FALSE(A::execStart(QString()));
  EXPECT_FALSE(A::unitText(QString()));
}

// Each test gets a fresh temporary root. The unit folder beneath it contains quotes, an
// apostrophe, a percent sign and a literal $HOME, so every path written during the test has to
// survive those characters.
struct AgentFolderTest : ::testing::Test {
  QTemporaryDir root;
  QString folder = root.path() + QStringLiteral("/my \"home\" it's 100% $HOME/.config/systemd/user");
  QList<QStringList> commands;
  // Members are initialised in declaration order, so folder and commands exist before agents
  // captures them. The runner records each command as the program followed by its arguments
  // instead of running it.
  SystemdUserAgents agents{folder, [this](const QString& p, const QStringList& a) { commands << (QStringList{p} + a); }};
  const QString id = QStringLiteral("com.quorvane.orbel");
};

TEST_F(AgentFolderTest, InstallWritesAndEnablesRemoveUndoes) {
  // One install writes the unit, links it into the target's wants folder and asks for a single
  // daemon-reload through the runner.
  ASSERT_TRUE(agents.install(id, QStringLiteral("/opt/qo/quorvane-orbel")));
  const QString unit = agents.agentPath(id);
  EXPECT_EQ(unit, folder + QStringLiteral("/com.quorvane.orbel.service"));
  QFile f(unit);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  for (const char* line : {"ExecStart=\"/opt/qo/quorvane-orbel\"\n", "Restart=on-abnormal\n", "RestartSec=10\n",
                           "WantedBy=graphical-session.target\n", "PartOf=graphical-session.target\n"})
    EXPECT_TRUE(text.contains(QLatin1String(line))) << line;
  // Enabling is a symlink in the .wants folder of the WantedBy target, pointing at the unit file.
  const QFileInfo link(folder + QStringLiteral("/graphical-session.target.wants/com.quorvane.orbel.service"));
  EXPECT_TRUE(link.isSymLink());
  EXPECT_EQ(link.symLinkTarget(), unit);
  // Exactly one command is recorded: a reload, with no separate enable step.
  EXPECT_EQ(commands, (QList<QStringList>{{QStringLiteral("systemctl"), QStringLiteral("--user"),
                                           QStringLiteral("daemon-reload")}}));

  // Replacing leaves one file and no temporary ones.
  ASSERT_TRUE(agents.install(id, QStringLiteral("/opt/other/quorvane-orbel")));
  // QDir::Files leaves out the .wants folder. Exactly one file means nothing temporary from the
  // rewrite remains.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("com.quorvane.orbel.service")});

  EXPECT_TRUE(agents.remove(id));
  EXPECT_FALSE(QFileInfo::exists(unit));
  EXPECT_FALSE(QFileInfo(link.filePath()).isSymLink());
  // Removing an identifier that has nothing installed still reports success.
  EXPECT_TRUE(agents.remove(id)) << "nothing there is no failure";
}

TEST_F(AgentFolderTest, UnusableIdentifiersAndExecutablesWriteNothing) {
  // Empty identifiers, identifiers holding a slash or a space, and identifiers starting with a dot
  // are refused alike by agentPath, install and remove.
  for (const QString& bad : {QString(), QStringLiteral("../evil"), QStringLiteral("a/b"), QStringLiteral(".hidden"),
                             QStringLiteral("sp ace")}) {
    EXPECT_TRUE(agents.agentPath(bad).isEmpty());
    EXPECT_FALSE(agents.install(bad, QStringLiteral("/usr/bin/x")));
    EXPECT_FALSE(agents.remove(bad));
  }
  // A relative executable is refused even with a usable identifier, and no unit file is left
  // behind.
  EXPECT_FALSE(agents.install(id, QStringLiteral("relative")));
  EXPECT_FALSE(QDir(root.path()).exists(QStringLiteral("evil.service")));
  EXPECT_FALSE(QFileInfo::exists(agents.agentPath(id)));
}

// Skipped without systemd-analyze. Each awkward folder name gets a copy of /bin/true, and
// systemd-analyze --user verify must accept the unit that unitText writes for it.
TEST(SystemdUserAgentsVerifyTest, SystemdAcceptsUnitsForAwkwardPaths) {
  const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
  if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed";
  QTemporaryDir root;
  // A private, owner-only runtime folder is passed as XDG_RUNTIME_DIR to the user-mode verify run.
  const QString runtime = root.path() + QStringLiteral("/runtime");
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  int n = 0;
  for (const char* name : {"plain", "sp ace 100% $HOME", "it's \"quoted\"", "back\\slash"}) {
    const QString dir = root.path() + QStringLiteral("/bin ") + QString::fromUtf8(name);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString exe = dir + QStringLiteral("/quorvane-orbel");
    // A real executable sits at the path, so verify finds the program that the unit names.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), exe));
    const auto text = SystemdUserAgents::unitText(exe);
    ASSERT_TRUE(text) << name;
    // A number per iteration gives each unit its own file name.
    const QString unit = root.path() + QStringLiteral("/qo-verify-%1.service").arg(++n);
    QFile f(unit);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text->toUtf8());
    f.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(analyze, {QStringLiteral("--user"), QStringLiteral("verify"), unit});
    ASSERT_TRUE(p.waitForFinished(10000));
    const QString out = QString::fromUtf8(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << name << "\n" << out.toStdString();
    // The exit code alone is not trusted: any message that points into a .service file counts as a
    // failure.
    EXPECT_FALSE(out.contains(QStringLiteral(".service:"))) << name << "\n" << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("bad unit file"))) << name << "\n" << out.toStdString();
  }
}

// A one-shot job: a leftover of that name is stopped, then the command starts as a
// transient service that restarts after a crash; the fake tools on PATH record what
// they were asked.
TEST(SystemdUserAgentsJobTest, JobStartsAsTransientServiceAfterStoppingALeftover) {
  QTemporaryDir root;
  const QString bin = root.path() + QStringLiteral("/bin");
  QDir().mkpath(bin);
  // Each fake tool appends its name, one argument per line and a closing "." to bin/calls. Once a
  // file named fail exists beside it, the tool exits with failure.
  for (const char* tool : {"systemctl", "systemd-run"}) {
    QFile f(bin + QLatin1Char('/') + QLatin1String(tool));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("#!/bin/sh\n{ echo ") + tool +
            "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo .; } >> \"$(dirname \"$0\")/calls\"\n"
            "[ ! -e \"$(dirname \"$0\")/fail\" ]\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  const QByteArray path = qgetenv("PATH");
  // Prepending the folder to PATH makes the tool names that startJob calls resolve to the fakes.
  // The old PATH is put back at the end of the test.
  qputenv("PATH", bin.toUtf8() + ':' + path);

  // The install runner has no role in startJob here.
  SystemdUserAgents agents(root.path() + QStringLiteral("/units"), [](const QString&, const QStringList&) {});
  std::optional<bool> started;
  agents.startJob(QStringLiteral("com.quorvane.orbel.update"),
                  {QStringLiteral("/opt/Quorvane Orbel/quorvane-orbel"), QStringLiteral("--update-swap"),
                   QStringLiteral("/home/a $HOME b")},
                  [&](bool ok) { started = ok; });
  // The result arrives through the callback, so the test polls until it is set.
  EXPECT_TRUE(test::waitUntil([&] { return started.has_value(); }));
  EXPECT_EQ(started, true);
  QFile calls(bin + QStringLiteral("/calls"));
  ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
  // The leftover is stopped before systemd-run starts the new job, and both calls name the unit
  // with .service added. The dollar sign in the last argument comes out doubled, the form
  // readArgument undoes, while the space needs nothing because each argument is its own word.
  EXPECT_EQ(QString::fromUtf8(calls.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            (QStringList{"systemctl", "--user", "stop", "com.quorvane.orbel.update.service", ".", "systemd-run",
                         "--user", "--unit=com.quorvane.orbel.update.service", "--collect", "--quiet",
                         "--description=Quorvane Orbel", "--property=Restart=on-abnormal", "--",
                         "/opt/Quorvane Orbel/quorvane-orbel", "--update-swap", "/home/a $$HOME b", "."}));

  // The manager refuses: reported, not hidden.
  QFile(bin + QStringLiteral("/fail")).open(QIODevice::WriteOnly);
  started.reset();
  agents.startJob(QStringLiteral("com.quorvane.orbel.update"), {QStringLiteral("/bin/true")},
                  [&](bool ok) { started = ok; });
  EXPECT_TRUE(test::waitUntil([&] { return started.has_value(); }));
  EXPECT_EQ(started, false);
  started.reset();
  // An unusable label is also reported as false through the callback.
  agents.startJob(QStringLiteral("bad label/.."), {QStringLiteral("/bin/true")}, [&](bool ok) { started = ok; });
  EXPECT_TRUE(test::waitUntil([&] { return started.has_value(); }));
  EXPECT_EQ(started, false);
  qputenv("PATH", path);
}

}  // namespace
}  // namespace qo
