#pragma once

#include <QString>

namespace qo {

// The ring's intensity curve: the level drawn for a shaped sample x at exponent p,
// (1 − (1 − c)^p)·(0.6p + 0.4) with c = min(x, 1), and 0 for x ≤ 0.
double intensityCurve(double x, double p);

// The exponent in [0.35, 2.0] for which the curve maps `peak` to about `target`:
// twelve halvings of that range.
double intensityForPeak(double peak, double target);

// The stored "orbelIntensity" as the ring uses it: within the slider's range 0.25 to
// 2.0, and 1.0 when it is not a finite number.
double clampedOrbelIntensity(double stored);

// The automatic intensity: follows the current track's typical peak so that it is drawn
// at 0.9. Owned by the ring's render queue; one per ring view.
class OrbelAutoFollower {
 public:
  // One frame: the frame's largest shaped sample, the track identifier, the seconds since
  // the previous frame and the number of settings panels on screen. Answers the intensity
  // for this frame; `publishDue()` then tells whether it should go to the readout.
  double update(double peak, const QString& track, double dt, int watchers);
  bool publishDue() const { return publishDue_; }

  double autoPeak = 0.5;
  double autoIntensity = 1.0;
  QString autoTrack;
  double sinceTrackChange = 99;
  double sincePublish = 0;

 private:
  bool publishDue_ = false;
};

}  // namespace qo
