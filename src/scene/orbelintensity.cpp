/*
 * Turns shaped ring samples into drawn levels and keeps the automatic exponent: each update eases
 * a running peak toward the frame's peak, bisects for the exponent that draws it at 0.9, eases
 * toward that, and flags a publication at most every quarter second while panels watch.
 */
#include "scene/orbelintensity.h"

#include <algorithm>
#include <cmath>

namespace qo {

double intensityCurve(double x, double p) {
  const double c = x > 0 ? std::min(x, 1.0) : 0.0;
  return (1 - std::pow(1 - c, p)) * (0.6 * p + 0.4);
}

double intensityForPeak(double peak, double target) {
  double lo = 0.35, hi = 2.0;
  for (int i = 0; i < 12; ++i) {
    const double mid = (lo + hi) / 2;
    // The curve grows with p, so a higher target raises the lower bound; with a positive target, a
    // peak at or below 0 drives the answer toward 2.0.
    if (target > intensityCurve(peak, mid))
      lo = mid;
    else
      hi = mid;
  }
  return (lo + hi) / 2;
}

double clampedOrbelIntensity(double stored) {
  if (!std::isfinite(stored)) return 1.0;
  return std::clamp(stored, 0.25, 2.0);
}

double OrbelAutoFollower::update(double peak, const QString& track, double dt, int watchers) {
  publishDue_ = false;
  if (track != autoTrack) {
    autoTrack = track;
    sinceTrackChange = 0;
  }
  sinceTrackChange += dt;
  if (peak > 0.02) {
    const double tau = sinceTrackChange < 6 ? 1.5 : 12.0;
    autoPeak += (peak - autoPeak) * (1 - std::exp(-dt / tau));
  }
  const double target = intensityForPeak(autoPeak, 0.9);
  autoIntensity += (target - autoIntensity) * (1 - std::exp(-dt / 1.5));
  if (!std::isfinite(autoIntensity)) autoIntensity = 1.0;
  sincePublish += dt;
  if (sincePublish > 0.25 && watchers > 0) {
    sincePublish = 0;
    publishDue_ = true;
  }
  return autoIntensity;
}

}  // namespace qo
