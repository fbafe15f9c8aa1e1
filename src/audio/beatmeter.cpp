/*
 * Runs the audio tap's lifecycle on the meter's serial queue and feeds captured buffers into a
 * shared analysis core. startTap finds the target's streams, opens the tap on a detached worker
 * thread and waits a bounded time; the Attempt record, guarded by its own mutex, decides whether
 * the queue adopts the capture or the worker closes it. Once running, a repeating heal check
 * rebuilds the tap when music plays but no sound has arrived for an interval that doubles per
 * rebuild; generation counters cancel stale checks. News from the analysing thread reaches the
 * main thread through Core, which posts queued calls that reach the meter only while it is still
 * the core's owner.
 */
#include "audio/beatmeter.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "audio/autoreadout.h"
#include "base/log.h"
#include "platform/audiotap.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "state/appinfo.h"

namespace qo {

namespace {

// Heal waits in seconds: the silence allowed before a rebuild starts at 6, doubles with each
// rebuild up to 60, and falls back to 6 whenever the last sound is less than 2 s old.
constexpr double kHealWaitStart = 6.0;
constexpr double kHealWaitMax = 60.0;
constexpr double kRecentSound = 2.0;

// A one-shot signal that a waiter may give up on.
struct Signal {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  void notify() {
    std::lock_guard lock(m);
    done = true;
    cv.notify_all();
  }
  // True only if notify came before the timeout; the predicate also catches a notify that happened
  // before the wait began, and it filters spurious wakeups.
  bool waitFor(double seconds) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done; });
  }
};

}  // namespace

// The analysis and the hand-over of its news to the main thread. The audio thread
// holds it weakly, so a capture that outlives the meter delivers into nothing.
class BeatMeter::Core final : public BeatAnalysisListener {
 public:
  // The core registers itself as the analysis listener, so firstSound and publishMix are called on
  // the analysing thread and must only post.
  Core(const Clock& clock, bool demo) : analysis(clock, this), demo_(demo) {}

  BeatAnalysis analysis;
  std::weak_ptr<Core> self;
  BeatMeter* owner = nullptr;  // main thread only; cleared when the meter goes

  void firstSound() override {
    // Demo sound is synthesised rather than tapped, so it must not record the tap as granted.
    if (demo_) return;
    post([](BeatMeter& m) { m.markTapGranted(); });
  }
  void publishMix(const BandMix& mix) override {
    post([mix](BeatMeter& m) { m.publishAutoMix(mix); });
  }

 private:
  template <class F>
  void post(F f) {
    auto* app = QCoreApplication::instance();
    // Without a Qt application there is no main-thread loop to post to, and the news is dropped.
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [w = self, f] {
          // The posted call holds the core only weakly and checks owner on the main thread, so a
          // call that runs after the core is gone or after the meter's destructor cleared owner
          // does nothing.
          if (auto c = w.lock())
            if (c->owner) f(*c->owner);
        },
        Qt::QueuedConnection);
  }

  const bool demo_;
};

// One set-up of the tap, shared by the control queue and the set-up worker.
struct BeatMeter::Attempt {
  std::mutex lock;
  std::unique_ptr<AudioCapture> capture;
  float rate = 48000.f;
  bool finished = false;
  bool ok = false;
  bool abandoned = false;

  // Keeps the capture when it runs and nobody gave up on it; closes it otherwise.
  void finish(AudioTapResult result) {
    // A capture reporting a non-finite or non-positive rate, for example NaN or 0 Hz, leaves the
    // rate at 48000.
    float r = 48000.f;
    if (result.capture) {
      const double nominal = result.capture->sampleRate();
      if (std::isfinite(nominal) && nominal > 0) r = static_cast<float>(nominal);
    }
    std::unique_ptr<AudioCapture> doomed;
    {
      std::lock_guard l(lock);
      finished = true;
      // Both sides touch finished and abandoned only under this lock, so exactly one of them owns
      // the capture: startTap when ok, otherwise this call.
      ok = result.capture != nullptr && !abandoned;
      if (ok) {
        capture = std::move(result.capture);
        rate = r;
      } else {
        doomed = std::move(result.capture);
      }
    }
    // The unwanted capture is closed after the lock is released, so a slow close never keeps
    // startTap waiting on attempt->lock.
    doomed.reset();
  }
};

BeatMeter& BeatMeter::shared() {
  // Built once on the first call and never deleted, so the shared meter, its queue and its core
  // last until the process exits.
  static BeatMeter* m = [] {
    Deps d;
    const Platform& p = Platform::current();
    d.tap = p.audioTap;
    d.defaults = p.defaults;
    d.demo = demoMode();
    return new BeatMeter(std::move(d));
  }();
  return *m;
}

