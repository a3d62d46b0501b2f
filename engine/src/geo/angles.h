// Angles in degrees: compass directions (courses, bearings, headings).
#pragma once

#include <cmath>

namespace kelo {

// Degrees into [0, 360); NaN when x is not finite.
inline double normalize_deg(double x) {
  return std::fmod(std::fmod(x, 360.0) + 360.0, 360.0);
}

// The angle between two directions, folded into [0, 180]; NaN when either is
// not finite.
inline double angle_between(double a, double b) {
  double d = normalize_deg(a - b);
  return d > 180.0 ? 360.0 - d : d;
}

}  // namespace kelo
