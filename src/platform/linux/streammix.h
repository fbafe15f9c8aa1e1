#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace qo {

// Sums several capture streams of one application into one stereo signal. Each slot
// adds its frames at its own position; frames go out once every active slot has
// passed them, or once a slot lags more than `maxLag` frames behind the leader (a
// paused stream must not hold the others back). With one slot every frame goes out at
// once. One thread; no allocation after construction.
template <class Out>
class StreamMix {
 public:
  static constexpr int kChannels = 2;
  static constexpr int kSlots = 8;

  StreamMix(std::size_t capacityFrames, std::size_t maxLag, Out out)
      : cap_(capacityFrames),
        maxLag_(std::min(maxLag, capacityFrames / 2)),
        buf_(capacityFrames * kChannels),
        out_(out) {}

  void open(int slot) { slots_[static_cast<std::size_t>(slot)] = Slot{true, emitted_}; }
  void close(int slot) {
    slots_[static_cast<std::size_t>(slot)].used = false;
    emitReady();
  }

  // `frames` stereo frames from one slot.
  void add(int slot, const float* data, std::size_t frames) {
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    if (!s.used) return;
    if (s.pos < emitted_) s.pos = emitted_;  // it fell behind: its late frames start now
    while (frames > 0) {
      const std::size_t room = cap_ - static_cast<std::size_t>(s.pos - emitted_);
      if (room == 0) {
        emitTo(emitted_ + std::min<std::uint64_t>(cap_ / 2, s.pos - emitted_));
        continue;
      }
      const std::size_t at = static_cast<std::size_t>(s.pos % cap_);
      const std::size_t n = std::min({frames, room, cap_ - at});
      float* dst = buf_.data() + at * kChannels;
      for (std::size_t i = 0; i < n * kChannels; ++i) dst[i] += data[i];
      data += n * kChannels;
      frames -= n;
      s.pos += n;
    }
    emitReady();
  }

 private:
  struct Slot {
    bool used = false;
    std::uint64_t pos = 0;
  };

  void emitReady() {
    std::uint64_t lead = 0;
    bool any = false;
    for (const Slot& s : slots_)
      if (s.used) {
        lead = std::max(lead, s.pos);
        any = true;
      }
    if (!any) return;
    std::uint64_t target = std::numeric_limits<std::uint64_t>::max();
    for (const Slot& s : slots_)
      if (s.used && s.pos + maxLag_ >= lead) target = std::min(target, s.pos);
    if (target > emitted_) emitTo(target);
  }

  void emitTo(std::uint64_t target) {
    while (emitted_ < target) {
      const std::size_t at = static_cast<std::size_t>(emitted_ % cap_);
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(target - emitted_, cap_ - at));
      float* p = buf_.data() + at * kChannels;
      out_(p, n * kChannels, kChannels);
      std::fill(p, p + n * kChannels, 0.f);
      emitted_ += n;
    }
  }

  std::size_t cap_;
  std::size_t maxLag_;
  std::vector<float> buf_;
  Out out_;
  std::array<Slot, kSlots> slots_{};
  std::uint64_t emitted_ = 0;
};

}  // namespace qo
