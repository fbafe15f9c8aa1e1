/*
 * Tests the launch-time housekeeping against a fake environment. Settings live in a temporary
 * folder, and the systemd user agents only record their systemctl command lines. Alerts take
 * answers from a scripted list, and folder opening is recorded. The cases cover carrying settings,
 * the login agent and leftover folders over from legacy identifiers, and refusing unusable
 * identifiers. They also cover spotting an install in a removable or temporary place, and the
 * order of and conditions for the welcome, untested-system notice and login prompt.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "maintenance/housekeeping.h"
#include "platform/defaults.h"
#include "platform/linux/systemduseragents.h"
#include "state/settings.h"
#include "support/recordingalerts.h"

namespace qo {
namespace {

// Creates any missing parent folders first. The ASSERT inside only ends this helper, not the
// calling test.
void writeFile(const QString& path, const QByteArray& data = "x") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(data);
}

QJsonObject readJson(const QString& path) {
  QFile f(path);
  // A missing or unreadable file gives an empty object, so callers read false or null values.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

struct HousekeepingTest : ::testing::Test {
  QTemporaryDir root;
  // A home whose path has spaces, quotes, a percent sign and a dollar sign.
  QString dir(const char* name) const {
    return root.path() + QStringLiteral("/my \"home\" it's 100% $HOME/") + QLatin1String(name);
  }

  std::shared_ptr<Defaults> defaults;
  std::shared_ptr<SystemdUserAgents> agents;
  std::shared_ptr<test::RecordingAlerts> alerts = std::make_shared<test::RecordingAlerts>();
  QStringList opened;
  QList<QStringList> commands;
  HousekeepingEnv env;

  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    defaults = std::make_shared<Defaults>(dir("config/quorvane-orbel"));
    agents = std::make_shared<SystemdUserAgents>(dir("config/systemd/user"),
                                                 [this](const QString& program, const QStringList& args) {
                                                   commands << (QStringList{program} + args);
                                                 });
    env.defaults = defaults;
    env.launchAgents = agents;
    env.alerts = alerts;
    env.ownIdentifier = QStringLiteral("com.quorvane.orbel");
    // These are the real legacy identifiers, whose shape is checked at the end of
    // UnusableIdentifiersTouchNothing.
    env.legacyIdentifiers = legacyBundleIdentifiers();
    env.executablePath = QStringLiteral("/opt/Quorvane Orbel/bin/quorvane-orbel");
    env.cacheFolder = dir("cache");
    env.dataFolder = dir("data");
    env.stateFolder = dir("state");
    env.runtimeFolder = dir("runtime");
    env.applicationsFolder = dir("home/Applications");
    env.systemMajor = 6;
    // Records each folder the code asks to open, instead of opening it.
    env.openFolder = [this](const QString& f) { opened << f; };
  }
};

TEST_F(HousekeepingTest, MigrationTakesMissingKeysOnlyAndNeverTheAudioPermission) {
  // The user's own value is saved first, so migration must keep it over both legacy values.
  defaults->set(keys::motion, QStringLiteral("snappy"));
  defaults->synchronize();
  Defaults writer(defaults->folder());
  writer.setPersistentDomain(QStringLiteral("local.quorvane.orbel"), {{keys::motion, QStringLiteral("bouncy")},
                                                       {keys::theme, QStringLiteral("albumGlow")},
                                                       {keys::audioTapGranted, true}});
  writer.setPersistentDomain(QStringLiteral("io.github.quorvane.orbel"),
                             {{keys::theme, QStringLiteral("glass")}, {keys::welcomeShown, true}});
  ASSERT_TRUE(writer.synchronize());
  const QString legacyFile = writer.fileFor(QStringLiteral("local.quorvane.orbel"));
  ASSERT_TRUE(QFile::exists(legacyFile));

  Defaults fresh(defaults->folder());
  // A non-owning shared_ptr with a do-nothing deleter. The stack object outlives every
  // Housekeeping that uses it.
  auto shared = std::shared_ptr<Defaults>(&fresh, [](Defaults*) {});
  env.defaults = shared;
  Housekeeping(env).migrateLegacyIdentifiers();

  EXPECT_EQ(fresh.stringValue(keys::motion), QStringLiteral("snappy"));   // the user's value wins
  // Both legacy domains set the theme, and the first listed legacy identifier's value is the one
  // taken.
  EXPECT_EQ(fresh.stringValue(keys::theme), QStringLiteral("albumGlow"));  // first legacy identifier first
  EXPECT_TRUE(fresh.boolValue(keys::welcomeShown));
  // The audio permission from a legacy domain is never carried over.
  EXPECT_FALSE(fresh.object(keys::audioTapGranted).isValid());
  EXPECT_FALSE(fresh.persistentDomain(QStringLiteral("local.quorvane.orbel")).has_value());
  ASSERT_TRUE(fresh.synchronize());
  // After synchronize, the files of both legacy domains are gone from disk.
  EXPECT_FALSE(QFile::exists(legacyFile));
  EXPECT_FALSE(QFile::exists(writer.fileFor(QStringLiteral("io.github.quorvane.orbel"))));
  EXPECT_TRUE(commands.isEmpty()) << "no agent was touched";
}

TEST_F(HousekeepingTest, LegacyLoginAgentBecomesOursAndLeftoversGoWithoutFollowingLinks) {
  // An earlier build's agent, enabled.
  ASSERT_TRUE(agents->install(QStringLiteral("local.quorvane.orbel"), QStringLiteral("/old/local.quorvane.orbel")));
  // Leftovers of both earlier identifiers.
  writeFile(dir("cache/local.quorvane.orbel/img/a.png"));
  writeFile(dir("data/local.quorvane.orbel/HTTPStorages/store.db"));
  writeFile(dir("data/local.quorvane.orbel/cookies"));
  writeFile(dir("state/local.quorvane.orbel/window.state"));
  // Links placed where leftovers would be must not lead outside.
  writeFile(dir("outside/keep.txt"));
  writeFile(dir("outside/HTTPStorages/keep.db"));
  // All three links point at the same outside folder, where files named like leftovers would be
  // found by following them.
  ASSERT_TRUE(QFile::link(dir("outside"), dir("cache/io.github.quorvane.orbel")));
  ASSERT_TRUE(QFile::link(dir("outside"), dir("data/io.github.quorvane.orbel")));
  ASSERT_TRUE(QFile::link(dir("outside"), dir("state/io.github.quorvane.orbel")));
  // The user's other data beside them stays.
  writeFile(dir("data/local.quorvane.orbel-notes/keep.txt"));

  Housekeeping(env).migrateLegacyIdentifiers();

  EXPECT_FALSE(QFileInfo::exists(agents->agentPath(QStringLiteral("local.quorvane.orbel"))));
  EXPECT_FALSE(QFileInfo(agents->wantsLinkPath(QStringLiteral("local.quorvane.orbel"))).isSymLink());
  const QString ours = agents->agentPath(QStringLiteral("com.quorvane.orbel"));
  QFile unit(ours);
  ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
  EXPECT_TRUE(unit.readAll().contains("ExecStart=\"/opt/Quorvane Orbel/bin/quorvane-orbel\""));
  EXPECT_TRUE(QFileInfo(agents->wantsLinkPath(QStringLiteral("com.quorvane.orbel"))).isSymLink());

  // The real leftover folders and the cache and state links are removed. A link counts as gone
  // only if neither it nor a target exists.
  for (const char* gone : {"cache/local.quorvane.orbel", "data/local.quorvane.orbel", "state/local.quorvane.orbel", "cache/io.github.quorvane.orbel",
                           "state/io.github.quorvane.orbel"})
    EXPECT_FALSE(QFileInfo(dir(gone)).exists() || QFileInfo(dir(gone)).isSymLink()) << gone;
  // The data link stays in place, and nothing behind any link is deleted.
  EXPECT_TRUE(QFileInfo(dir("data/io.github.quorvane.orbel")).isSymLink()) << "a link on the way is left alone";
  EXPECT_TRUE(QFile::exists(dir("outside/keep.txt")));
  EXPECT_TRUE(QFile::exists(dir("outside/HTTPStorages/keep.db")));
  EXPECT_TRUE(QFile::exists(dir("data/local.quorvane.orbel-notes/keep.txt")));

  // The next launch finds nothing to do.
  commands.clear();
  // A second run issues no systemctl command, since the legacy agent is already gone.
  Housekeeping(env).migrateLegacyIdentifiers();
  EXPECT_TRUE(commands.isEmpty());
}

TEST_F(HousekeepingTest, UnusableIdentifiersTouchNothing) {
  writeFile(dir("cache/keep.txt"));
  writeFile(dir("state/x/keep.txt"));
  // Covers an empty id, "." and "..", a relative path, an absolute path and the program's own
  // identifier. Each must be ignored.
  env.legacyIdentifiers = {QString(), QStringLiteral(".."), QStringLiteral("../state/x"), dir("state/x"),
                           QStringLiteral("."), QStringLiteral("com.quorvane.orbel")};
  // The program's own agent exists beforehand and must survive, since its identifier is also in
  // the legacy list.
  ASSERT_TRUE(agents->install(QStringLiteral("com.quorvane.orbel"), env.executablePath));
  commands.clear();
  Housekeeping(env).migrateLegacyIdentifiers();
  EXPECT_TRUE(QFile::exists(dir("cache/keep.txt")));
  EXPECT_TRUE(QFile::exists(dir("state/x/keep.txt")));
  EXPECT_TRUE(QFile::exists(agents->agentPath(QStringLiteral("com.quorvane.orbel"))));
  EXPECT_TRUE(commands.isEmpty());
  for (const QString& id : legacyBundleIdentifiers()) {
    EXPECT_FALSE(id.isEmpty());
    EXPECT_FALSE(id.contains(QLatin1Char('/')));
    EXPECT_NE(id, ownBundleIdentifier());
  }
  // Exactly two legacy identifiers are expected, none empty, none with a slash, none equal to the
  // own identifier.
  EXPECT_EQ(legacyBundleIdentifiers().size(), 2);
}

// An empty result means the place is fine. Otherwise the result is the phrase used in the move
// alert.
TEST(InstallPlaceTest, TemporaryAndRemovablePlaces) {
  const QString image = QStringLiteral("the installer disk image");
  const QString temporary = QStringLiteral("a temporary location");
  struct Case {
    const char* path;
    const char* tmpdir;
    QString want;
  };
  // Tmpdir matching is by whole path parts: "/home/ann/tmpfiles" is not under "/home/ann/tmp", a
  // trailing slash is accepted, and a tmpdir of "/" does not flag everything. A mount under
  // /tmp/.mount_ counts as the disk image rather than a temporary place, "/tmpish" is not /tmp,
  // and an empty path is fine.
  const Case cases[] = {
      {"/usr/bin/quorvane-orbel", "", QString()},
      {"/home/ann/Applications/quorvane-orbel", "", QString()},
      {"/home/ann/.local/bin/quorvane-orbel", "/home/ann/tmp", QString()},
      {"/media/ann/USB/quorvane-orbel", "", image},
      {"/run/media/ann/Disk 2/quorvane-orbel", "", image},
      {"/tmp/.mount_QuorvaXyZ/usr/bin/quorvane-orbel", "", image},
      {"/tmp/quorvane-orbel", "", temporary},
      {"/var/tmp/x/quorvane-orbel", "", temporary},
      {"/dev/shm/quorvane-orbel", "", temporary},
      {"/home/ann/tmp/quorvane-orbel", "/home/ann/tmp/", temporary},
      {"/home/ann/tmpfiles/quorvane-orbel", "/home/ann/tmp", QString()},
      {"/usr/bin/quorvane-orbel", "/", QString()},
      {"/tmpish/quorvane-orbel", "", QString()},
      {"", "", QString()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(badInstallPlace(QString::fromUtf8(c.path), QString::fromUtf8(c.tmpdir)), c.want) << c.path;
}

TEST_F(HousekeepingTest, BadLocationShowsTheMoveAlertAndQuitsWhateverIsChosen) {
  env.executablePath = QStringLiteral("/media/ann/USB/quorvane-orbel");
  // Answer 0 is "Show Applications Folder", which opens the folder and still makes the check
  // return false.
  alerts->answers = {0};
  EXPECT_FALSE(Housekeeping(env).checkInstallLocation());
  ASSERT_EQ(alerts->shown.size(), 1);
  EXPECT_EQ(alerts->shown[0].message, QStringLiteral("Move Quorvane Orbel to Applications first"));
  EXPECT_EQ(alerts->shown[0].informativeText,
            QStringLiteral("Quorvane Orbel is running from the installer disk image. Drag Quorvane Orbel into your "
                           "Applications folder, then open it from there so it can start automatically and show on "
                           "your lock screen."));
  EXPECT_EQ(alerts->shown[0].buttons, (QStringList{QStringLiteral("Show Applications Folder"), QStringLiteral("Quit")}));
  EXPECT_EQ(opened, QStringList{env.applicationsFolder});

  env.executablePath = QStringLiteral("/tmp/quorvane-orbel");
  alerts->shown.clear();
  // Answer 1 is "Quit". It opens nothing more, so the count of opened folders stays at 1.
  alerts->answers = {1};
  EXPECT_FALSE(Housekeeping(env).checkInstallLocation());
  ASSERT_EQ(alerts->shown.size(), 1);
  EXPECT_TRUE(alerts->shown[0].informativeText.startsWith(
      QStringLiteral("Quorvane Orbel is running from a temporary location. ")));
  EXPECT_EQ(opened.size(), 1);
  // A failed location check stops before the welcome, so its flag is never set.
  EXPECT_FALSE(defaults->boolValue(keys::welcomeShown)) << "no welcome from a bad place";
}

TEST_F(HousekeepingTest, WelcomeTellsWhereTheMusicShowsAndNamesNoMac) {
  struct Case {
    bool lockScreenAvailable;
    const char* opening;
  };
  const Case cases[] = {{false, "Play music and your desktop becomes a music visualiser"},
                        {true, "Lock your computer while music plays"}};
  // The lock-screen flag picks the opening sentence of the welcome text.
  for (const Case& c : cases) {
    env.lockScreenAvailable = c.lockScreenAvailable;
    // The welcome flag is reset before each case.
    defaults->remove(keys::welcomeShown);
    alerts->shown.clear();
    Housekeeping(env).showWelcome();
    ASSERT_EQ(alerts->shown.size(), 1);
    const QString text = alerts->shown[0].informativeText;
    EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.opening))) << text.toStdString();
    for (const char* mac : {"Mac", "macOS", "menu bar", "will now ask"})
      EXPECT_FALSE(text.contains(QString::fromLatin1(mac))) << mac;
    EXPECT_TRUE(text.contains(QStringLiteral("\u2022 Control Spotify or Music")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Look for the five-bar icon in your system tray.")));
  }
}

TEST(HousekeepingTexts, LoginPromptTellsWhereTheMusicShowsAndNamesNoMenuBar) {
  EXPECT_TRUE(loginPromptText(false).startsWith(QStringLiteral("Quorvane Orbel can only show the music on your desktop")));
  EXPECT_TRUE(loginPromptText(true).startsWith(QStringLiteral("Quorvane Orbel can only show on your lock screen")));
  for (bool available : {false, true}) {
    EXPECT_FALSE(loginPromptText(available).contains(QStringLiteral("menu bar")));
    EXPECT_TRUE(loginPromptText(available).endsWith(QStringLiteral("icon in your system tray.")));
  }
}

TEST_F(HousekeepingTest, FirstLaunchShowsWelcomeNoticeAndLoginPromptOnce) {
  // Major version 28 is high enough here to bring up the untested-system notice.
  env.systemMajor = 28;
  bool loginMarkedOnDiskBeforePrompt = false;
  // Reads the settings file straight from disk when the login prompt appears, proving the login
  // flag was already saved by then.
  alerts->onShow = [&](const Alert& a) {
    if (a.message.startsWith(QStringLiteral("Open Quorvane Orbel")))
      loginMarkedOnDiskBeforePrompt =
          readJson(defaults->fileFor(defaults->appDomain())).value(keys::loginItemSetUp).toBool();
  };
  // Each alert takes its first button: "Get Started", the notice's default, and "Open at Login".
  alerts->answers = {0, 0, 0};
  EXPECT_TRUE(Housekeeping(env).checkInstallLocation());
  EXPECT_EQ(alerts->messages(), (QStringList{QStringLiteral("Welcome to Quorvane Orbel"),
                                             QStringLiteral("Lock screen overlay paused on macOS 28"),
                                             QStringLiteral("Open Quorvane Orbel when you log in?")}));
  EXPECT_EQ(alerts->shown[0].buttons, QStringList{QStringLiteral("Get Started")});
  EXPECT_TRUE(alerts->shown[0].informativeText.contains(QStringLiteral("\n\n\u2022 Control Spotify or Music")));
  // An empty list means the notice shows just the single default button.
  EXPECT_TRUE(alerts->shown[1].buttons.isEmpty());
  EXPECT_EQ(alerts->shown[2].buttons,
            (QStringList{QStringLiteral("Open at Login"), QStringLiteral("Not Now")}));
  EXPECT_TRUE(loginMarkedOnDiskBeforePrompt);
  EXPECT_TRUE(QFile::exists(agents->agentPath(env.ownIdentifier)));
  // The noted value is the system major version that was warned about.
  EXPECT_EQ(defaults->integerValue(keys::untestedOSNoted), 28);

  alerts->shown.clear();
  // A second launch on the same version shows nothing, since every flag is set.
  EXPECT_TRUE(Housekeeping(env).checkInstallLocation());
  EXPECT_TRUE(alerts->shown.isEmpty());

  // A new major version notes once more.
  env.systemMajor = 29;
  // Version 29 differs from the noted 28, so only the notice returns.
  EXPECT_TRUE(Housekeeping(env).checkInstallLocation());
  EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("Lock screen overlay paused on macOS 29")});
}

TEST_F(HousekeepingTest, UntestedNoticeStaysAwayWhenNotNeeded) {
  struct Case {
    int major;
    bool safe, allow, disabled;
  };
  // Four cases: major 27, or 28 in safe mode, or 30 with untested systems allowed, or 28 with the
  // lock overlay turned off. None may show the notice or record a version.
  for (const Case c : {Case{27, false, false, false}, Case{28, true, false, false}, Case{30, false, true, false},
                       Case{28, false, false, true}}) {
    // A new Defaults for each case, so one case's settings cannot affect the next.
    Defaults d{QString()};
    env.defaults = std::shared_ptr<Defaults>(&d, [](Defaults*) {});
    d.set(keys::allowUntestedMacOS, c.allow);
    d.set(keys::lockOverlayDisabled, c.disabled);
    env.systemMajor = c.major;
    env.safe = c.safe;
    alerts->shown.clear();
    Housekeeping(env).showUntestedOSNotice();
    EXPECT_TRUE(alerts->shown.isEmpty()) << c.major << c.safe << c.allow << c.disabled;
    EXPECT_FALSE(d.object(keys::untestedOSNoted).isValid());
  }
}

TEST_F(HousekeepingTest, NotNowLeavesNoAgentAndLoginAgentSwitches) {
  // Answer 0 takes "Get Started" and answer 1 takes "Not Now" on the login prompt, so no agent is
  // installed. The prompt is still marked as done.
  alerts->answers = {0, 1};
  Housekeeping hk(env);
  EXPECT_TRUE(hk.checkInstallLocation());
  EXPECT_FALSE(QFile::exists(hk.loginAgentPath()));
  EXPECT_TRUE(defaults->boolValue(keys::loginItemSetUp));

  commands.clear();
  hk.setLoginAgent(true);
  EXPECT_TRUE(QFile::exists(hk.loginAgentPath()));
  hk.setLoginAgent(false);
  EXPECT_FALSE(QFile::exists(hk.loginAgentPath()));
  hk.setLoginAgent(false);  // nothing there: no failure
  // The three calls record three commands in all, the first a daemon-reload.
  EXPECT_EQ(commands.size(), 3);
  EXPECT_EQ(commands.first(),
            (QStringList{QStringLiteral("systemctl"), QStringLiteral("--user"), QStringLiteral("daemon-reload")}));

  // With an empty executable path, setLoginAgent(true) installs nothing.
  env.executablePath.clear();
  Housekeeping(env).setLoginAgent(true);
  EXPECT_FALSE(QFile::exists(hk.loginAgentPath())) << "no executable, no agent";
}

}  // namespace
}  // namespace qo
