#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include "base/clock.h"
#include "state/settings.h"

namespace qo {

// What the analysis reports beyond its outputs. Called on the analysing thread; an
// implementation hands the news over to the main thread.
class BeatAnalysisListener {
 public:
  virtual ~BeatAnalysisListener() = default;
  // The first buffer with sound since the analysis was made.
  virtual void firstSound() = 0;
  // A copy of the automatic weights while a settings panel is open.
  virtual void publishMix(const BandMix& mix) = 0;
};

// The beat meter's analysis: mixes every buffer down to mono into a ring of 1024
// samples and, every 512 samples, turns the last 1024 into 32 spectrum levels, three
// beat envelopes and three automatic band weights. Everything is allocated on
// construction; `process` allocates nothing and takes no lock. `process` runs on one
// thread at a time (a buffer that arrives while another is analysed is dropped); the
// outputs are atomics that any thread may read.
class BeatAnalysis {
 public:
  static constexpr int kSize = 1024;
  static constexpr int kHop = 512;
  static constexpr int kBins = 512;
  static constexpr int kBars = 32;
  static constexpr int kBands = 3;

  explicit BeatAnalysis(const Clock& clock = SteadyClock::instance(), BeatAnalysisListener* listener = nullptr);
  ~BeatAnalysis();
  BeatAnalysis(const BeatAnalysis&) = delete;
  BeatAnalysis& operator=(const BeatAnalysis&) = delete;

  // Set before audio flows.
  void setListener(BeatAnalysisListener* listener) { listener_ = listener; }

  // One buffer of interleaved 32-bit float samples: `samples` values in all,
  // `channels` per frame (0 counts as 1). A buffer without data or with fewer samples
  // than channels is ignored.
  void process(const float* data, std::size_t samples, int channels);

  // The tap stopped: beats, levels and slow averages fall to zero. The rest of the
  // state carries over into the next tap.
  void resetOutputs();

  // Outputs, atomic loads.
  float bandValue(int i) const { return bandValues_[static_cast<std::size_t>(i)].load(std::memory_order_relaxed); }
  float beat(int j) const { return beats_[static_cast<std::size_t>(j)].load(std::memory_order_relaxed); }
  float slowAmp(int j) const { return slowAmp_[static_cast<std::size_t>(j)].load(std::memory_order_relaxed); }
  BandMix autoWeights() const;

  // Rate of the analysed audio; read at every analysis. A rate that is not a positive
  // finite number counts as 48 kHz.
  std::atomic<float> sampleRate{48000.f};
  // Clock time of the last buffer with sound.
  std::atomic<double> lastSound{0.0};
  // Analysed audio time since the last track change; the player stores 0.
  std::atomic<double> sinceTrack{0.0};

  // Set by the analysing thread only; exposed for the lifecycle and for tests.
  bool sawAudio() const { return sawAudio_.load(std::memory_order_relaxed); }
  bool silent() const { return silent_.load(std::memory_order_relaxed); }
  // Analyses run so far.
  long analyses() const { return analyses_.load(std::memory_order_relaxed); }

  // Inspection of the last analysis frame (analysing thread, or tests once it is idle).
  float mag(int k) const { return mags_[static_cast<std::size_t>(k)]; }
  float barDB(int i) const { return dbBuf_[static_cast<std::size_t>(i)]; }
  float peakDB() const { return peakDB_; }
  float rangeAmp(int j) const { return rangeAmp_[static_cast<std::size_t>(j)]; }
  float window(int n) const { return hann_[static_cast<std::size_t>(n)]; }
  int ringPos() const { return ringPos_; }

  // The normalised Hann window of n points: 0.8165 (1 - cos(2 pi i / n)).
  static float hannValue(int i, int n);

 private:
  void analyze();
  void updateAutoWeights(double dt);
  void updateEdges(float rate);

  const Clock& clock_;
  BeatAnalysisListener* listener_;
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;

  std::array<std::atomic<float>, kBars> bandValues_{};
  std::array<std::atomic<float>, kBands> beats_{};
  std::array<std::atomic<float>, kBands> slowAmp_{};
  std::array<std::atomic<float>, kBands> autoWeights_{};
  std::atomic<bool> sawAudio_{false};
  std::atomic<bool> silent_{true};

  std::array<float, kBands> rangeAmp_{};
  std::array<float, kBands> activity_{};
  std::array<float, kBands> presence_{};
  double sincePublish_ = 0;

  std::array<float, kSize> ring_{};
  std::array<float, kSize> hann_{};
  std::array<float, kBins> mags_{};
  std::array<float, kBars> dbBuf_{};
  int ringPos_ = 0;
  int sinceFFT_ = 0;
  float peakDB_ = -20.f;
  std::atomic<long> analyses_{0};

  // Bar and band bin ranges for the rate they were computed for.
  float edgesRate_ = -1.f;
  std::array<int, kBars + 1> barEdges_{};
  std::array<int, kBands> bandLo_{};
  std::array<int, kBands> bandHi_{};

  // FFTW's plan and its aligned buffers (work frame in, half spectrum out).
  float* fftIn_ = nullptr;
  void* fftOut_ = nullptr;
  void* plan_ = nullptr;
};

}  // namespace qo
