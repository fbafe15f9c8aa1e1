/*
 * Computes the ring visualizer's frames on the render queue's own thread. RenderState::step maps
 * 32 band values through the band mix into 96 mirrored samples, sharpens their contrast, turns
 * them into levels at the manual or automatic exponent, smooths them over neighbours and time, and
 * writes up to 16 rings of points. RenderQueue ticks that step at a fixed rate under its mutex and
 * passes frames to the main thread through a triple buffer.
 */
#include "scene/orbelrender.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/autoreadout.h"
#include "audio/beatmeter.h"
#include "audio/livebandmix.h"
#include "base/clock.h"

namespace qo::orbel {
namespace {

// Unit vectors for every ring and sample, stored as cos then sin in y-up coordinates, built once
// on first use through unitTable's function-local static.
struct UnitTable {
  std::array<double, kRings * kSamples * 2> v{};
  UnitTable() {
    for (int i = 0; i < kRings; ++i)
      for (int j = 0; j < kSamples; ++j) {
        const double theta = 2 * std::numbers::pi * j / kSamples + 0.018 * i - std::numbers::pi / 2;
        const std::size_t at = (static_cast<std::size_t>(i) * kSamples + static_cast<std::size_t>(j)) * 2;
        v[at] = std::cos(theta);
        v[at + 1] = std::sin(theta);  // y up
      }
  }
};

const UnitTable& unitTable() {
  static const UnitTable table;
  return table;
}

bool finite(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Linear interpolation in the band values at position v, neighbour capped at `last`.
float bandAt(const std::array<float, 32>& bv, double v, int last) {
  const int i = std::clamp(static_cast<int>(std::floor(v)), 0, last);
  const int n = std::min(i + 1, last);
  const double f = v - i;
  return static_cast<float>(bv[static_cast<std::size_t>(i)] * (1 - f) + bv[static_cast<std::size_t>(n)] * f);
}

}  // namespace

QPointF unit(int ring, int sample) {
  const auto& t = unitTable().v;
  const std::size_t at = (static_cast<std::size_t>(ring) * kSamples + static_cast<std::size_t>(sample)) * 2;
  return {t[at], -t[at + 1]};
}

Segment splineSegment(const QPointF* p, int n, int k) {
  // Wraps any index, negative ones included, into 0..n−1: at k = 0, k−1 reads p[n−1].
  auto at = [&](int i) { return p[((i % n) + n) % n]; };
  const QPointF a = at(k), b = at(k + 1);
  return {a, a + (b - at(k - 1)) * kSplineC, b - (at(k + 2) - a) * kSplineC, b};
}

QPointF splinePoint(const QPointF* points, int n, int k, double t) {
  const Segment s = splineSegment(points, n, k);
  const double u = 1 - t;
  return s.p0 * (u * u * u) + s.c1 * (3 * u * u * t) + s.c2 * (3 * u * t * t) + s.p1 * (t * t * t);
}

// ---- the render step ----

bool RenderState::step(double dt, const Geometry& geo, const Inputs& in, Frame& out) {
  publish_ = -1;
  // Inputs that are not numbers leave the previous frame and the state as they were.
  if (!std::isfinite(dt) || dt < 0 || !finite(geo.center) || !std::isfinite(geo.artSide) ||
      !std::isfinite(in.mix.bass) || !std::isfinite(in.mix.mids) ||
      !std::isfinite(in.mix.treble))
    return false;
  for (float v : in.bands)
    if (!std::isfinite(v)) return false;
  for (float v : in.beats)
    if (!std::isfinite(v)) return false;

  // Sampling: the two halves of the ring mirror each other, low bands at u = 0.
  const float b = in.mix.bass, m = in.mix.mids, t = in.mix.treble;
  const float total = b + m + t > 0.001f ? b + m + t : 0.001f;
  const float widest = std::max({b, m, t});
  const bool any = widest > 0.001f;
  double sum = 0;
  for (int j = 0; j < kSamples; ++j) {
    // Samples 0 and 95 take u = 0 and samples 47 and 48 take u = 1, so each half walks the bands
    // in the same order.
    const double u = j < 48 ? j / 47.0 : (95 - j) / 47.0;
    float s = 0;
    if (any) {
      float c = 0;
      // Bass reads bands 0 to 8, mids 9 to 24 and treble 25 to 31; at u = 0.5 bass reads band 4
      // exactly.
      if (b > 0.001f) c += b * bandAt(in.bands, 8 * u, 8);
      if (m > 0.001f) c += m * bandAt(in.bands, 9 + 15 * u, 24);
      if (t > 0.001f) c += t * bandAt(in.bands, 25 + 6 * u, 31);
      // Dividing by total/widest rescales the weighted sum: with bass 1, mids 1 and treble 0 the
      // sample is the mean of the two band readings.
      s = c / (total / widest);
    }
    samples_[static_cast<std::size_t>(j)] = s;
    sum += s;
  }

  // Contrast.
  const double f = 0.6 * sum / kSamples;
  const double sDen = std::max(0.001, 1 - f);
  double peak = 0;
  for (int j = 0; j < kSamples; ++j) {
    double x = std::pow(std::max(samples_[static_cast<std::size_t>(j)] - f, 0.0) / sDen, 1.4);
    if (!std::isfinite(x)) x = 0;
    shaped_[static_cast<std::size_t>(j)] = static_cast<float>(x);
    peak = std::max(peak, x);
  }
  peak_ = peak;

  // Intensity.
  double p = clampedOrbelIntensity(geo.intensity);
  if (geo.autoMode) {
    p = follower.update(peak, geo.track, dt, in.watchers);
    if (follower.publishDue()) publish_ = p;
  }
  intensity_ = p;
  for (int j = 0; j < kSamples; ++j) {
    double l = intensityCurve(shaped_[static_cast<std::size_t>(j)], p);
    if (!std::isfinite(l)) l = 0;
    raw_[static_cast<std::size_t>(j)] = static_cast<float>(l);
  }

  // Smoothing: fast up, slower down.
  const double rise = 1 - std::exp(-dt / 0.018);
  const double fall = 1 - std::exp(-dt / 0.07);
  bool still = true;
  for (int j = 0; j < kSamples; ++j) {
    const auto at = [&](int i) { return raw_[static_cast<std::size_t>((i + kSamples) % kSamples)]; };
    double target = 0.2 * at(j - 1) + 0.6 * at(j) + 0.2 * at(j + 1);
    if (!std::isfinite(target)) target = 0;
    float& d = disp_[static_cast<std::size_t>(j)];
    double next = d + (target - d) * (target > d ? rise : fall);
    if (!std::isfinite(next)) next = 0;
    d = static_cast<float>(next);
    if (!(d < 0.001f)) still = false;
  }

  // Energy of the strongest weighted beat, 1 from 1.4 up.
  const float beat = weightedBeat(in.mix, in.beats.data());
  const double energy = std::clamp(beat / 1.4, 0.0, 1.0);

  // Quiet frames draw nothing once the previous one was quiet at the same place.
  const bool quiet = energy < 0.005 && still;
  // The skip comes after the smoothing and follower updates, so both keep evolving; `out` is left
  // as it was and the caller keeps its previous frame.
  if (quiet && lastFrameQuiet_ && geo.center == lastCenter_ && geo.artSide == lastArtSide_) return false;
  lastFrameQuiet_ = quiet;
  lastCenter_ = geo.center;
  lastArtSide_ = geo.artSide;

  // Ring geometry.
  const double half = geo.artSide / 2;
  // Displacement grows by up to 35 % with beat energy: 165 at energy 0 and 222.75 at energy 1 for
  // an art side of 300.
  const double amp = 0.55 * geo.artSide * (1 + 0.35 * energy);
  const int stepRing = geo.reduced ? 2 : 1;
  const auto& table = unitTable().v;
  int k = 0;
  // Reduced mode takes rings 0, 2, … 14, and k packs them into the first eight rows of points.
  for (int i = 0; i < kRings; i += stepRing, ++k) {
    const double r = half + 1.6 * i;
    const double a = 0.2 + 0.8 * i / 15.0;
    for (int j = 0; j < kSamples; ++j) {
      const std::size_t u = (static_cast<std::size_t>(i) * kSamples + static_cast<std::size_t>(j)) * 2;
      const double radius = r + a * amp * disp_[static_cast<std::size_t>(j)];
      const std::size_t o = (static_cast<std::size_t>(k) * kSamples + static_cast<std::size_t>(j)) * 2;
      out.points[o] = static_cast<float>(geo.center.x() + radius * table[u]);
      out.points[o + 1] = static_cast<float>(geo.center.y() - radius * table[u + 1]);
    }
  }
  out.ringCount = k;
  out.ringStep = stepRing;
  out.energy = static_cast<float>(energy);
  out.glowOpacity = static_cast<float>(0.45 * energy + 0.25);
  out.ringsOpacity = static_cast<float>(0.3 * energy + 0.7);
  out.dt = dt;
  out.center = geo.center;
  return true;
}

// ---- the render queue ----

RenderQueue::RenderQueue(const BeatMeter* meter, const LiveBandMix* mix, OrbelAutoReadout* readout,
                         const Clock& clock)
    : meter_(meter), mix_(mix), readout_(readout), clock_(clock) {}

// quit_ is set under the lock before the notify, so run sees it on waking and leaves its loop
// before the join.
RenderQueue::~RenderQueue() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    running_ = false;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RenderQueue::setGeometry(const Geometry& geo) {
  std::lock_guard lock(geoLock_);
  geo_ = geo;
}

void RenderQueue::start(bool reduced) {
  {
    std::lock_guard lock(mutex_);
    const double interval = reduced ? 1.0 / 30 : 1.0 / 60;
    if (running_ && interval == interval_) return;
    interval_ = interval;
    running_ = true;
    // The first frame is due at once; lastStep_ is kept, so the next dt still measures from the
    // previous frame.
    deadline_ = std::chrono::steady_clock::now();
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  cv_.notify_all();
}

void RenderQueue::stop() {
  std::lock_guard lock(mutex_);
  running_ = false;
  hasLastStep_ = false;
  // A frame finished before the stop but not yet taken is dropped.
  middle_.fetch_and(~kNew, std::memory_order_acq_rel);
}

bool RenderQueue::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

const Frame* RenderQueue::takeFrame() {
  if (!(middle_.load(std::memory_order_acquire) & kNew)) return nullptr;
  // Hands the reader's old slot to the middle without the new flag and takes the middle one; & 3
  // strips the flag from the slot index.
  front_ = middle_.exchange(front_, std::memory_order_acq_rel) & 3;
  return &slots_[static_cast<std::size_t>(front_)];
}

void RenderQueue::run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!running_) {
      cv_.wait(lock);
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < deadline_) {
      cv_.wait_until(lock, deadline_);
      continue;
    }
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(interval_));
    deadline_ += interval;
    // After a stall, go on from now rather than catching up.
    if (deadline_ <= now) deadline_ = now + interval;
    // The step runs with mutex_ held, so stop, start and isRunning wait for it to finish.
    tickLocked(clock_.now());
  }
}

