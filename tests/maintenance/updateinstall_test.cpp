/*
 * Runs the updater end to end against a scripted local HTTP server. The manifest at /latest.json
 * announces a version, URL, size, SHA-256 digest and Ed25519 signature, and the archive is served
 * from /files/. Offer holds what the manifest claims, each builder returning a changed copy, and
 * serve() scripts both answers from it. acceptOffer() accepts the offer and waits until the
 * updater is idle or has asked for the swap job. A good run stages the verified bundle in a hidden
 * folder beside the installed one, shows the progress window, quits later and leaves the swap to a
 * job; every failure must leave the installed tree and the Apps folder untouched.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "maintenance/bundleswap.h"
#include "maintenance/progresswindow.h"
#include "maintenance/updatebundle.h"
#include "maintenance/updateinstall.h"
#include "maintenance/updatertestenv.h"
#include "support/testarchive.h"

namespace qo {
namespace {

using Answer = test::HttpTestServer::Answer;
using test::ArchiveEntry;
const QString kId = "com.quorvane.orbel";
const QString kTop = "Quorvane Orbel";
const QString kEllipsis = QString(QChar(0x2026));
// expectFailure fills %1 with the server's base URL.
const QString kDownloadText =
    "The download didn't finish or didn't match what was expected, so nothing was changed. You can download "
    "Quorvane Orbel from %1 instead.";
const QString kSecurityText =
    "The downloaded app didn't pass the security check, so nothing was changed. You can download Quorvane Orbel "
    "from %1 instead.";

// A folder that the location gate does not take for a temporary one.
QString installRoot() {
  const QString here = QDir::currentPath();
  // When the working folder lies under /tmp, /var/tmp or /dev/shm, the root moves under ~/.cache;
  // XXXXXX is QTemporaryDir's placeholder for a unique name.
  for (const char* t : {"/tmp/", "/var/tmp/", "/dev/shm/"})
    if (here.startsWith(QLatin1String(t))) return QDir::homePath() + "/.cache/qo-update-test-XXXXXX";
  return here + "/qo-update-test-XXXXXX";
}

// Lowercase hex, the form the manifest's sha256 field and fileSHA256Hex use.
QString sha(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// What the test's site offers: an archive and what its manifest says about it.
struct Offer {
  QString version = "1.3";
  QByteArray archive;
  std::optional<qint64> size;           // the archive's own unless set
  bool withSize = true;
  QString sha256;                       // of the archive unless set
  std::optional<QByteArray> signature;  // of the right statement unless set
  // Unlike signature, which replaces the value, unsigned_ leaves the ed25519 field out of the
  // manifest, as withSize = false leaves out size.
  bool unsigned_ = false;

  static Offer of(const QByteArray& archive) {
    Offer o;
    o.archive = archive;
    return o;
  }
  // Each builder copies the offer, so cases chain from Offer::of without touching a shared one.
  Offer announcing(qint64 n) const {
    Offer o = *this;
    o.size = n;
    return o;
  }
  Offer withoutSize() const {
    Offer o = *this;
    o.withSize = false;
    return o;
  }
  Offer withDigest(const QString& d) const {
    Offer o = *this;
    o.sha256 = d;
    return o;
  }
  Offer signedAs(const QByteArray& s) const {
    Offer o = *this;
    o.signature = s;
    return o;
  }
  Offer withoutSignature() const {
    Offer o = *this;
    o.unsigned_ = true;
    return o;
  }
};

// UpdaterTestEnv supplies the server, alerts, agents, workspace, scheduler, signer and quit
// counter the tests use.
struct UpdateInstallTest : ::testing::Test, test::UpdaterTestEnv {
  QTemporaryDir root{installRoot()};
  QString apps, installed, exe;
  QMap<QString, QByteArray> installedTree;
  std::unique_ptr<Updater> updater;
  UpdaterEnv updaterEnv;

  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    apps = root.path() + "/Apps";
    installed = apps + "/" + kTop;
    exe = installed + "/quorvane-orbel";
    // The installed bundle is 1.2.0, so the served 1.3 is newer.
    ASSERT_TRUE(test::writeBundle(installed, kId, "1.2.0"));
    installedTree = test::snapshot(installed);
    updaterEnv = env();
    updaterEnv.secureScheme = "http";  // the test's server speaks plain HTTP
    updaterEnv.executablePath = exe;
    updaterEnv.lockPath = root.path() + "/run/" + kId + ".lock";
    updaterEnv.tempFolder = root.path() + "/tmp";
    // The hostile-archive test asserts its archives stay under this 4 MiB, so their refusal must
    // come from unpacking.
    updaterEnv.maxDownloadBytes = 4 * 1024 * 1024;
    updater = std::make_unique<Updater>(updaterEnv);
  }

  static QByteArray goodArchive(const QString& version = "1.3") {
    return test::makeTarXz(test::bundleEntries(kTop, kId, version));
  }

  // Signs the statement for these exact bytes: identifier, version, their digest and their size.
  QByteArray sign(const QByteArray& archive, const QString& version, const QString& id = kId) {
    return signer.sign(UpdateStatement{id, version, sha(archive), archive.size()});
  }

  // Serves the archive and a manifest for it; the archive path is /files/...
  void serve(const Offer& o, QList<Answer> archiveAnswers = {}) {
    // The space in the bundle name is sent as %20.
    const QString path = "/files/Quorvane%20Orbel-" + o.version + ".tar.xz";
    QJsonObject m{{"version", o.version},
                  {"url", url("http", path)},
                  {"sha256", o.sha256.isEmpty() ? sha(o.archive) : o.sha256}};
    // The size is stored as a double because JSON numbers are doubles.
    if (o.withSize) m["size"] = double(o.size.value_or(o.archive.size()));
    if (!o.unsigned_) m["ed25519"] = QString::fromLatin1(o.signature.value_or(sign(o.archive, o.version)).toBase64());
    server.script("/latest.json", {Answer::json(manifest(m))});
    // Without scripted answers the archive is served once, with status 200.
    server.script(path, archiveAnswers.isEmpty() ? QList<Answer>{Answer{200, o.archive, {}, 0, false}} : archiveAnswers);
  }

  // Accepts the offer; answers "Cancel" to a failure alert.
  void acceptOffer() {
    alerts->answers = {0, 1};
    updater->check(true);
    // Over, or the swap job asked for and its start (or failure to start) reported.
    ASSERT_TRUE(test::waitUntil(
        [&] { return !updater->busy() || (!agents->jobs.isEmpty() && agents->unanswered() == 0); }));
  }

  // Hidden entries are included so a leftover .QuorvaneOrbelUpdate- staging folder would show.
  QStringList leftovers() const {
    return QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  void expectFailure(const QString& text) {
    EXPECT_FALSE(updater->busy());
    EXPECT_EQ(updater->status(), "The update didn't install.");
    ASSERT_EQ(alerts->shown.size(), 2);
    EXPECT_EQ(alerts->shown[1].message, "The update couldn't be installed");
    EXPECT_EQ(alerts->shown[1].informativeText, text.arg(server.baseURL().toString()));
    EXPECT_EQ(alerts->shown[1].buttons, (QStringList{"Open Website", "Cancel"}));
    EXPECT_EQ(test::snapshot(installed), installedTree);
    EXPECT_EQ(leftovers(), QStringList{kTop});
    EXPECT_TRUE(agents->jobs.isEmpty());
    EXPECT_EQ(quits, 0);
    // The install object outlives the failure; only its window is hidden.
    ASSERT_TRUE(updater->currentInstall());
    EXPECT_FALSE(updater->currentInstall()->window()->isVisible());
  }

  void resetRun() {
    alerts->shown.clear();
    agents->jobs.clear();
    // A fresh Updater keeps a finished or failed run from carrying state into the next case;
    // serve() replaces the server's scripts.
    updater = std::make_unique<Updater>(updaterEnv);
  }
};

TEST_F(UpdateInstallTest, VerifiedUpdateIsStagedBesideTheBundleAndSwappedInAfterTheQuit) {
  // Served through a redirect on the maker's own host.
  const QByteArray archive = goodArchive();
  server.script("/mirror/a.tar.xz", {Answer{200, archive, {}, 0, false}});
  // The 302 gives a path on the same host, which the updater follows.
  serve(Offer::of(archive), {Answer::withStatus(302).header("Location", "/mirror/a.tar.xz")});
  acceptOffer();
  ASSERT_EQ(agents->jobs.size(), 1);
  const auto& job = agents->jobs[0];
  EXPECT_EQ(job.label, "com.quorvane.orbel.update");
  // Seven arguments: the installed executable, its swap flag, a number, the lock path, the staged
  // bundle, the installed bundle and the work folder.
  ASSERT_EQ(job.command.size(), 7);
  EXPECT_EQ(job.command.mid(0, 4), (QStringList{exe, "--update-swap", "4242", updaterEnv.lockPath}));
  const QString work = job.command[6];
  // The work folder sits in Apps, right beside the installed bundle.
  EXPECT_EQ(QFileInfo(work).absolutePath(), apps);
  EXPECT_TRUE(QFileInfo(work).fileName().startsWith(".QuorvaneOrbelUpdate-"));
  EXPECT_EQ(job.command[5], installed);
  EXPECT_EQ(job.command[4], work + "/staged/" + kTop);
  EXPECT_TRUE(verifyBundle(job.command[4], kId, "1.3", "quorvane-orbel"));
  // Until the swap runs, the installed bundle is exactly as before.
  EXPECT_EQ(test::snapshot(installed), installedTree);

  ProgressWindow* window = updater->currentInstall()->window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Quorvane Orbel");
  EXPECT_EQ(window->label()->text(), "Installing" + kEllipsis);
  EXPECT_TRUE(updater->busy());
  const auto& download = server.requests().last();
  EXPECT_EQ(download.headers.value("user-agent"), "QuorvaneOrbel");

  // The quit follows 0.4 s later.
  scheduler.advance(0.39);
  EXPECT_EQ(quits, 0);
  scheduler.advance(0.01);
  EXPECT_EQ(quits, 1);

  // The job runs the installed executable's swap mode: here the real one.
  QProcess swap;
  // command[0] is the program, so only the rest are passed to the test binary in swap mode.
  swap.start(QO_TEST_BINARY, job.command.mid(1));
  ASSERT_TRUE(swap.waitForFinished(20000));
  const auto info = readBundleInfo(installed);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, "1.3");
  EXPECT_EQ(test::snapshot(installed).value("quorvane-orbel"), "new executable 1.3");
  // After the swap the staging folder is gone from Apps.
  EXPECT_EQ(leftovers(), QStringList{kTop});
}

TEST_F(UpdateInstallTest, EveryBadDownloadLeavesTheInstalledBundleAndSaysSo) {
  const QByteArray good = goodArchive();
  QByteArray tampered = good;
  // Flipping one bit in the middle keeps the length but changes the digest.
  tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x20);
  QByteArray random(512 * 1024, '\0');
  for (auto& c : random) c = char(QRandomGenerator::global()->generate());
  test::TestSigner stranger;

  auto signedArchive = [&](const QList<ArchiveEntry>& entries) { return test::makeTarXz(entries); };
  const QByteArray dotDot = signedArchive(test::bundleEntries(kTop, kId, "1.3") +
                                          QList<ArchiveEntry>{ArchiveEntry::makeFile(kTop + "/../evil", "x")});
  const QByteArray twoTops = signedArchive(test::bundleEntries(kTop, kId, "1.3") + test::bundleEntries("Other", kId, "1.3"));
  const QByteArray linkOut = signedArchive(test::bundleEntries(kTop, kId, "1.3") +
                                           QList<ArchiveEntry>{ArchiveEntry::makeLink(kTop + "/home", "../../..")});
  const QByteArray setuid = signedArchive(test::bundleEntries(kTop, kId, "1.3") +
                                          QList<ArchiveEntry>{ArchiveEntry::makeFile(kTop + "/helper", "x", 04755)});
  const QByteArray otherId = signedArchive(test::bundleEntries(kTop, "com.other.app", "1.3"));
  const QByteArray otherVersion = signedArchive(test::bundleEntries(kTop, kId, "1.4"));

  struct Case {
    const char* name;
    Offer offer;
    QList<Answer> answers;
    const QString* text;
  };
  // A size, transport, digest or unpacking problem yields the download text; a missing or wrong
  // signature, or a bundle of another identifier or version, yields the security text. "larger
  // than announced" announces one byte fewer than the archive holds.
  const QList<Case> cases{
      {"larger than announced", Offer::of(good).announcing(good.size() - 1), {}, &kDownloadText},
      {"smaller than announced", Offer::of(good).announcing(good.size() + 1), {}, &kDownloadText},
      {"endless", Offer::of(good).withoutSize(), {Answer{200, random, {}, 0, false, true}}, &kDownloadText},
      {"not found", Offer::of(good), {Answer::withStatus(404)}, &kDownloadText},
      {"redirect to another host",
       Offer::of(good),
       {Answer::withStatus(302).header("Location", "http://localhost:" + QByteArray::number(server.baseURL().port()) +
                                                       "/files/Quorvane%20Orbel-1.3.tar.xz")},
       &kDownloadText},
      {"digest differs", Offer::of(good).withDigest(QString(64, 'a')), {}, &kDownloadText},
      {"tampered archive with its own digest", Offer::of(tampered).signedAs(sign(good, "1.3")), {}, &kSecurityText},
      {"missing signature", Offer::of(good).withoutSignature(), {}, &kSecurityText},
      {"bad signature", Offer::of(good).signedAs(QByteArray(64, 'x')), {}, &kSecurityText},
      {"signature of another version", Offer::of(good).signedAs(sign(good, "1.4")), {}, &kSecurityText},
      {"signature by another key",
       Offer::of(good).signedAs(stranger.sign(UpdateStatement{kId, "1.3", sha(good), good.size()})),
       {},
       &kSecurityText},
      {"entry with ../", Offer::of(dotDot), {}, &kDownloadText},
      {"second top folder", Offer::of(twoTops), {}, &kDownloadText},
      {"link out of the folder", Offer::of(linkOut), {}, &kDownloadText},
      {"setuid bit", Offer::of(setuid), {}, &kDownloadText},
      {"bundle of another identifier", Offer::of(otherId), {}, &kSecurityText},
      {"bundle of another version", Offer::of(otherVersion), {}, &kSecurityText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetRun();
    serve(c.offer, c.answers);
    acceptOffer();
    expectFailure(*c.text);
  }
}

TEST_F(UpdateInstallTest, FailureShowsTheStageReachedAndOffersTheWebsite) {
  // Without a signature the run fails at the checking stage, before anything is unpacked.
  serve(Offer::of(goodArchive()).withoutSignature());
  QString stage;
  // Records the progress label at the moment the failure alert shows.
  alerts->onShow = [&](const Alert& a) {
    if (a.message == "The update couldn't be installed" && updater->currentInstall())
      stage = updater->currentInstall()->window()->label()->text();
  };
  // The second 0 picks "Open Website", which opens the server's base URL.
  alerts->answers = {0, 0};
  updater->check(false);
  ASSERT_TRUE(waitIdle(*updater));
  EXPECT_EQ(stage, "Checking the update" + kEllipsis);
  EXPECT_EQ(workspace->opened, QList<QUrl>{server.baseURL()});
}

TEST_F(UpdateInstallTest, FullDiskWhileDownloadingOrUnpacking) {
  // Random bytes don't compress, so bigDownload exceeds 256 KiB on the wire and fails while
  // downloading; 2 MiB of zeros compress below 256 KiB, as asserted, so bigUnpacked fails only
  // while unpacking.
  QByteArray random(600 * 1024, '\0');
  for (auto& c : random) c = char(QRandomGenerator::global()->generate());
  const QByteArray bigDownload = test::makeTarXz(test::bundleEntries(kTop, kId, "1.3") +
                                                 QList<ArchiveEntry>{ArchiveEntry::makeFile(kTop + "/noise", random)});
  const QByteArray bigUnpacked =
      test::makeTarXz(test::bundleEntries(kTop, kId, "1.3") +
                      QList<ArchiveEntry>{ArchiveEntry::makeFile(kTop + "/zeros", QByteArray(2 << 20, '\0'))});
  ASSERT_LT(bigUnpacked.size(), 256 * 1024);

  // No file of this process may grow past 256 KiB, as if the disk were full.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of killing the
  // process.
  const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 256 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  for (const QByteArray* archive : {&bigDownload, &bigUnpacked}) {
    resetRun();
    serve(Offer::of(*archive));
    acceptOffer();
    expectFailure(kDownloadText);
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);
}

TEST_F(UpdateInstallTest, HostileArchivesOfTheMakersKeyAreRefusedWithoutATrace) {
  QList<ArchiveEntry> deep = test::bundleEntries(kTop, kId, "1.3");
  QString path = kTop;
  // 1,500 levels of 11 characters each make the path pass 16,000 characters.
  for (int i = 0; i < 1500; ++i) deep << ArchiveEntry::makeFolder(path += "/nested-abc");
  deep << ArchiveEntry::makeFile(path + "/deep file", "x");
  ASSERT_GT(path.size(), 16000);
  struct Case {
    const char* name;
    QByteArray archive;
  };
  const QList<Case> cases{
      {"2 GiB of zeros beside the bundle",
       test::makeTarXzWithZeros(test::bundleEntries(kTop, kId, "1.3"), kTop + "/zeros", qint64(2) << 30)},
      {"1,500 nested folders", test::makeTarXz(deep)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Staying under the download cap means the refusal must come from the unpacking limits.
    ASSERT_LT(c.archive.size(), updaterEnv.maxDownloadBytes);
    resetRun();
    serve(Offer::of(c.archive));
    acceptOffer();
    expectFailure(kDownloadText);
  }
}

TEST_F(UpdateInstallTest, JobThatCannotStartLeavesEverythingAsItWas) {
  agents->jobsFail = true;
  serve(Offer::of(goodArchive()));
  acceptOffer();
  EXPECT_EQ(alerts->shown.value(1).informativeText, kDownloadText.arg(server.baseURL().toString()));
  // The failed start is still recorded as a job; clearing it lets expectFailure check the rest.
  agents->jobs.clear();
  expectFailure(kDownloadText);
}

TEST_F(UpdateInstallTest, NoUpdateFromAPlaceThatIsNoBundleOrNotOurs) {
  const QString locationText =
      "Quorvane Orbel can't update itself from where it is. Download the new version from %1 and drag it into "
      "Applications.";
  // Without bundle.json the installed folder is only a build tree.
  QFile::remove(installed + "/bundle.json");
  const QString buildTree = installed;
  // The "temporary folder" case places a real bundle inside the env's tempFolder.
  QDir().mkpath(root.path() + "/tmp/Quorvane Orbel");
  test::writeBundle(root.path() + "/tmp/Quorvane Orbel", kId, "1.2.0");
  test::writeBundle(root.path() + "/Other", "com.other.app", "1.2.0");

  struct Case {
    const char* name;
    QString executable;
  };
  for (const Case& c : {Case{"build tree", buildTree + "/quorvane-orbel"},
                        Case{"another application's bundle", root.path() + "/Other/quorvane-orbel"},
                        Case{"temporary folder", root.path() + "/tmp/Quorvane Orbel/quorvane-orbel"},
                        Case{"no executable known", QString()}}) {
    SCOPED_TRACE(c.name);
    UpdaterEnv e = updaterEnv;
    e.executablePath = c.executable;
    // Each case builds its own Updater from a copy of the env with only the executable changed.
    Updater u(e);
    alerts->shown.clear();
    serve(Offer::of(goodArchive()));
    alerts->answers = {0, 1};
    const int requests = int(server.requests().size());
    u.check(true);
    ASSERT_TRUE(waitIdle(u));
    ASSERT_EQ(alerts->shown.size(), 2);
    EXPECT_EQ(alerts->shown[1].informativeText, locationText.arg(server.baseURL().toString()));
    EXPECT_EQ(u.status(), "Quorvane Orbel 1.3 is available.");
    // Exactly one new request, the manifest; the archive is never fetched.
    EXPECT_EQ(server.requests().size(), requests + 1);  // the manifest only
    EXPECT_FALSE(u.currentInstall());
    EXPECT_EQ(leftovers(), QStringList{kTop});
  }
}

}  // namespace
}  // namespace qo
