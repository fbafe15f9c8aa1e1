/*
 * Turns audio buffers into beat and spectrum readouts that other threads read through atomics.
 * process mixes each buffer down to mono into a ring and calls analyze every kHop frames. analyze
 * windows the last kSize samples and transforms them with FFTW. From that it derives log-spaced
 * bar levels relative to a slowly falling peak, per-band beat pulses measured against a slow
 * average, and, through updateAutoWeights, band weights. Bin edges are rebuilt whenever the sample
 * rate changes.
 */
#include "audio/beatanalysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "audio/autoreadout.h"

namespace qo {

namespace {

constexpr float kSoundLevel = 0.0005f;
constexpr float kSilenceLevel = 0.002f;
constexpr float kDefaultRate = 48000.f;
constexpr std::array<float, 4> kBandEdgesHz{40.f, 250.f, 4000.f, 12000.f};
constexpr std::array<float, 3> kShareFactor{1.f, 3.f, 10.f};

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& plannerMutex() {
  static std::mutex m;
  return m;
}

// trunc(x) limited to [lo, hi]; NaN gives lo. Never converts an out-of-range float.
int truncClamped(float x, int lo, int hi) {
  // The negated test sends NaN to lo, as well as any value below lo.
  if (!(x >= static_cast<float>(lo))) return lo;
  if (x >= static_cast<float>(hi)) return hi;
  return static_cast<int>(x);
}

float finiteOr(float x, float fallback) { return std::isfinite(x) ? x : fallback; }

}  // namespace

float BeatAnalysis::hannValue(int i, int n) {
  return static_cast<float>(0.8165 * (1.0 - std::cos(2.0 * M_PI * i / n)));
}

BeatAnalysis::BeatAnalysis(const Clock& clock, BeatAnalysisListener* listener) : clock_(clock), listener_(listener) {
  for (int i = 0; i < kSize; ++i) hann_[static_cast<std::size_t>(i)] = hannValue(i, kSize);
  // The automatic weights start on the middle band alone.
  autoWeights_[0].store(0.f);
  autoWeights_[1].store(1.f);
  autoWeights_[2].store(0.f);
  lastSound.store(clock_.now());

  // Plan creation and destruction both hold the shared planner lock.
  std::lock_guard lock(plannerMutex());
  fftIn_ = fftwf_alloc_real(kSize);
  auto* out = fftwf_alloc_complex(kSize / 2 + 1);
  if (!fftIn_ || !out) throw std::bad_alloc();
  fftOut_ = out;
  // FFTW_DESTROY_INPUT lets the transform overwrite fftIn_; analyze refills it before every run.
  plan_ = fftwf_plan_dft_r2c_1d(kSize, fftIn_, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  if (!plan_) throw std::bad_alloc();
  std::fill(fftIn_, fftIn_ + kSize, 0.f);
}

BeatAnalysis::~BeatAnalysis() {
  std::lock_guard lock(plannerMutex());
  if (plan_) fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
  fftwf_free(fftOut_);
  fftwf_free(fftIn_);
}

BandMix BeatAnalysis::autoWeights() const {
  return BandMix{autoWeights_[0].load(std::memory_order_relaxed), autoWeights_[1].load(std::memory_order_relaxed),
                 autoWeights_[2].load(std::memory_order_relaxed)};
}

void BeatAnalysis::resetOutputs() {
  for (auto& b : beats_) b.store(0.f, std::memory_order_relaxed);
  for (auto& v : bandValues_) v.store(0.f, std::memory_order_relaxed);
  for (auto& s : slowAmp_) s.store(0.f, std::memory_order_relaxed);
}

void BeatAnalysis::process(const float* data, std::size_t samples, int channels) {
  if (!data || samples == 0) return;
  // A channel count of zero or less is read as mono; a buffer shorter than one frame is ignored.
  const std::size_t ch = channels <= 0 ? 1u : static_cast<std::size_t>(channels);
  if (ch > samples) return;
  if (busy_.test_and_set(std::memory_order_acquire)) return;  // another buffer is being analysed

  const std::size_t frames = samples / ch;
  const float scale = 1.f / static_cast<float>(ch);
  double sumSq = 0;
  const float* p = data;
  for (std::size_t f = 0; f < frames; ++f, p += ch) {
    float sum = 0;
    for (std::size_t c = 0; c < ch; ++c) sum += p[c];
    float v = sum * scale;
    if (!std::isfinite(v)) v = 0;
    ring_[static_cast<std::size_t>(ringPos_)] = v;
    ringPos_ = (ringPos_ + 1) % kSize;
    // Analyses run mid-buffer on the ring as it stands, and they read silent_ as left by the
    // previous buffer.
    if (++sinceFFT_ >= kHop) {
      sinceFFT_ = 0;
      analyze();
    }
    sumSq += static_cast<double>(v) * v;
  }
  const double rms = std::sqrt(sumSq / static_cast<double>(frames));
  // An RMS level between 0.0005 and 0.002 counts as sound for lastSound yet still marks the buffer
  // silent; firstSound fires only once.
  if (rms > kSoundLevel) {
    lastSound.store(clock_.now(), std::memory_order_relaxed);
    if (!sawAudio_.load(std::memory_order_relaxed)) {
      sawAudio_.store(true, std::memory_order_relaxed);
      if (listener_) listener_->firstSound();
    }
  }
  // The test is written as not-above, so a NaN level reads as silent.
  silent_.store(!(rms > kSilenceLevel), std::memory_order_relaxed);
  busy_.clear(std::memory_order_release);
}

void BeatAnalysis::updateEdges(float rate) {
  edgesRate_ = rate;
  // Example: at 48 kHz the top bin is trunc(12288000/48000) = 256, capped at kBins − 1.
  const int topBin = std::min(truncClamped(12288000.f / rate, 0, 1 << 20), kBins - 1);
  int start = 1;
  barEdges_[0] = start;
  for (int i = 0; i < kBars; ++i) {
    // Bar i ends at topBin^((i+1)/kBars), at least one bin past its start and never past topBin,
    // so the last bar ends exactly at topBin.
    const float e = std::round(std::pow(static_cast<float>(topBin), static_cast<float>(i + 1) / kBars));
    const int end = std::min(std::max(truncClamped(e, 0, 1 << 20), start + 1), topBin);
    barEdges_[static_cast<std::size_t>(i) + 1] = end;
    start = end;
  }
  for (std::size_t j = 0; j < kBands; ++j) {
    int lo = truncClamped(kBandEdgesHz[j] * 1024.f / rate, 0, 1 << 20);
    // Bins 0 and 1 both become 1, which leaves the DC bin out. At 48 kHz the bands span bins 1–5,
    // 5–85 and 85–256, with 256 capped at kBins − 1.
    if (lo < 2) lo = 1;
    const int hi = std::min(std::max(truncClamped(kBandEdgesHz[j + 1] * 1024.f / rate, 0, 1 << 20), lo + 1), kBins - 1);
    bandLo_[j] = lo;
    bandHi_[j] = hi;
  }
}

void BeatAnalysis::analyze() {
  analyses_.fetch_add(1, std::memory_order_relaxed);
  float rate = sampleRate.load(std::memory_order_relaxed);
  if (!(std::isfinite(rate) && rate > 0)) rate = kDefaultRate;
  if (rate != edgesRate_) updateEdges(rate);

  // Frame: oldest sample first, windowed.
  const int head = kSize - ringPos_;
  // ringPos_ points at the oldest sample, so the frame starts there and wraps around.
  for (int i = 0; i < head; ++i)
    fftIn_[i] = ring_[static_cast<std::size_t>(ringPos_ + i)] * hann_[static_cast<std::size_t>(i)];
  for (int i = 0; i < ringPos_; ++i)
    fftIn_[head + i] = ring_[static_cast<std::size_t>(i)] * hann_[static_cast<std::size_t>(head + i)];

  // Spectrum. FFTW gives the plain DFT; the squared magnitudes are kept at four times
  // its squared magnitude (a packed real FFT's scale), which the floors below assume.
  fftwf_execute(static_cast<fftwf_plan>(plan_));
  const auto* out = static_cast<const fftwf_complex*>(fftOut_);
  mags_[0] = 4.f * (out[0][0] * out[0][0] + out[kBins][0] * out[kBins][0]);
  for (int k = 1; k < kBins; ++k)
    mags_[static_cast<std::size_t>(k)] = 4.f * (out[k][0] * out[k][0] + out[k][1] * out[k][1]);

  // Bars on a log scale up to 12 kHz, in dB with a tilt of 0.7 dB per bar.
  float frameMax = -120.f;
  for (int i = 0; i < kBars; ++i) {
    const int start = barEdges_[static_cast<std::size_t>(i)];
    const int end = barEdges_[static_cast<std::size_t>(i) + 1];
    const int n = end - start;
    float sum = 0;
    for (int k = start; k < end; ++k) sum += mags_[static_cast<std::size_t>(k)];
    const float mean = n > 0 ? sum / static_cast<float>(n) : 0.f;
    // The 1e-12 keeps log10 finite, so an all-zero bar reads −120 dB plus its tilt.
    const float db = 10.f * std::log10(mean + 1e-12f) + 0.7f * static_cast<float>(i);
    dbBuf_[static_cast<std::size_t>(i)] = db;
    frameMax = std::max(frameMax, db);
  }

  // Bands and beats.
  const bool quiet = silent_.load(std::memory_order_relaxed);
  for (std::size_t j = 0; j < kBands; ++j) {
    const int lo = bandLo_[j];
    const int hi = bandHi_[j];
    float sum = 0;
    for (int k = lo; k < hi; ++k) sum += mags_[static_cast<std::size_t>(k)];
    const float amp = hi > lo ? std::sqrt(sum / static_cast<float>(hi - lo)) : 0.f;

    float b = beats_[j].load(std::memory_order_relaxed);
    if (quiet) {
      // In silence the pulses only decay, and the slow averages stay frozen.
      b = 0.9f * b;
    } else {
      float s = slowAmp_[j].load(std::memory_order_relaxed);
      // A slow average near zero is seeded with the current amplitude, so that frame gives r =
      // −0.08 and no pulse.
      if (s < 1e-9f) s = amp;
      s = 0.018f * amp + 0.982f * s;
      slowAmp_[j].store(s, std::memory_order_relaxed);
      // A pulse needs the band 8% above its slow average. At 1.5× the average, r = 0.42 and v =
      // 1.18; at 2×, v = 2.58, which is capped at 1.4. Otherwise the pulse decays by 0.91.
      const float r = amp / std::max(s, 1e-9f) - 1.08f;
      if (r >= 0) {
        const float v = 2.8f * r;
        b = v > b ? std::min(v, 1.4f) : 0.91f * b;
      } else if (r < 0) {
        b = b < 0 ? 0.f : 0.91f * b;
      }
    }
    beats_[j].store(finiteOr(b, 0.f), std::memory_order_relaxed);
    if (!std::isfinite(slowAmp_[j].load(std::memory_order_relaxed))) slowAmp_[j].store(0.f, std::memory_order_relaxed);
    rangeAmp_[j] = finiteOr(amp, 0.f);
  }

  updateAutoWeights(static_cast<double>(kHop) / static_cast<double>(rate));

  // Peak with a slow fall, then the bars relative to it.
  if (!std::isfinite(frameMax)) frameMax = -120.f;
  // The peak falls 0.12 dB per analysis unless the frame's loudest bar is higher; with no valid
  // peak it restarts near −20 dB.
  const float p = std::isfinite(peakDB_) ? peakDB_ - 0.12f : -20.12f;
  peakDB_ = std::max(p, frameMax);
  for (std::size_t k = 0; k < kBars; ++k) {
    // Bars map the 34 dB below the peak onto 0..1 and then take a 1.6 power: a bar 17 dB down
    // gives x = 0.5 and w ≈ 0.33.
    const float x = (dbBuf_[k] - (peakDB_ - 34.f)) / 34.f;
    const float w = std::pow(std::min(std::max(x, 0.f), 1.f), 1.6f);
    const float old = finiteOr(bandValues_[k].load(std::memory_order_relaxed), 0.f);
    const float v = w > old ? 0.8f * w + 0.2f * old : 0.15f * w + 0.85f * old;
    bandValues_[k].store(finiteOr(v, 0.f), std::memory_order_relaxed);
  }
}

void BeatAnalysis::updateAutoWeights(double dt) {
  // While sinceTrack is under six seconds, the smoothing uses a 1.5 s time constant; after that it
  // uses 10 s.
  const double since = sinceTrack.fetch_add(dt, std::memory_order_relaxed) + dt;
  sincePublish_ += dt;

  if (!silent_.load(std::memory_order_relaxed)) {
    const double tau = since < 6.0 ? 1.5 : 10.0;
    const float e = static_cast<float>(1.0 - std::exp(-dt / tau));
    // The shares weight the bands 1:3:10 against their amplitudes; with no amplitude at all, each
    // band gets a third.
    const float total = rangeAmp_[0] + 3.f * rangeAmp_[1] + 10.f * rangeAmp_[2];
    std::array<float, kBands> score{};
    for (std::size_t k = 0; k < kBands; ++k) {
      const float beat = beats_[k].load(std::memory_order_relaxed);
      activity_[k] += (beat - activity_[k]) * e;
      const float share = total > 1e-9f ? kShareFactor[k] * rangeAmp_[k] / total : 1.f / 3.f;
      presence_[k] += (share - presence_[k]) * e;
      // Extreme input must not freeze the weights on a NaN for the rest of the run.
      if (!std::isfinite(activity_[k])) activity_[k] = 0;
      if (!std::isfinite(presence_[k])) presence_[k] = 0;
      score[k] = std::sqrt(std::max(presence_[k], 0.f)) * activity_[k];
    }
    const float m = std::max({score[0], score[1], score[2]});
    if (m > 1e-5f) {
      for (std::size_t k = 0; k < kBands; ++k) {
        // Scores are taken relative to the best, raised to 1.5 and floored at 0.1: scores 0.2, 0.4
        // and 0.1 give 0.35, 1 and 0.13. When every score is below 1e-5 the weights are kept.
        const float w = std::max(0.1f, std::pow(score[k] / m, 1.5f));
        autoWeights_[k].store(std::isfinite(w) ? w : (k == 1 ? 1.f : 0.1f), std::memory_order_relaxed);
      }
    }
  }

  // sincePublish_ keeps growing while no settings panel is open, so a newly opened panel gets the
  // mix at the next analysis, then every quarter second.
  if (sincePublish_ > 0.25 && autoReadoutWatchers.load(std::memory_order_relaxed) > 0) {
    sincePublish_ = 0;
    if (listener_) listener_->publishMix(autoWeights());
  }
}

}  // namespace qo