void RenderQueue::tick(double now) {
  std::lock_guard lock(mutex_);
  tickLocked(now);
}

void RenderQueue::readInputs(Inputs& in) const {
  in.mix = mix_ ? mix_->current(meter_) : BandMix{0, 1, 0};
  for (int i = 0; i < 32; ++i) in.bands[static_cast<std::size_t>(i)] = meter_ ? meter_->bandValue(i) : 0.f;
  for (int j = 0; j < 3; ++j) in.beats[static_cast<std::size_t>(j)] = meter_ ? meter_->beat(j) : 0.f;
  in.watchers = autoReadoutWatchers.load(std::memory_order_relaxed);
}

void RenderQueue::tickLocked(double now) {
  // dt is capped at 0.1 s so a long gap does not jump the smoothing; a clock going back gives a
  // negative dt, which step rejects.
  const double dt = hasLastStep_ ? std::min(0.1, now - lastStep_) : 1.0 / 60;
  lastStep_ = now;
  hasLastStep_ = true;
  {
    std::lock_guard lock(geoLock_);
    geoCopy_ = geo_;
  }
  readInputs(inputs_);
  Frame& out = slots_[static_cast<std::size_t>(back_)];
  const bool drawn = state_.step(dt, geoCopy_, inputs_, out);
  // Publication happens even for a skipped quiet frame; the queued call runs setValue on the
  // readout's thread.
  if (state_.publishValue() >= 0 && readout_) {
    OrbelAutoReadout* readout = readout_;
    const double v = state_.publishValue();
    QMetaObject::invokeMethod(readout, [readout, v] { readout->setValue(v); }, Qt::QueuedConnection);
  }
  if (!drawn) return;
  out.serial = serial_.fetch_add(1, std::memory_order_relaxed) + 1;
  // The filled slot goes to the middle marked new and the old middle becomes the next back slot; a
  // frame not taken in time is replaced by the newer one.
  back_ = middle_.exchange(back_ | kNew, std::memory_order_acq_rel) & 3;
}

}  // namespace qo::orbel