BeatMeter::BeatMeter(Deps deps)
    : tap_(std::move(deps.tap)),
      defaults_(std::move(deps.defaults)),
      clock_(deps.clock ? deps.clock : &SteadyClock::instance()),
      readout_(deps.readout),
      demo_(deps.demo),
      timing_(deps.timing) {
  // The core is shared so the audio sink and posted hand-overs can hold it weakly; self gives post
  // that weak reference.
  core_ = std::make_shared<Core>(*clock_, demo_);
  core_->self = core_;
  core_->owner = this;
  analysis_ = &core_->analysis;
  guard_ = std::make_unique<QObject>();
  // guard_ is the context of the release timers, so it is moved to the application's thread, and
  // they fire on the main thread even when the meter is built on another thread.
  if (auto* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
    guard_->moveToThread(app->thread());
}

BeatMeter::~BeatMeter() {
  // Cleared before the queue is drained, so hand-overs still waiting on the main thread find no
  // owner.
  core_->owner = nullptr;
  q_.sync([this] {
    wanted_ = false;
    stopTap();
  });
}

void BeatMeter::process(const float* data, std::size_t samples, int channels, float sampleRate) {
  // The rate is stored before the buffer is analysed, so this very buffer uses it.
  analysis_->sampleRate.store(sampleRate, std::memory_order_relaxed);
  analysis_->process(data, samples, channels);
}

std::array<float, BeatAnalysis::kBars> BeatMeter::bandValues() const {
  std::array<float, BeatAnalysis::kBars> v{};
  for (int i = 0; i < BeatAnalysis::kBars; ++i) v[static_cast<std::size_t>(i)] = analysis_->bandValue(i);
  return v;
}

std::array<float, BeatAnalysis::kBands> BeatMeter::beats() const {
  return {analysis_->beat(0), analysis_->beat(1), analysis_->beat(2)};
}

bool BeatMeter::isRunning() {
  bool r = false;
  q_.sync([&] { r = running_; });
  return r;
}

bool BeatMeter::isWanted() {
  bool r = false;
  q_.sync([&] { r = wanted_; });
  return r;
}

double BeatMeter::healWait() {
  double r = 0;
  q_.sync([&] { r = healWait_; });
  return r;
}

// ---- users (main thread)

void BeatMeter::acquire(const QString& id) {
  // A repeated id is ignored, so only the first distinct user starts the tap.
  if (users_.contains(id)) return;
  users_.insert(id);
  if (users_.size() == 1) start();
}

void BeatMeter::release(const QString& id) {
  if (!users_.remove(id)) return;
  if (!users_.isEmpty()) return;
  // The stop waits stopDelay seconds (10 by default, 10000 ms here); stopIfUnused checks users
  // again, so an acquire in the meantime keeps the tap running.
  QTimer::singleShot(static_cast<int>(std::lround(timing_.stopDelay * 1000.0)), guard_.get(),
                     [this] { stopIfUnused(); });
}

void BeatMeter::stopIfUnused() {
  if (!users_.isEmpty()) return;
  q_.async([this] {
    wanted_ = false;
    stopTap();
  });
}

// ---- operations on the queue

void BeatMeter::start() {
  q_.async([this] {
    wanted_ = true;
    startTap();
  });
}

void BeatMeter::probe() {
  q_.async([this] {
    // A running tap is left alone; otherwise the probe opens it and, probeCheck seconds later,
    // closes it unless some user wanted it meanwhile.
    if (running_) return;
    startTap();
    q_.asyncAfter(timing_.probeCheck, [this] {
      if (!wanted_) stopTap();
    });
  });
}

void BeatMeter::setMusicPlaying(bool playing) {
  q_.async([this, playing] {
    // Playback starting counts as sound now, so the heal check grants a full wait before it judges
    // the silence.
    if (playing && !musicPlaying_) analysis_->lastSound.store(now(), std::memory_order_relaxed);
    musicPlaying_ = playing;
  });
}

void BeatMeter::setTarget(const QString& bundleId) {
  q_.async([this, bundleId] {
    if (bundleId == target_) return;
    target_ = bundleId;
    // A running tap is rebuilt to listen to the new app; a stopped one takes the new target at its
    // next start.
    if (running_) {
      stopTap();
      startTap();
    }
  });
}

void BeatMeter::shutdown() {
  // The wait is bounded so shutdown returns even when the queue is busy or stuck.
  q_.syncFor(timing_.shutdownWait, [this] {
    wanted_ = false;
    stopTap();
  });
}

// ---- tap lifecycle (queue)

void BeatMeter::startTap() {
  // Returns while a tap runs or a set-up is under way, so retries and heals never open a second
  // capture.
  if (running_ || starting_) return;
  if (demo_) {
    startDemo();
    return;
  }
  if (!tap_) return;  // no tap on this system: the meter stays silent

  const std::vector<std::uint32_t> streams = tap_->findStreams(target_);
  if (streams.empty()) {
    // The target has no audio stream yet: try again after noProcessRetry, but only while the tap
    // is still wanted.
    q_.asyncAfter(timing_.noProcessRetry, [this] {
      if (wanted_) startTap();
    });
    return;
  }

  starting_ = true;
  auto attempt = std::make_shared<Attempt>();
  auto done = std::make_shared<Signal>();
  std::weak_ptr<Core> weak = core_;
  // The sink holds the core weakly, so buffers that arrive after the meter is gone are dropped.
  AudioSink sink = [weak](const float* data, std::size_t samples, int channels) {
    if (auto core = weak.lock()) core->analysis.process(data, samples, channels);
  };
  try {
    // Opening runs on its own detached thread so a hung open blocks only that thread; the queue
    // waits at most setupWait for it.
    std::thread([attempt, done, tap = tap_, target = target_, streams, sink = std::move(sink)]() mutable {
      AudioTapResult result = tap->open(target, streams, std::move(sink));
      if (result.failure == AudioTapResult::Failure::tap)
        systemLog(QStringLiteral("tap failed ") + QString::number(result.status));
      attempt->finish(std::move(result));
      done->notify();
    }).detach();
  } catch (const std::system_error&) {
    // If no thread can be created the attempt ends here and no retry is scheduled.
    starting_ = false;
    return;
  }

  if (!done->waitFor(timing_.setupWait)) {
    // A set-up that finished just as the wait ended is adopted; one still under way
    // is abandoned and closes its own capture when it finishes.
    bool finished = false;
    {
      std::lock_guard l(attempt->lock);
      finished = attempt->finished;
      // Once abandoned, finish on the worker thread closes the capture itself instead of handing
      // it over.
      if (!finished) attempt->abandoned = true;
    }
    if (!finished) {
      starting_ = false;
      systemLogText(QStringLiteral("QuorvaneOrbel tap: setup stalled, retrying"));
      q_.asyncAfter(timing_.stallRetry, [this] {
        if (wanted_) startTap();
      });
      return;
    }
  }

  starting_ = false;
  {
    std::lock_guard l(attempt->lock);
    // A failed open returns without a retry; the tap stays stopped until start or probe runs
    // again.
    if (!attempt->ok) return;
    capture_ = std::move(attempt->capture);
    analysis_->sampleRate.store(attempt->rate, std::memory_order_relaxed);
  }
  running_ = true;
  analysis_->lastSound.store(now(), std::memory_order_relaxed);
  // The new generation ends any heal chain left from a previous run before a fresh one is
  // scheduled.
  ++healGen_;
  scheduleHeal(healGen_);
  if (!wanted_) stopTap();
}

void BeatMeter::stopTap() {
  demoTimer_.reset();
  // Bumping both generations makes pending demo firings and heal checks return without effect.
  ++demoGen_;
  ++healGen_;
  // The capture is closed before resetOutputs, so no late buffer can refill the outputs after they
  // fall to zero.
  capture_.reset();  // closed: no buffer arrives after this
  running_ = false;
  analysis_->resetOutputs();
}

void BeatMeter::scheduleHeal(std::uint64_t gen) {
  q_.asyncAfter(timing_.healInterval, [this, gen] { checkHeal(gen); });
}

void BeatMeter::checkHeal(std::uint64_t gen) {
  // A check from an older generation, or one arriving while stopped or unwanted, ends the chain
  // without rescheduling.
  if (gen != healGen_ || !running_ || !wanted_) return;
  const double silence = now() - analysis_->lastSound.load(std::memory_order_relaxed);
  if (silence < kRecentSound) healWait_ = kHealWaitStart;
  // Silence triggers a rebuild only while music plays. Example: healWait_ 6 and 7 s of silence
  // rebuild the tap and set the wait to 12; further rebuilds give 24, 48, then 60 as the cap.
  if (musicPlaying_ && silence > healWait_) {
    // Clamped before the cast so an infinite or huge silence still gives a valid integer for the
    // log.
    const long long seconds = std::isfinite(silence) ? static_cast<long long>(std::min(silence, 1e15)) : 0;
    systemLogText(QStringLiteral("QuorvaneOrbel tap: no sound for ") + QString::number(seconds) +
                  QStringLiteral(" s while music plays; rebuilding the tap"));
    healWait_ = std::min(kHealWaitMax, 2 * healWait_);
    stopTap();
    startTap();
    return;
  }
  scheduleHeal(gen);
}

// ---- main-thread hand-overs

void BeatMeter::markTapGranted() {
  // Without a defaults store the grant is not recorded.
  if (defaults_) defaults_->set(keys::audioTapGranted, true);
}

void BeatMeter::publishAutoMix(const BandMix& mix) { (readout_ ? *readout_ : OrbelAutoReadout::shared()).setMix(mix); }

}  // namespace qo
