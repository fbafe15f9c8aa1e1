/*
 * Tests the uninstaller inside one temporary folder. The fixture builds settings, systemd user
 * agents and housekeeping over cache, data and state folders, and writes an installed bundle under
 * home/Applications. make() wires an Uninstaller whose tint, audio and exit hooks record into
 * steps and exits. leaveTraces() plants files, settings and a login agent for the own and every
 * legacy identifier, so each test can check what a run removed and what it left. The first alert
 * decides between cancelling and removing; removal ends with the bundle trashed or revealed, a
 * farewell alert and one exit.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "maintenance/housekeeping.h"
#include "maintenance/uninstaller.h"
#include "platform/defaults.h"
#include "platform/linux/systemduseragents.h"
#include "state/settings.h"
#include "support/fakeworkspace.h"
#include "support/qstringprinter.h"
#include "support/recordingalerts.h"
#include "support/testarchive.h"

namespace qo {
namespace {

const QString kId = "com.quorvane.orbel";

// ASSERT_TRUE inside a void helper only returns from touch, so the calling test carries on after a
// failed open.
void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
}

struct UninstallerTest : ::testing::Test {
  QTemporaryDir root;
  std::shared_ptr<Defaults> defaults;
  std::shared_ptr<SystemdUserAgents> agents;
  std::shared_ptr<test::RecordingAlerts> alerts = std::make_shared<test::RecordingAlerts>();
  std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
  std::unique_ptr<Housekeeping> housekeeping;
  QStringList steps;
  int exits = 0;

  QString dir(const QString& name) const { return root.path() + "/" + name; }

  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    // Settings live under config/, so the removal test can check that this folder disappears
    // entirely.
    defaults = std::make_shared<Defaults>(dir("config/quorvane-orbel"));
    agents = std::make_shared<SystemdUserAgents>(dir("config/systemd/user"), [](const QString&, const QStringList&) {});
    HousekeepingEnv env;
    env.defaults = defaults;
    env.launchAgents = agents;
    env.alerts = alerts;
    env.ownIdentifier = kId;
    env.legacyIdentifiers = legacyBundleIdentifiers();
    env.cacheFolder = dir("cache");
    env.dataFolder = dir("data");
    env.stateFolder = dir("state");
    env.applicationsFolder = dir("home/Applications");
    // Points into the bundle written at the end of SetUp; tests pass it to make() as the installed
    // app.
    env.executablePath = dir("home/Applications/Quorvane Orbel/quorvane-orbel");
    housekeeping = std::make_unique<Housekeeping>(env);
    ASSERT_TRUE(test::writeBundle(dir("home/Applications/Quorvane Orbel"), kId, "1.0"));
  }

  Uninstaller make(const QString& executable) {
    UninstallerEnv env;
    env.housekeeping = housekeeping.get();
    env.workspace = workspace;
    env.executablePath = executable;
    env.applicationsFolders = {dir("home/Applications"), dir("opt")};
    // Reads the tint setting at the moment the hook runs: leaveTraces sets it on, so "tint off" in
    // the removal test shows the settings were already cleared before the tint was restored.
    env.restoreTint = [this] { steps << "tint " + QString(defaults->boolValue(keys::iconTint) ? "on" : "off"); };
    env.stopAudio = [this] { steps << "audio"; };
    env.exit = [this] { ++exits; };
    return Uninstaller(env);
  }

  // What every identifier leaves, and a login agent for each.
  void leaveTraces() {
    defaults->set(keys::iconTint, true);
    defaults->set(keys::theme, "albumGlow");
    defaults->synchronize();
    // A second Defaults on the same folder writes a theme domain for each legacy identifier; the
    // own identifier's values were set above through the fixture's object.
    Defaults other(defaults->folder());
    for (const QString& id : QStringList{kId} + legacyBundleIdentifiers()) {
      touch(dir("cache/" + id + "/data"));
      touch(dir("data/" + id + "/HTTPStorages/x"));
      touch(dir("data/" + id + "/cookies"));
      touch(dir("state/" + id + "/window"));
      if (id != kId) other.setPersistentDomain(id, {{"theme", "glass"}});
      ASSERT_TRUE(agents->install(id, "/opt/x/quorvane-orbel"));
    }
    ASSERT_TRUE(other.synchronize());
  }

  // Lists every entry of a folder under the root, hidden and system ones included; a missing
  // folder gives an empty list, which the removal test relies on.
  QStringList left(const QString& folder) const {
    QStringList out;
    const QDir d(dir(folder));
    for (const QString& e : d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
      out << e;
    return out;
  }
};

TEST_F(UninstallerTest, CancelChangesNothing) {
  leaveTraces();
  // Answer 1 is the second button, "Cancel".
  alerts->answers = {1};
  make(housekeeping->env().executablePath).run();
  ASSERT_EQ(alerts->shown.size(), 1);
  EXPECT_EQ(alerts->shown[0].message, "Uninstall Quorvane Orbel?");
  EXPECT_EQ(alerts->shown[0].buttons, (QStringList{"Uninstall", "Cancel"}));
  EXPECT_TRUE(alerts->shown[0].warning);
  EXPECT_TRUE(steps.isEmpty());
  EXPECT_EQ(exits, 0);
  EXPECT_TRUE(defaults->boolValue(keys::iconTint));
  EXPECT_TRUE(QFileInfo::exists(agents->agentPath(kId)));
  // One cache folder per identifier, so three entries means nothing was removed.
  EXPECT_EQ(left("cache").size(), 3);
}

TEST_F(UninstallerTest, RemovesEverythingOfEachIdentifierAndTrashesTheBundleInApplications) {
  // No answer is scripted here; the test expects the first alert to let removal go ahead.
  leaveTraces();
  // A link in place of a cache folder is removed itself, never what it points at.
  touch(dir("elsewhere/keep"));
  QDir(dir("cache/" + legacyBundleIdentifiers()[0])).removeRecursively();
  QFile::link(dir("elsewhere"), dir("cache/" + legacyBundleIdentifiers()[0]));

  make(housekeeping->env().executablePath).run();
  // The tint is restored before audio stops, and each hook runs once.
  EXPECT_EQ(steps, (QStringList{"tint off", "audio"}));
  EXPECT_TRUE(left("cache").isEmpty());
  EXPECT_TRUE(left("data").isEmpty());
  EXPECT_TRUE(left("state").isEmpty());
  EXPECT_TRUE(QFileInfo::exists(dir("elsewhere/keep")));
  // Both the unit files and the links in graphical-session.target.wants must be gone for every
  // identifier.
  EXPECT_TRUE(left("config/systemd/user").filter(".service").isEmpty());
  EXPECT_TRUE(left("config/systemd/user/graphical-session.target.wants").isEmpty());
  EXPECT_FALSE(QFileInfo::exists(defaults->folder()));

  // Nothing that still runs brings the settings back.
  defaults->set(keys::theme, "glass");
  defaults->synchronize();
  EXPECT_FALSE(QFileInfo::exists(defaults->folder()));

  // The trash receives the bundle folder, not the executable inside it, and nothing is revealed
  // because the trash succeeded.
  EXPECT_EQ(workspace->trashed, QStringList{dir("home/Applications/Quorvane Orbel")});
  EXPECT_TRUE(workspace->revealed.isEmpty());
  ASSERT_EQ(alerts->shown.size(), 2);
  EXPECT_EQ(alerts->shown[1].message, "Quorvane Orbel has been removed");
  EXPECT_EQ(alerts->shown[1].informativeText, "Quorvane Orbel is in the Bin. Thanks for trying it.");
  EXPECT_FALSE(alerts->shown[1].warning);
  EXPECT_EQ(exits, 1);
}

TEST_F(UninstallerTest, BundleOutsideApplicationsIsRevealedAfterTheFarewell) {
  // A bundle outside both applications folders: it is never trashed, only revealed.
  test::writeBundle(dir("Downloads/Quorvane Orbel"), kId, "1.0");
  struct Case {
    const char* name;
    QString executable;
    bool trashFails;
    QString revealed;
  };
  // In "trash refuses" the bundle sits in Applications but trashing fails, so it is revealed
  // instead; in "build tree" the executable has no bundle.json beside it, so the executable path
  // itself is revealed.
  for (const Case& c :
       {Case{"downloads", dir("Downloads/Quorvane Orbel/quorvane-orbel"), false, dir("Downloads/Quorvane Orbel")},
        Case{"trash refuses", housekeeping->env().executablePath, true, dir("home/Applications/Quorvane Orbel")},
        Case{"build tree", dir("home/Applications/build/quorvane-orbel"), false,
             dir("home/Applications/build/quorvane-orbel")}}) {
    SCOPED_TRACE(c.name);
    // The fixture's alerts, workspace and exit counter persist across the loop, so each case
    // clears them first.
    alerts->shown.clear();
    workspace->revealed.clear();
    workspace->trashFails = c.trashFails;
    exits = 0;
    QStringList revealedAtFarewell;
    // Copies what was revealed at the moment each alert shows; an empty copy at the farewell means
    // the reveal happens after that alert.
    alerts->onShow = [&](const Alert&) { revealedAtFarewell = workspace->revealed; };
    make(c.executable).run();
    ASSERT_EQ(alerts->shown.size(), 2);
    EXPECT_EQ(alerts->shown[1].informativeText,
              "Quorvane Orbel's settings and login item are gone. Drag the Quorvane Orbel folder to the Bin to finish.");
    EXPECT_TRUE(revealedAtFarewell.isEmpty());
    EXPECT_EQ(workspace->revealed, QStringList{c.revealed});
    EXPECT_EQ(exits, 1);
  }
  // Only a folder that holds our bundle.json was ever offered to the trash.
  EXPECT_EQ(workspace->trashed, QStringList{dir("home/Applications/Quorvane Orbel")});
}

}  // namespace
}  // namespace qo
