#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "platform/audiotap.h"

namespace qo::test {

// A clock moved by hand that other threads may read.
class SharedManualClock final : public Clock {
 public:
  explicit SharedManualClock(double start = 1000.0) : now_(start) {}
  double now() const override { return now_.load(); }
  void advance(double seconds) { now_.store(now_.load() + seconds); }

 private:
  std::atomic<double> now_;
};

// An audio tap without a sound server: the test says which streams the app plays,
// whether and when an open succeeds, and feeds audio into the open captures.
class FakeTap final : public AudioTap {
 public:
  std::vector<std::uint32_t> findStreams(const QString& bundleId) override {
    std::lock_guard l(m_);
    ++finds;
    lastFindTarget_ = bundleId;
    return streams_;
  }

  AudioTapResult open(const QString& bundleId, const std::vector<std::uint32_t>&, AudioSink sink) override {
    std::unique_lock l(m_);
    if (onOpen_) {
      const std::function<void()> hook = onOpen_;
      l.unlock();
      hook();
      l.lock();
    }
    ++opens;
    lastOpenTarget_ = bundleId;
    cv_.wait(l, [&] { return !hold_; });
    if (openDelay_ > 0) {
      const double d = openDelay_;
      l.unlock();
      std::this_thread::sleep_for(std::chrono::duration<double>(d));
      l.lock();
    }
    AudioTapResult r;
    if (failure_ != AudioTapResult::Failure::none) {
      r.failure = failure_;
      r.status = -1;
      return r;
    }
    auto c = std::make_unique<Capture>(this, std::move(sink));
    live_.push_back(c.get());
    r.capture = std::move(c);
    return r;
  }

  void setStreams(std::vector<std::uint32_t> s) {
    std::lock_guard l(m_);
    streams_ = std::move(s);
  }
  void setFailure(AudioTapResult::Failure f) {
    std::lock_guard l(m_);
    failure_ = f;
  }
  void setOpenDelay(double seconds) {
    std::lock_guard l(m_);
    openDelay_ = seconds;
  }
  // Runs on the opening thread at the start of every open, while the meter waits for it.
  void setOnOpen(std::function<void()> hook) {
    std::lock_guard l(m_);
    onOpen_ = std::move(hook);
  }
  // Opens wait until released.
  void hold(bool h) {
    std::lock_guard l(m_);
    hold_ = h;
    cv_.notify_all();
  }

  // Hands a buffer to every open capture, as the sound server's thread would.
  int feed(const float* data, std::size_t samples, int channels) {
    std::lock_guard l(m_);
    for (Capture* c : live_) c->sink(data, samples, channels);
    return static_cast<int>(live_.size());
  }

  int liveCaptures() {
    std::lock_guard l(m_);
    return static_cast<int>(live_.size());
  }
  QString lastOpenTarget() {
    std::lock_guard l(m_);
    return lastOpenTarget_;
  }
  QString lastFindTarget() {
    std::lock_guard l(m_);
    return lastFindTarget_;
  }

  std::atomic<int> finds{0};
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};

 private:
  class Capture final : public AudioCapture {
   public:
    Capture(FakeTap* tap, AudioSink s) : sink(std::move(s)), tap_(tap) {}
    ~Capture() override {
      std::lock_guard l(tap_->m_);  // waits for a feed under way: none runs afterwards
      std::erase(tap_->live_, this);
      ++tap_->closes;
    }
    double sampleRate() const override { return 48000; }
    AudioSink sink;

   private:
    FakeTap* tap_;
  };

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::uint32_t> streams_{7};
  std::vector<Capture*> live_;
  AudioTapResult::Failure failure_ = AudioTapResult::Failure::none;
  double openDelay_ = 0;
  bool hold_ = false;
  std::function<void()> onOpen_;
  QString lastOpenTarget_;
  QString lastFindTarget_;
};

}  // namespace qo::test
