// Angles in degrees: compass directions (courses, bearings, headings).
#pragma once

#include <cmath>

namespace kelo {

// std::fmod(x, 360.0), bit for bit: courses and bearing differences are
// nearly always within one turn, where the remainder needs no library call
// (x itself, or x less one turn, which is exact between one and two turns).
inline double fmod360(double x) {
  const double a = std::fabs(x);
  if (a < 360.0) return x;
  if (a < 720.0) return std::copysign(a - 360.0, x);
  return std::fmod(x, 360.0);
}

// Degrees into [0, 360); NaN when x is not finite.
inline double normalize_deg(double x) {
  return fmod360(fmod360(x) + 360.0);
}

// The angle between two directions, folded into [0, 180]; NaN when either is
// not finite.
inline double angle_between(double a, double b) {
  double d = normalize_deg(a - b);
  return d > 180.0 ? 360.0 - d : d;
}

}  // namespace kelo
