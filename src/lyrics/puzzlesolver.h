#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// LRCLIB's proof of work: the smallest nonce n = 0, 1, 2, ... for which
// SHA-256(prefix + decimal(n)), read as a big-endian 256-bit number, is at most the
// target. The search runs on every core and still answers exactly that smallest nonce.
namespace qo::puzzle {

// The target as eight big-endian 32-bit words.
using Target = std::array<std::uint32_t, 8>;

// Exactly 64 ASCII hexadecimal digits, in either case; none otherwise (checked before
// any case mapping, so no character can change the length or turn into a digit).
std::optional<Target> parseTarget(const QString& text);

// Whether the digest words meet the target (digest <= target).
inline bool meets(const std::uint32_t* h, const Target& t) {
  for (int i = 0; i < 8; ++i) {
    if (h[i] != t[i]) return h[i] < t[i];
  }
  return true;
}

// The tries of one worker: the prefix's full 64-byte blocks are hashed once; each try
// compresses only the block(s) that hold the rest of the prefix, the digits and the
// padding. Not thread-safe; every worker has its own.
class Searcher {
 public:
  Searcher(const QByteArray& prefix, const Target& target);

  // Tries first, first+1, ... while below `end`; the first nonce that meets the target.
  std::optional<std::uint64_t> scan(std::uint64_t first, std::uint64_t end);

 private:
  void layout(std::uint64_t nonce);

  Target target_;
  std::array<std::uint32_t, 8> mid_{};   // state after the prefix's full blocks
  std::array<std::uint32_t, 8> mid1_{};  // state after the first tail block (two-block tails)
  std::uint64_t prefixLength_ = 0;
  int rest_ = 0;         // prefix bytes after its full blocks
  int digits_ = 0;       // decimal digits of the current nonce
  int blocks_ = 1;       // tail blocks: 1 or 2
  alignas(64) unsigned char tail_[128]{};
  QByteArray restBytes_;
};

// Why a search gave no nonce.
enum class Stop { none, timedOut, stopped };

struct Outcome {
  std::optional<std::uint64_t> nonce;
  Stop stop = Stop::none;
  std::uint64_t tried = 0;  // nonces hashed by all workers
};

struct Options {
  unsigned threads = 0;             // 0: one per core
  std::uint64_t blockSize = 1 << 14;  // nonces a worker takes at once
  double limitSeconds = 240;        // give up after this much solving
};

// One search on its own threads. `done` runs once, on a worker thread, with the
// outcome. Destroying the object stops the search and joins its threads at once: a
// worker looks at the stop flag after every block of nonces.
class Search {
 public:
  Search(const QByteArray& prefix, const Target& target, Options options, std::function<void(Outcome)> done);
  ~Search();
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  void stop();

 private:
  void work(Searcher searcher);

  Options options_;
  std::function<void(Outcome)> done_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint64_t> best_{UINT64_MAX};
  std::atomic<std::uint64_t> tried_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> timedOut_{false};
  std::atomic<unsigned> running_{0};
  std::chrono::steady_clock::time_point started_;
  std::vector<std::thread> threads_;
};

// Runs a search and waits for it on the calling thread.
Outcome solve(const QByteArray& prefix, const Target& target, Options options = {});

}  // namespace qo::puzzle
