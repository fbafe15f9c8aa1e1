#pragma once

#include <QPointF>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "scene/orbelintensity.h"
#include "state/settings.h"

namespace qo {

class BeatMeter;
class Clock;
class LiveBandMix;
class OrbelAutoReadout;

namespace orbel {

constexpr int kRings = 16;
constexpr int kSamples = 96;
// Line width of the rings, in device-independent pixels.
constexpr double kLineWidth = 1.1;
// The spline's control-point factor.
constexpr double kSplineC = 0.35 / 6;

// Unit vector of sample j of ring i: angle 2πj/96 + 0.018·i − π/2, counted
// counter-clockwise with y up, so sample 0 of ring 0 points straight down. Answered
// in y-down coordinates (x, −sin): the low bands sit at the bottom of the screen.
// Computed once for all rings.
QPointF unit(int ring, int sample);

// What the main thread tells the render queue: the middle of the view (local,
// y down), the art side, the manual intensity, automatic mode, track and power.
struct Geometry {
  QPointF center{0, 0};
  double artSide = 300;
  double intensity = 1.0;
  bool autoMode = true;
  QString track;
  bool reduced = false;
};

// One frame's inputs from the beat meter and the settings.
struct Inputs {
  BandMix mix{0, 1, 0};
  std::array<float, 32> bands{};
  std::array<float, 3> beats{};
  int watchers = 0;  // settings panels on screen
};

// One drawn frame: the points of the drawn rings (ring-major, x and y in the view's
// local y-down coordinates), which rings they are, and the layer opacities.
struct Frame {
  std::array<float, kRings * kSamples * 2> points{};
  int ringCount = 0;  // 16, or 8 when reduced
  int ringStep = 1;   // ring index = k · ringStep
  float glowOpacity = 0.25f;
  float ringsOpacity = 0.7f;
  float energy = 0;
  double dt = 0;
  QPointF center{0, 0};
  std::uint64_t serial = 0;

  QPointF point(int k, int j) const {
    const std::size_t at = (static_cast<std::size_t>(k) * kSamples + static_cast<std::size_t>(j)) * 2;
    return {points[at], points[at + 1]};
  }
};

// The control points of the closed spline's segment k through n points: from p[k]
// to p[k+1] with c1 = p[k] + (p[k+1] − p[k−1])·c and c2 = p[k+1] − (p[k+2] − p[k])·c.
struct Segment {
  QPointF p0, c1, c2, p1;
};
Segment splineSegment(const QPointF* points, int n, int k);
// The spline's point at t (0…1) along segment k.
QPointF splinePoint(const QPointF* points, int n, int k, double t);

// The render step of one ring view: turns the band values into smoothed
// displacements and the ring points. Its buffers are fixed; a step allocates nothing.
// Render queue only.
class RenderState {
 public:
  // One frame of dt seconds. Answers true when it drew into `out` (and the follower's
  // publication, if due, is in publishValue()); false for a skipped quiet frame or for
  // inputs that are not finite, which leave the previous frame as it was.
  bool step(double dt, const Geometry& geo, const Inputs& in, Frame& out);

  // After a step: the automatic intensity to publish, or a negative number.
  double publishValue() const { return publish_; }

  const std::array<float, kSamples>& samples() const { return samples_; }
  const std::array<float, kSamples>& shaped() const { return shaped_; }
  const std::array<float, kSamples>& levels() const { return raw_; }
  const std::array<float, kSamples>& disp() const { return disp_; }
  double peak() const { return peak_; }
  double intensityUsed() const { return intensity_; }
  OrbelAutoFollower follower;

 private:
  std::array<float, kSamples> samples_{};
  std::array<float, kSamples> shaped_{};
  std::array<float, kSamples> raw_{};
  std::array<float, kSamples> disp_{};
  bool lastFrameQuiet_ = false;
  QPointF lastCenter_{-1, -1};
  double lastArtSide_ = -1;
  double peak_ = 0;
  double intensity_ = 1;
  double publish_ = -1;
};

// The ring's render queue: a thread of its own that runs the render step at 60 frames
// a second (30 when reduced) while started, and hands the newest frame to the main
// thread through a one-slot mailbox. Reads the beat meter's atomics and the band mix.
class RenderQueue {
 public:
  RenderQueue(const BeatMeter* meter, const LiveBandMix* mix, OrbelAutoReadout* readout, const Clock& clock);
  ~RenderQueue();
  RenderQueue(const RenderQueue&) = delete;
  RenderQueue& operator=(const RenderQueue&) = delete;

  // Main thread.
  void setGeometry(const Geometry& geo);
  // Starts the frames (first one now), or changes their rate without resetting the
  // time of the last frame.
  void start(bool reduced);
  // Stops the frames and forgets the time of the last one. No frame arrives afterwards,
  // not even one computed before.
  void stop();
  bool isRunning() const;
  // The newest frame since the last call, or null. Valid until the next call.
  const Frame* takeFrame();

  // One tick at `now` seconds on the calling thread (the queue's own thread; tests
  // call it while the queue is stopped).
  void tick(double now);
  // Frames computed so far (tests and benchmarks).
  std::uint64_t frames() const { return serial_.load(std::memory_order_relaxed); }

 private:
  void run();
  void tickLocked(double now);
  void readInputs(Inputs& in) const;

  const BeatMeter* meter_;
  const LiveBandMix* mix_;
  OrbelAutoReadout* readout_;
  const Clock& clock_;

  mutable std::mutex geoLock_;
  Geometry geo_;

  // Guards the timer state and the render step.
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool running_ = false;
  bool quit_ = false;
  double interval_ = 1.0 / 60;
  std::chrono::steady_clock::time_point deadline_{};
  double lastStep_ = 0;
  bool hasLastStep_ = false;
  RenderState state_;
  Geometry geoCopy_;
  Inputs inputs_;

  // Triple buffer: the writer fills `back_`, swaps it with the middle slot and marks it
  // new; the reader swaps its own slot with the middle one when it is new.
  std::array<Frame, 3> slots_;
  int back_ = 0;
  int front_ = 1;
  std::atomic<int> middle_{2};
  static constexpr int kNew = 4;
  std::atomic<std::uint64_t> serial_{0};

  std::thread thread_;
};

}  // namespace orbel
}  // namespace qo
