/*
 * Tests the nine-line diagnostics text and the mail draft that carries it. diagnosticsText turns a
 * DiagnosticsFacts value into fixed labelled lines. The callback overload gathers those facts from
 * the installed Platform and hands the text back on the event loop. Its sources are system files
 * under a root folder, settings in Defaults, running apps and the script host. openProblemReport
 * puts that text into a mailto URL opened through the workspace, and mailDraftURL must encode any
 * subject and body so they decode back exactly while rejecting malformed addresses.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "maintenance/diagnostics.h"
#include "platform/defaults.h"
#include "platform/linux/linuxsysteminfo.h"
#include "platform/platform.h"
#include "state/appinfo.h"
#include "state/settings.h"
#include "support/eventloop.h"
#include "support/fakescripthost.h"
#include "support/fakeworkspace.h"

namespace qo {
namespace {

// The decoded value of one query item of a URL's encoded query.
QString queryValue(const QUrl& url, const QString& name) {
  // Splitting the fully encoded query means an & or = inside a value is still escaped and cannot
  // cut a pair in two.
  const QString query = url.query(QUrl::FullyEncoded);
  for (const QString& pair : query.split(QLatin1Char('&'))) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    // With no '=' in a pair, indexOf gives -1, and both left(-1) and mid(0) return the whole pair.
    if (pair.left(eq) == name) return QUrl::fromPercentEncoding(pair.mid(eq + 1).toLatin1());
  }
  // A marker no expected value equals, so a missing item makes the comparison fail.
  return QStringLiteral("<missing>");
}

// Each fact becomes one line: the overlayOff text replaces on, a true lowPowerMode reads as on,
// and automation states become words such as Allowed and Not asked yet.
TEST(Diagnostics, NineLinesWithTheirWords) {
  DiagnosticsFacts f;
  f.version = QStringLiteral("1.4.2");
  f.build = QStringLiteral("77");
  f.system = QStringLiteral("Debian GNU/Linux 12 (bookworm), Linux 6.1.0");
  f.model = QStringLiteral("LENOVO 20XW");
  f.processor = QStringLiteral("AMD EPYC");
  f.spotify = AutomationState::allowed;
  f.music = AutomationState::notAsked;
  f.overlayOff = QStringLiteral("Lock screen overlay is turned off in Settings.");
  f.batterySaver = QStringLiteral("auto");
  f.lowPowerMode = true;
  f.lyrics = true;
  EXPECT_EQ(diagnosticsText(f),
            QStringLiteral("Quorvane Orbel 1.4.2 (77)\n"
                           "System: Debian GNU/Linux 12 (bookworm), Linux 6.1.0\n"
                           "Computer: LENOVO 20XW, AMD EPYC\n"
                           "Automation (Spotify): Allowed\n"
                           "Automation (Music): Not asked yet\n"
                           "Audio received: not yet\n"
                           "Lock screen overlay: Lock screen overlay is turned off in Settings.\n"
                           "Battery saver: auto, Low Power Mode: on\n"
                           "Lyrics: on, Wallpaper: off"));
  EXPECT_EQ(automationWord(AutomationState::denied), QStringLiteral("Blocked"));
  EXPECT_EQ(automationWord(AutomationState::appNotRunning), QStringLiteral("App not open"));
  EXPECT_EQ(automationWord(AutomationState::unknown), QStringLiteral("Unknown"));
}

// The process's text from a fixture of system files, in-memory settings and players
// that are not running; it arrives on the main thread.
struct DiagnosticsProcessTest : ::testing::Test {
  QTemporaryDir root;
  // The platform in force before the test, put back in TearDown so later tests see it unchanged.
  Platform saved = Platform::current();
  // An empty path keeps these settings in memory only.
  std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(QString());
  std::shared_ptr<test::FakeScriptHost> host = std::make_shared<test::FakeScriptHost>();
  std::shared_ptr<test::FakeRunningApps> apps = std::make_shared<test::FakeRunningApps>();
  std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();

  void SetUp() override {
    // LinuxSystemInfo reads these files under root. The Computer line joins vendor and product
    // name, and the System line joins PRETTY_NAME with the kernel release.
    put(QStringLiteral("sys/devices/virtual/dmi/id/sys_vendor"), "Framework\n");
    put(QStringLiteral("sys/devices/virtual/dmi/id/product_name"), "Laptop 13\n");
    put(QStringLiteral("etc/os-release"), "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    put(QStringLiteral("proc/sys/kernel/osrelease"), "6.1.0-18-amd64\n");
    // An unreadable processor file: "?" for that value only.
    QDir().mkpath(root.filePath(QStringLiteral("proc/cpuinfo")));
    Platform p;
    p.defaults = defaults;
    p.systemInfo = std::make_shared<LinuxSystemInfo>(root.path());
    p.scriptHost = host;
    p.runningApps = apps;
    p.workspace = workspace;
    // install makes this fixture the Platform::current() that gathering facts and
    // openProblemReport read.
    Platform::install(p);
  }
  void TearDown() override { Platform::install(saved); }
  void put(const QString& rel, const QByteArray& text) {
    QDir().mkpath(QFileInfo(root.filePath(rel)).path());
    QFile f(root.filePath(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  // Spins the event loop until the callback fires, so the text is set before any expectation reads
  // it.
  QString text() {
    QString out;
    bool done = false;
    diagnosticsText([&](const QString& t) {
      out = t;
      done = true;
    });
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
    return out;
  }
};

// With nothing set, both players read App not open and all settings are at their defaults. The
// host is never asked about permission because no player runs. The second pass starts one player
// whose permission answer -1743 reads as Blocked, then sets each setting and expects the matching
// words.
TEST_F(DiagnosticsProcessTest, DescribesThisMachineAndItsSettings) {
  QStringList lines = text().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 9);
  EXPECT_EQ(lines[0], QStringLiteral("Quorvane Orbel ") + appVersion() + QStringLiteral(" (") + appBuild() +
                          QStringLiteral(")"));
  EXPECT_EQ(lines[1], QStringLiteral("System: Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"));
  EXPECT_EQ(lines[2], QStringLiteral("Computer: Framework Laptop 13, ?"));
  EXPECT_EQ(lines[3], QStringLiteral("Automation (Spotify): App not open"));
  EXPECT_EQ(lines[4], QStringLiteral("Automation (Music): App not open"));
  EXPECT_EQ(lines[5], QStringLiteral("Audio received: not yet"));
  EXPECT_EQ(lines[6], QStringLiteral("Lock screen overlay: on"));
  EXPECT_EQ(lines[7], QStringLiteral("Battery saver: off, Low Power Mode: off"));
  EXPECT_EQ(lines[8], QStringLiteral("Lyrics: off, Wallpaper: off"));
  EXPECT_TRUE(host->probed.isEmpty());

  apps->running << QStringLiteral("com.spotify.client");
  host->permission = -1743;
  defaults->set(keys::audioTapGranted, true);
  defaults->set(keys::lockOverlayDisabled, true);
  defaults->set(keys::batterySaver, QStringLiteral("on"));
  defaults->set(keys::lyricsEnabled, true);
  defaults->set(keys::desktopMode, true);
  lines = text().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 9);
  EXPECT_EQ(lines[3], QStringLiteral("Automation (Spotify): Blocked"));
  EXPECT_EQ(lines[5], QStringLiteral("Audio received: yes"));
  EXPECT_EQ(lines[6], QStringLiteral("Lock screen overlay: Lock screen overlay is turned off in Settings."));
  EXPECT_EQ(lines[7], QStringLiteral("Battery saver: on, Low Power Mode: off"));
  EXPECT_EQ(lines[8], QStringLiteral("Lyrics: on, Wallpaper: on"));

  // Demo mode always has lyrics.
  defaults->set(keys::lyricsEnabled, false);
  // Passing true as the last argument makes Lyrics read on although lyricsEnabled is now false.
  EXPECT_TRUE(diagnosticsText(gatherDiagnosticsFacts(Platform::current(), false, true))
                  .endsWith(QStringLiteral("\nLyrics: on, Wallpaper: on")));
}

TEST_F(DiagnosticsProcessTest, ProblemReportOpensAMailDraft) {
  openProblemReport();
  ASSERT_TRUE(test::waitUntil([&] { return !workspace->opened.isEmpty(); }));
  const QUrl url = workspace->opened.first();
  EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
  EXPECT_EQ(url.path(), QStringLiteral("support@orbel.example"));
  EXPECT_EQ(queryValue(url, QStringLiteral("subject")),
            QStringLiteral("Quorvane Orbel ") + appVersion() + QStringLiteral(": problem report"));
  const QString body = queryValue(url, QStringLiteral("body"));
  EXPECT_TRUE(body.startsWith(
      QStringLiteral("What happened?\n\n\n--- Diagnostic info (no song or personal data) ---\nQuorvane Orbel ")));
  EXPECT_TRUE(body.endsWith(QStringLiteral("Wallpaper: off")));
  // The body has four line breaks up to the header's end and eight between the nine diagnostic
  // lines, giving 12.
  EXPECT_EQ(body.count(QLatin1Char('\n')), 4 + 8);
}

// Whatever the text holds, the draft's subject and body decode back to it exactly.
TEST(MailDraft, DecodesBackToTheExactText) {
  // The title holds every query delimiter, text shaped like extra subject and body items, CR LF, a
  // plus, non-ASCII text and 20000 letters, so only full percent-encoding can bring it back
  // intact.
  const QString title = QStringLiteral("Rock & Roll #1 100% \"live\"\nsubject=x&body=y\r\n+ é ✓ 🎵 ") +
                        QString(20000, QLatin1Char('a'));
  const QUrl url = mailDraftURL(QStringLiteral("help@orbel.example"), title, title + QStringLiteral("\n\n"));
  ASSERT_TRUE(url.isValid());
  EXPECT_EQ(queryValue(url, QStringLiteral("subject")), title);
  EXPECT_EQ(queryValue(url, QStringLiteral("body")), title + QStringLiteral("\n\n"));
  // The delimiters of the text never reach the address unencoded.
  const QString encoded = url.toString(QUrl::FullyEncoded);
  // Only the one & that separates subject from body stays literal.
  EXPECT_EQ(encoded.count(QLatin1Char('&')), 1);
  EXPECT_FALSE(encoded.contains(QLatin1Char('#')));
  EXPECT_FALSE(encoded.contains(QLatin1Char('\n')));
  // Qt hands the address on in this form; parsing it again keeps it.
  EXPECT_EQ(queryValue(QUrl(encoded), QStringLiteral("body")), title + QStringLiteral("\n\n"));

  // An empty address, one with no @, one carrying its own query, a fragment, a comma list or a
  // leading space must each give an invalid URL instead of a draft.
  for (const char* bad : {"", "no-at-sign", "a@b?cc=evil@x", "a@b#frag", "a@b,c@d", " a@b"})
    EXPECT_FALSE(mailDraftURL(QString::fromUtf8(bad), QStringLiteral("s"), QStringLiteral("b")).isValid()) << bad;
}

}  // namespace
}  // namespace qo
