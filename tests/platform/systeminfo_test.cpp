/*
 * Tests LinuxSystemInfo against a fake filesystem root. The fixture writes the files it reads
 * under a temporary folder, and each info() call builds a new LinuxSystemInfo on that root, so
 * files written between calls are seen by the next call.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/linux/linuxsysteminfo.h"

namespace qo {
namespace {

struct SystemInfoTest : ::testing::Test {
  QTemporaryDir root;
  // Creates any missing parent folders first. An ASSERT failure here returns from put only, not
  // from the calling test.
  void put(const QString& rel, const QByteArray& text) {
    const QString p = root.filePath(rel);
    QDir().mkpath(QFileInfo(p).path());
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  LinuxSystemInfo info() { return LinuxSystemInfo(root.path()); }
};

// The model joins the vendor and the product with a space. The processor is the first "model name"
// line, and the second processor's line is ignored. The system version is PRETTY_NAME, then ",
// Linux ", then the kernel release.
TEST_F(SystemInfoTest, ReadsModelProcessorAndSystem) {
  put(QStringLiteral("sys/devices/virtual/dmi/id/sys_vendor"), "LENOVO\n");
  put(QStringLiteral("sys/devices/virtual/dmi/id/product_name"), "20XWCTO1WW\n");
  put(QStringLiteral("proc/cpuinfo"),
      "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: 11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\n\n"
      "processor\t: 1\nmodel name\t: something else\n");
  put(QStringLiteral("etc/os-release"), "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  put(QStringLiteral("proc/sys/kernel/osrelease"), "6.1.0-18-amd64\n");
  EXPECT_EQ(info().model(), QStringLiteral("LENOVO 20XWCTO1WW"));
  EXPECT_EQ(info().processor(), QStringLiteral("11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz"));
  EXPECT_EQ(info().systemVersion(), QStringLiteral("Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"));
}

TEST_F(SystemInfoTest, PlaceholdersAndOtherMachines) {
  put(QStringLiteral("sys/devices/virtual/dmi/id/sys_vendor"), "Dell Inc.\n");
  put(QStringLiteral("sys/devices/virtual/dmi/id/product_name"), "Dell Inc. XPS 13 9310\n");
  // A product that already starts with the vendor is shown without the vendor repeated.
  EXPECT_EQ(info().model(), QStringLiteral("Dell Inc. XPS 13 9310"));
  put(QStringLiteral("sys/devices/virtual/dmi/id/sys_vendor"), "To Be Filled By O.E.M.\n");
  put(QStringLiteral("sys/devices/virtual/dmi/id/product_name"), "To Be Filled By O.E.M.\n");
  put(QStringLiteral("sys/devices/virtual/dmi/id/product_version"), "ThinkPad X1\n");
  // When vendor and product are both the placeholder text, product_version is used instead.
  EXPECT_EQ(info().model(), QStringLiteral("ThinkPad X1"));
  // With no "model name" line at all, the Hardware line names the processor.
  put(QStringLiteral("proc/cpuinfo"), "processor\t: 0\nBogoMIPS\t: 48.00\n\nHardware\t: BCM2835\nModel\t: Pi\n");
  EXPECT_EQ(info().processor(), QStringLiteral("BCM2835"));
  put(QStringLiteral("usr/lib/os-release"), "NAME=Fedora\n");
  // Each test has a fresh root, so etc/os-release and the kernel release are absent here. The NAME
  // from usr/lib/os-release then stands alone.
  EXPECT_EQ(info().systemVersion(), QStringLiteral("Fedora"));
}

// Missing or unreadable files give "?", never a crash or a partial value.
TEST_F(SystemInfoTest, UnreadableFilesGiveAQuestionMark) {
  EXPECT_EQ(info().model(), QStringLiteral("?"));
  EXPECT_EQ(info().processor(), QStringLiteral("?"));
  EXPECT_EQ(info().systemVersion(), QStringLiteral("?"));
  // A directory in the file's place cannot be read, whatever the test's rights.
  QDir().mkpath(root.filePath(QStringLiteral("sys/devices/virtual/dmi/id/product_name")));
  QDir().mkpath(root.filePath(QStringLiteral("proc/cpuinfo")));
  put(QStringLiteral("sys/devices/virtual/dmi/id/sys_vendor"), "Vendor\n");
  // The vendor alone is readable, yet the model is "?" rather than just the vendor.
  EXPECT_EQ(info().model(), QStringLiteral("?"));
  EXPECT_EQ(info().processor(), QStringLiteral("?"));
}

}  // namespace
}  // namespace qo
