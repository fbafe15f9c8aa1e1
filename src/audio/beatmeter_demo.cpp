#include "audio/beatmeter.h"

#include <array>
#include <chrono>

#include "audio/demosynth.h"
#include "nowplaying/demo.h"

// The demo audio source: in demo mode the meter analyses a synthesised beat instead
// of a tapped app, block by block on its own queue.

namespace qo {

namespace {

constexpr double kBlockSeconds = DemoSynth::blockLength / static_cast<double>(DemoSynth::sampleRate);

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct BeatMeter::DemoState {
  DemoSynth synth;
  std::array<float, DemoSynth::blockLength> block{};
  double deadline = 0;  // steady seconds of the next block

  // One timer firing: a block, then the next firing on the 20 ms grid. A timer that
  // fell more than a block behind (a stalled queue) fires once and takes up the grid
  // from now, as a coalescing timer does.
  static void fire(BeatMeter& m, std::uint64_t gen) {
    if (m.demoTimer_ != gen || !m.demoState_) return;
    m.synthesizeDemo();
    DemoState& s = *m.demoState_;
    const double now = steadySeconds();
    s.deadline += kBlockSeconds;
    if (s.deadline < now - kBlockSeconds) s.deadline = now;
    BeatMeter* meter = &m;  // the queue dies with the meter, so it never outlives it
    m.q_.asyncAfter(s.deadline - now, [meter, gen] { fire(*meter, gen); });
  }
};

void BeatMeter::DemoStateDeleter::operator()(DemoState* s) const { delete s; }

// On the meter's queue, from startTap in demo mode.
void BeatMeter::startDemo() {
  analysis_->sampleRate.store(DemoSynth::sampleRate, std::memory_order_relaxed);
  demoState_.reset(new DemoState());  // fresh clock and noise for every start
  const std::uint64_t gen = ++demoGen_;
  demoTimer_ = gen;
  running_ = true;
  demoState_->deadline = steadySeconds();
  BeatMeter* meter = this;
  q_.async([meter, gen] { DemoState::fire(*meter, gen); });
}

// The demo timer's handler: renders one block and hands it to process().
void BeatMeter::synthesizeDemo() {
  if (!demoState_) return;
  DemoState& s = *demoState_;
  s.synth.render(demoSnapshot(), s.block.data(), DemoSynth::blockLength);
  process(s.block.data(), s.block.size(), 1);
}

}  // namespace qo
