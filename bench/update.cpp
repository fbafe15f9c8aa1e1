// Checking a downloaded update of 100 MiB: its SHA-256 digest and the Ed25519 signature
// over the statement, first alone, then on the updater's queue while the main thread
// keeps turning its event loop (the longest stall of that loop is reported).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <memory>

#include "base/serialqueue.h"
#include "maintenance/updatebundle.h"
#include "platform/linux/ed25519signature.h"

namespace {

// 100 × 1024 × 1024 = 104,857,600 bytes, written as 100 blocks of 1 MiB.
constexpr qint64 kArchiveBytes = 100LL * 1024 * 1024;

// A 100 MiB file, a maker key and its signature over the file's statement.
struct Fixture {
  // The temporary directory, and the file in it, live as long as the fixture, which is the
  // function-local static below.
  QTemporaryDir dir;
  QString path;
  qo::UpdateStatement statement;
  QByteArray signature;
  std::unique_ptr<qo::Ed25519Signature> verifier;

  Fixture() {
    path = dir.path() + "/update.tar.xz";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1024 * 1024, '\0');
    // Seed of the 32-bit xorshift generator that fills the file.
    quint32 x = 2463534242u;
    for (qint64 written = 0; written < kArchiveBytes; written += block.size()) {
      for (auto& c : block) {
        // One xorshift step per byte. Each byte takes the low 8 bits of the new state, so no block
        // repeats the previous one.
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
      }
      f.write(block);
    }
    f.close();
    // The digest in the statement is computed once here from the file just written; check()
    // computes it again on every call.
    statement = {QStringLiteral("com.quorvane.orbel"), QStringLiteral("1.3"), *qo::fileSHA256Hex(path), kArchiveBytes};

    // A fresh Ed25519 key is made through OpenSSL on every run. Only its 32-byte raw public key
    // outlives the constructor, inside the verifier.
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(kctx);
    EVP_PKEY_keygen(kctx, &key);
    EVP_PKEY_CTX_free(kctx);
    QByteArray pub(32, '\0');
    size_t len = 32;
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(pub.data()), &len);
    signature = QByteArray(64, '\0');
    size_t siglen = 64;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const QByteArray text = statement.text();
    // For Ed25519 the digest argument is null and the text is signed in one call, which writes the
    // 64-byte signature.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &siglen,
                   reinterpret_cast<const unsigned char*>(text.constData()), size_t(text.size()));
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    verifier = std::make_unique<qo::Ed25519Signature>(pub);
  }

  // Hashes the whole file again and puts that digest into a copy of the statement before
  // verifying. A file that differed from the one signed would then fail the signature check.
  bool check() const {
    const auto digest = qo::fileSHA256Hex(path);
    if (!digest) return false;
    qo::UpdateStatement s = statement;
    s.sha256 = *digest;
    return verifier->isValid(s, signature);
  }
};

// Built on first use, before either benchmark's timed loop starts, and shared by both, so the 100
// MiB file is written and signed only once.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_DigestAndSignature(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    const bool ok = f.check();
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("check failed");
  }
  // Bytes per second are counted over the archive size alone, not the statement.
  state.SetBytesProcessed(state.iterations() * kArchiveBytes);
}
BENCHMARK(BM_DigestAndSignature)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CheckOffTheMainThread(benchmark::State& state) {
  int argc = 1;
  char name[] = "bench_update";
  char* argv[] = {name, nullptr};
  // A QCoreApplication is created only when none exists yet. The static keeps that decision across
  // repeated runs of this benchmark.
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
  const Fixture& f = fixture();
  // Checks run on this queue's thread while this thread keeps turning the event loop.
  qo::SerialQueue queue("com.quorvane.orbel.update");
  double longestStallMs = 0;
  for (auto _ : state) {
    bool arrived = false, ok = false;
    queue.async([&] {
      const bool result = f.check();
      // The result is posted to the application object, so the lambda runs on the main thread from
      // processEvents. The by-reference captures stay valid because the loop below waits until
      // arrived is set.
      QMetaObject::invokeMethod(QCoreApplication::instance(), [&arrived, &ok, result] {
        ok = result;
        arrived = true;
      });
    });
    QElapsedTimer tick;
    tick.start();
    while (!arrived) {
      // Each turn of the loop may take at most about 1 ms of event processing.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      // Each turn's duration is measured since the previous one; the maximum over all iterations
      // is kept. A turn of 3.2 ms after earlier ones of 1.1 ms makes it 3.2.
      longestStallMs = std::max(longestStallMs, double(tick.nsecsElapsed()) / 1e6);
      tick.restart();
    }
    if (!ok) state.SkipWithError("check failed");
  }
  state.SetBytesProcessed(state.iterations() * kArchiveBytes);
  // Reported next to the timing as a custom counter.
  state.counters["main_loop_longest_stall_ms"] = longestStallMs;
}
BENCHMARK(BM_CheckOffTheMainThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
