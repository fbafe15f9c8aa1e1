/*
 * A harness shared by the updater tests. It owns a local HTTP server, in-memory defaults,
 * recording alerts, fake workspace and launch-agent services, a test signing key and a manually
 * stepped scheduler. env() wires all of these into an UpdaterEnv. Its lambdas capture this, so
 * onLockScreen is read and quits is counted at call time. The harness must therefore outlive every
 * Updater built from it. Fixtures inherit it alongside ::testing::Test.
 */
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "maintenance/updater.h"
#include "platform/defaults.h"
#include "platform/linux/ed25519signature.h"
#include "support/eventloop.h"
#include "support/fakelaunchagents.h"
#include "support/fakeworkspace.h"
#include "support/httptestserver.h"
#include "support/manualscheduler.h"
#include "support/qstringprinter.h"
#include "support/recordingalerts.h"
#include "support/testsigner.h"

namespace qo::test {

// An updater wired to a server of the test, recording alerts, a fake job manager and a
// key pair of the test.
struct UpdaterTestEnv {
  HttpTestServer server;
  std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(QString());
  std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
  std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
  std::shared_ptr<FakeLaunchAgents> agents = std::make_shared<FakeLaunchAgents>();
  TestSigner signer;
  ManualScheduler scheduler;
  bool onLockScreen = false;
  // Counts calls to the updater's quit hook.
  int quits = 0;

  UpdaterEnv env() {
    UpdaterEnv e;
    e.defaults = defaults;
    e.alerts = alerts;
    e.workspace = workspace;
    e.launchAgents = agents;
    // Verifies with the signer's public key, so anything the test signer signs passes the
    // signature check.
    e.codeSignature = std::make_shared<Ed25519Signature>(signer.publicKey());
    // Both the manifest address and the same-host rule are taken from the test server.
    e.site = server.baseURL();
    e.supportAddress = QStringLiteral("help@orbel.example");
    e.identifier = QStringLiteral("com.quorvane.orbel");
    e.currentVersion = QStringLiteral("1.2.0");
    e.pid = 4242;
    e.lockPath = QStringLiteral("/run/user/1/com.quorvane.orbel.lock");
    // A raw pointer to the member scheduler, valid only while this harness exists.
    e.scheduler = &scheduler;
    // Read on every call, so a test can flip onLockScreen between scheduling and firing.
    e.onLockScreen = [this] { return onLockScreen; };
    e.quit = [this] { ++quits; };
    return e;
  }

  QString host() const { return server.baseURL().host(); }
  // An address on the maker's host with the scheme the updater accepts.
  QString url(const QString& scheme, const QString& path) const {
    // Keeps the server's host and port and swaps the scheme and path. TolerantMode accepts an
    // already percent-encoded path. FullyEncoded keeps "%20" encoded in the result.
    QUrl u = server.baseURL();
    u.setScheme(scheme);
    u.setPath(path, QUrl::TolerantMode);
    return u.toString(QUrl::FullyEncoded);
  }

  // Compact output, so the byte counts in the size-limit tests depend only on the fields.
  static QByteArray manifest(const QJsonObject& fields) { return QJsonDocument(fields).toJson(QJsonDocument::Compact); }

  static bool waitIdle(const Updater& u) {
    // Returns false if waitUntil gives up before the updater goes idle.
    return waitUntil([&] { return !u.busy(); });
  }
};

}  // namespace qo::test
