#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "audio/beatanalysis.h"
#include "base/clock.h"
#include "base/serialqueue.h"
#include "state/settings.h"

namespace qo {

class AudioCapture;
class AudioTap;
class Defaults;
class OrbelAutoReadout;

// The single audio analyser: taps the music app's own sound while some view wants it
// and turns it into spectrum levels, beat envelopes and automatic band weights.
//
// Threads: users, release and shutdown belong to the main thread; every other
// operation sends its work to the meter's serial queue and returns at once; the
// audio arrives on the capture's thread (or on the queue in demo mode). The outputs
// are atomics any thread may read.
class BeatMeter {
 public:
  // Durations of the lifecycle, in seconds of real time.
  struct Timing {
    double stopDelay = 10.0;      // last user gone -> stop check
    double noProcessRetry = 3.0;  // target plays nothing -> next start
    double stallRetry = 2.0;      // set-up stalled -> next start
    double setupWait = 4.0;       // longest wait for one set-up
    double probeCheck = 5.0;      // probe -> stop unless wanted
    double healInterval = 2.0;    // period of the silence check
    double shutdownWait = 1.0;    // longest wait of shutdown()
  };
  struct Deps {
    std::shared_ptr<AudioTap> tap;        // none: the tap is unavailable
    std::shared_ptr<Defaults> defaults;   // where "audioTapGranted" goes
    const Clock* clock = nullptr;         // the steady clock when empty
    OrbelAutoReadout* readout = nullptr;  // the shared readout when empty
    bool demo = false;
    Timing timing{};
  };

  static BeatMeter& shared();
  explicit BeatMeter(Deps deps);
  ~BeatMeter();
  BeatMeter(const BeatMeter&) = delete;
  BeatMeter& operator=(const BeatMeter&) = delete;

  // Users (main thread). acquire registers a view and starts the tap for the first
  // one; release schedules the stop check for the last one.
  void acquire(const QString& id);
  void release(const QString& id);
  const QSet<QString>& users() const { return users_; }

  void start();
  void stopIfUnused();
  // The launch and unlock probe: opens the tap briefly when nobody uses it, so the
  // first sound can be recorded.
  void probe();
  void startPermissionProbe() { probe(); }
  void setMusicPlaying(bool playing);
  // The music app to listen to, by bundle identifier.
  void setTarget(const QString& bundleId);
  // Stops the tap, waiting for the queue at most Timing::shutdownWait.
  void shutdown();
  // A new track (or demo song) started: the weights adapt fast again.
  void resetSinceTrack() { analysis_->sinceTrack.store(0.0, std::memory_order_relaxed); }

  // Per-buffer entry of the analysis: interleaved floats, `samples` values in all. The
  // demo source calls it on the meter's queue.
  void process(const float* data, std::size_t samples, int channels) { analysis_->process(data, samples, channels); }
  void process(const float* data, std::size_t samples, int channels, float sampleRate);

  // Outputs (atomic loads, any thread).
  BandMix autoWeights() const { return analysis_->autoWeights(); }
  float bandValue(int i) const { return analysis_->bandValue(i); }
  std::array<float, BeatAnalysis::kBars> bandValues() const;
  float beat(int j) const { return analysis_->beat(j); }
  std::array<float, BeatAnalysis::kBands> beats() const;
  float sampleRate() const { return analysis_->sampleRate.load(std::memory_order_relaxed); }
  const BeatAnalysis& analysis() const { return *analysis_; }

  // The control queue and its state as seen from there (tests and diagnostics; each
  // call waits for the queue).
  SerialQueue& queue() { return q_; }
  bool isRunning();
  bool isWanted();
  double healWait();

  // Demo source (beatmeter_demo.cpp), on the queue.
  void startDemo();
  void synthesizeDemo();

 private:
  class Core;
  struct Attempt;
  struct DemoState;
  struct DemoStateDeleter {
    void operator()(DemoState* s) const;
  };

  double now() const { return clock_->now(); }
  void startTap();
  void stopTap();
  void scheduleHeal(std::uint64_t gen);
  void checkHeal(std::uint64_t gen);
  void markTapGranted();
  void publishAutoMix(const BandMix& mix);

  const std::shared_ptr<AudioTap> tap_;
  const std::shared_ptr<Defaults> defaults_;
  const Clock* clock_;
  OrbelAutoReadout* readout_;
  const bool demo_;
  const Timing timing_;

  std::shared_ptr<Core> core_;
  BeatAnalysis* analysis_;
  std::unique_ptr<QObject> guard_;  // main-thread context of timers and hand-overs

  // Main thread.
  QSet<QString> users_;

  // Control queue.
  bool wanted_ = false;
  std::unique_ptr<AudioCapture> capture_;
  bool running_ = false;
  bool starting_ = false;
  bool musicPlaying_ = false;
  std::uint64_t healGen_ = 0;
  double healWait_ = 6.0;
  QString target_ = QStringLiteral("com.spotify.client");
  // Demo source: the generation of the running demo timer (cancelled by stopTap).
  std::optional<std::uint64_t> demoTimer_;
  std::uint64_t demoGen_ = 0;
  std::unique_ptr<DemoState, DemoStateDeleter> demoState_;

  SerialQueue q_{"com.quorvane.orbel.beatmeter"};  // last: goes first on destruction
};

}  // namespace qo
