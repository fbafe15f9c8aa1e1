#include <chrono>

#include "visuals/beatmeter.h"

// The demo audio source: in demo mode the meter analyses a synthesised beat instead of
// a tapped app. A timer on the meter's queue calls synthesizeDemo() every 20 ms until
// stopTap() cancels it; synthesizeDemo() renders one block and hands it to process().

namespace qo {

namespace {
constexpr double kDemoBlockSeconds = 0.02;
}

struct BeatMeter::DemoState {
  std::chrono::steady_clock::time_point nextDue;
};

void BeatMeter::DemoStateDeleter::operator()(DemoState* s) const { delete s; }

// On the meter's queue, from startTap in demo mode.
void BeatMeter::startDemo() {
  analysis_->sampleRate.store(48000.f, std::memory_order_relaxed);
  demoState_.reset(new DemoState{std::chrono::steady_clock::now()});
  const std::uint64_t gen = ++demoGen_;
  demoTimer_ = gen;
  running_ = true;

  // Fixed-rate ticks: each deadline follows the previous one, not the handler's end.
  auto tick = std::make_shared<std::function<void()>>();
  *tick = [this, gen, weakTick = std::weak_ptr<std::function<void()>>(tick)] {
    if (demoTimer_ != gen || !demoState_) return;  // cancelled
    synthesizeDemo();
    demoState_->nextDue += std::chrono::microseconds(static_cast<long>(kDemoBlockSeconds * 1e6));
    const double wait = std::chrono::duration<double>(demoState_->nextDue - std::chrono::steady_clock::now()).count();
    if (auto t = weakTick.lock()) q_.asyncAfter(wait, [t] { (*t)(); });
  };
  q_.async([tick] { (*tick)(); });
}

// The demo timer's handler: renders one block of the current demo song and hands it to
// process(). Filled in by the demo synthesiser.
void BeatMeter::synthesizeDemo() {}

}  // namespace qo
