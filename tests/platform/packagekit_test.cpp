/*
 * Tests the PackageKit installer against a fake PackageKit service on a private D-Bus daemon. Each
 * test sets what the fake offers, how it answers or fails, then runs one install through the
 * fixture's helper and checks the result, the packages the fake installed and the calls it saw in
 * order. The helper blocks on the event loop until the installer's callback reports.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/linux/packagekitinstaller.h"
#include "support/dbusdaemon.h"
#include "support/eventloop.h"
#include "support/fakepackagekit.h"

namespace qo {
namespace {

using Helper = test::FakePackageKit::Helper;

class PackageKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(daemon.ok());
    fake.available = {"apertium-es-pt"};
    fake.onInstall = [this](const QString& p) { installed << p; };
  }

  // Installs through an installer whose session and system buses are the test's bus.
  std::optional<bool> install(const QString& package, PackageKitInstaller::Options o = {}) {
    // Empty addresses fall back to the test's bus, so a test that passes unreachable addresses
    // keeps them.
    if (o.sessionBusAddress.isEmpty()) o.sessionBusAddress = daemon.address();
    if (o.systemBusAddress.isEmpty()) o.systemBusAddress = daemon.address();
    o.callTimeoutMs = 20000;  // answers come at once, or in seconds on a busy machine
    PackageKitInstaller installer(o);
    std::optional<bool> result;
    installer.install(package, [&](bool ok) { result = ok; });
    // If no answer comes, result stays empty and compares equal to neither true nor false in the
    // tests.
    test::waitUntil([&] { return result.has_value(); });
    return result;
  }

  test::DBusDaemon daemon;
  // Built from the daemon, so the daemon must be declared, and thus constructed, before it.
  test::FakePackageKit fake{daemon.connect("packagekit")};
  QStringList installed;
};

TEST_F(PackageKitTest, TheDaemonResolvesThenInstallsTrustedPackagesOnly) {
  EXPECT_EQ(install("apertium-es-pt"), true);
  EXPECT_EQ(installed, QStringList{"apertium-es-pt"});
  // The desktop helper is tried first; when it does not answer, the daemon resolves the name, then
  // installs the resolved id in a second transaction.
  EXPECT_EQ(fake.calls, (QStringList{"Modify2 apertium-es-pt", "CreateTransaction", "Resolve apertium-es-pt",
                                     "CreateTransaction", "SetHints interactive=true",
                                     "InstallPackages apertium-es-pt;1.0;all;debian"}));
  EXPECT_EQ(fake.installFlags, 2u);  // only trusted
}

TEST_F(PackageKitTest, TheDesktopHelperAnswersForItself) {
  fake.helper = Helper::accepts;
  EXPECT_EQ(install("apertium-es-pt"), true);
  // The helper's answer ends the install: the daemon is never asked.
  EXPECT_EQ(fake.calls, QStringList{"Modify2 apertium-es-pt"});
  // The user says no: no second try through the daemon.
  fake.helper = Helper::refuses;
  fake.calls.clear();
  EXPECT_EQ(install("apertium-es-pt"), false);
  EXPECT_EQ(fake.calls, QStringList{"Modify2 apertium-es-pt"});
}

TEST_F(PackageKitTest, FailuresAreFalse) {
  // Nothing to install under that exact name.
  EXPECT_EQ(install("apertium-xx-yy"), false);
  // The resolved id then names another package, which does not match the asked name exactly.
  fake.idSuffix = "-extra;1.0;all;debian";
  EXPECT_EQ(install("apertium-es-pt"), false);
  fake.idSuffix = ";1.0;all;debian";
  // Authorisation refused.
  fake.installFails = true;
  EXPECT_EQ(install("apertium-es-pt"), false);
  EXPECT_TRUE(installed.isEmpty());
  // No bus at all.
  EXPECT_EQ(install("apertium-es-pt", {.sessionBusAddress = "unix:path=/nonexistent/bus",
                                       .systemBusAddress = "unix:path=/nonexistent/bus"}),
            false);
}

TEST_F(PackageKitTest, ASilentDaemonTimesOut) {
  fake.silent = true;
  PackageKitInstaller::Options o;
  o.installTimeoutMs = 500;
  EXPECT_EQ(install("apertium-es-pt", o), false);
  // The silent daemon never answers Resolve, so no install transaction follows and the 500 ms
  // limit gives false.
  EXPECT_EQ(fake.calls.last(), "Resolve apertium-es-pt");
}

}  // namespace
}  // namespace qo
