// The compression function alone is what makes a try cheap; OpenSSL still exports it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "lyrics/puzzlesolver.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace qo::puzzle {

namespace {

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

int decimalLength(std::uint64_t n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

void compress(std::array<std::uint32_t, 8>& state, const unsigned char* block) {
  SHA256_CTX ctx;
  static_assert(sizeof(ctx.h) == sizeof(state));
  std::memcpy(ctx.h, state.data(), sizeof(ctx.h));
  SHA256_Transform(&ctx, block);
  std::memcpy(state.data(), ctx.h, sizeof(ctx.h));
}

}  // namespace

std::optional<Target> parseTarget(const QString& text) {
  if (text.size() != 64) return std::nullopt;
  Target t{};
  for (int i = 0; i < 64; ++i) {
    const int v = hexValue(text[i].unicode());
    if (v < 0) return std::nullopt;
    t[i / 8] |= std::uint32_t(v) << (4 * (7 - i % 8));
  }
  return t;
}

// --- One worker's tries ------------------------------------------------------------------

Searcher::Searcher(const QByteArray& prefix, const Target& target) : target_(target) {
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  const auto* bytes = reinterpret_cast<const unsigned char*>(prefix.constData());
  const qsizetype full = prefix.size() / 64 * 64;
  for (qsizetype i = 0; i < full; i += 64) SHA256_Transform(&ctx, bytes + i);
  std::memcpy(mid_.data(), ctx.h, sizeof(ctx.h));
  prefixLength_ = std::uint64_t(prefix.size());
  restBytes_ = prefix.mid(full);
  rest_ = int(restBytes_.size());
}

// Lays out the tail for `nonce`: the rest of the prefix, the digits, 0x80, zeros and the
// message length in bits.
void Searcher::layout(std::uint64_t nonce) {
  digits_ = decimalLength(nonce);
  blocks_ = rest_ + digits_ + 9 <= 64 ? 1 : 2;
  std::memset(tail_, 0, sizeof(tail_));
  std::memcpy(tail_, restBytes_.constData(), std::size_t(rest_));
  for (int i = digits_ - 1; i >= 0; --i) {
    tail_[rest_ + i] = static_cast<unsigned char>('0' + nonce % 10);
    nonce /= 10;
  }
  tail_[rest_ + digits_] = 0x80;
  const std::uint64_t bits = (prefixLength_ + std::uint64_t(digits_)) * 8;
  unsigned char* end = tail_ + 64 * blocks_;
  for (int i = 0; i < 8; ++i) end[-1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  if (blocks_ == 2) {
    mid1_ = mid_;
    compress(mid1_, tail_);
  }
}

std::optional<std::uint64_t> Searcher::scan(std::uint64_t first, std::uint64_t end) {
  if (first >= end) return std::nullopt;
  layout(first);
  unsigned char* const digits = tail_ + rest_;
  SHA256_CTX ctx;
  for (std::uint64_t n = first;;) {
    if (blocks_ == 1) {
      std::memcpy(ctx.h, mid_.data(), sizeof(ctx.h));
      SHA256_Transform(&ctx, tail_);
    } else {
      std::memcpy(ctx.h, mid1_.data(), sizeof(ctx.h));
      SHA256_Transform(&ctx, tail_ + 64);
    }
    if (ctx.h[0] <= target_[0] && meets(ctx.h, target_)) return n;
    if (++n >= end) return std::nullopt;
    // Count up in place; only the digits that change are written.
    int i = digits_ - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) {
      layout(n);  // one digit more: the padding moves
      continue;
    }
    ++digits[i];
    if (blocks_ == 2 && rest_ + i < 64) compress(mid1_ = mid_, tail_);
  }
}

// --- The search on every core ----------------------------------------------------------

Search::Search(const QByteArray& prefix, const Target& target, Options options, std::function<void(Outcome)> done)
    : options_(options), done_(std::move(done)), started_(std::chrono::steady_clock::now()) {
  if (options_.threads == 0) options_.threads = std::max(1u, std::thread::hardware_concurrency());
  if (options_.blockSize == 0) options_.blockSize = 1;
  const Searcher searcher(prefix, target);  // the prefix is hashed once for all workers
  running_ = options_.threads;
  threads_.reserve(options_.threads);
  for (unsigned i = 0; i < options_.threads; ++i) threads_.emplace_back([this, searcher] { work(searcher); });
}

Search::~Search() {
  stop();
  for (auto& t : threads_) t.join();
}

void Search::stop() { stop_.store(true, std::memory_order_relaxed); }

void Search::work(Searcher searcher) {
  const std::uint64_t size = options_.blockSize;
  while (!stop_.load(std::memory_order_relaxed)) {
    // Blocks go out in increasing order; one that starts past the best success so far
    // cannot hold a smaller one, and every block below it is already taken.
    const std::uint64_t first = next_.fetch_add(size, std::memory_order_relaxed);
    if (first >= best_.load(std::memory_order_acquire)) break;
    if (best_.load(std::memory_order_relaxed) == UINT64_MAX) {
      const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started_;
      if (spent.count() > options_.limitSeconds) {
        timedOut_ = true;
        stop_ = true;
        break;
      }
    }
    const auto hit = searcher.scan(first, first + size);
    tried_.fetch_add(hit ? *hit - first + 1 : size, std::memory_order_relaxed);
    if (hit) {
      std::uint64_t seen = best_.load(std::memory_order_relaxed);
      while (*hit < seen && !best_.compare_exchange_weak(seen, *hit, std::memory_order_acq_rel)) {
      }
    }
  }
  if (running_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The last worker out reports.
  Outcome out;
  out.tried = tried_.load();
  const std::uint64_t best = best_.load(std::memory_order_acquire);
  if (timedOut_)
    out.stop = Stop::timedOut;
  else if (stop_.load())
    out.stop = Stop::stopped;  // blocks below the best may be unfinished
  else
    out.nonce = best;
  if (done_) done_(out);
}

Outcome solve(const QByteArray& prefix, const Target& target, Options options) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Outcome> result;
  Search search(prefix, target, options, [&](Outcome o) {
    std::lock_guard lock(m);
    result = o;
    cv.notify_all();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return result.has_value(); });
  return *result;
}

}  // namespace qo::puzzle
