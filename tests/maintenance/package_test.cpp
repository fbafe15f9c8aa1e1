/*
 * Runs the release packaging script on this build with a throwaway signing key, then checks its
 * output with the updater's own code. It checks that the manifest decodes, that it matches the
 * archive's name, size and SHA-256, and that the detached Ed25519 signature is valid over the
 * update statement. Finally the archive is extracted and the bundle folder is verified.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "buildconfig.h"
#include "maintenance/updatebundle.h"
#include "maintenance/updater.h"
#include "platform/linux/ed25519signature.h"
#include "state/appinfo.h"
#include "support/qstringprinter.h"
#include "support/testsigner.h"

namespace qo {
namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The release script on this build: its archive must pass the updater's own checks.
TEST(ReleasePackage, ArchiveSignatureAndManifestPassTheUpdatersChecks) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  test::TestSigner maker;
  // The script reads the maker's private key from this PEM file.
  const QString key = out.path() + "/maker.pem";
  {
    QFile f(key);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(maker.privateKeyPem());
  }
  // The source tree root is two folders above the test data folder.
  const QString source = QDir::cleanPath(QStringLiteral(QO_TEST_DATA) + "/../..");
  const QString build = QFileInfo(QStringLiteral(QO_TEST_BINARY)).absolutePath();
  QProcess script;
  script.start(source + "/scripts/package", {"--build", build, key, out.path() + "/dist"});
  // Packaging may take up to four minutes on a slow machine.
  ASSERT_TRUE(script.waitForFinished(240000));
  ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

  const QString version = appVersion();
  const QString archive = out.path() + "/dist/Quorvane Orbel-" + version + ".tar.xz";
  ASSERT_TRUE(QFileInfo::exists(archive));

  UpdaterEnv env;
  // decodeManifest needs the maker's site URL from the build configuration.
  env.site = QUrl(QStringLiteral(QO_MAKER_SITE_URL));
  Updater updater(env);
  const auto manifest = updater.decodeManifest(readAll(out.path() + "/dist/latest.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->version, version);
  EXPECT_EQ(QUrl(manifest->url).fileName(), QFileInfo(archive).fileName());
  EXPECT_EQ(manifest->size, QFileInfo(archive).size());
  EXPECT_EQ(fileSHA256Hex(archive), manifest->sha256);
  ASSERT_TRUE(manifest->ed25519);
  // The .sig file holds the same base64 signature as the manifest, apart from the trailing
  // newline.
  EXPECT_EQ(readAll(archive + ".sig").trimmed(), manifest->ed25519->toLatin1());

  // The signed statement combines the identifier, version, SHA-256 and size. It is checked against
  // the test maker's public key.
  const UpdateStatement statement{"com.quorvane.orbel", version, manifest->sha256, *manifest->size};
  EXPECT_TRUE(Ed25519Signature(maker.publicKey())
                  .isValid(statement, QByteArray::fromBase64(manifest->ed25519->toLatin1())));

  QDir().mkpath(out.path() + "/staged");
  const ExtractedBundle bundle = extractBundleArchive(archive, out.path() + "/staged");
  ASSERT_TRUE(bundle.ok()) << bundle.problem.toStdString();
  EXPECT_EQ(QFileInfo(bundle.folder).fileName(), "Quorvane Orbel");
  EXPECT_TRUE(verifyBundle(bundle.folder, "com.quorvane.orbel", version, "quorvane-orbel"));
  // The bundle must also ship the licence text at its top level.
  EXPECT_TRUE(QFileInfo::exists(bundle.folder + "/Licence.txt"));
}

}  // namespace
}  // namespace qo
