// Small geometry for the drive simulator: stepping across the ground, a flat
// plane for drawing, polylines the way routing services encode them, and a
// seeded random source so that a drive with GPS noise repeats exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/inputs.h"

namespace kelo::sim {

// The point `dist_m` metres from p in direction `bearing_deg` (a flat step,
// exact enough for the few hundred metres the simulator moves at once).
LngLat move_point(LngLat p, double bearing_deg, double dist_m);

// Metres east (x) and north (y) of an origin on a plane tangent there.
struct Flat {
  double x = 0.0;
  double y = 0.0;
};

class Plane {
 public:
  explicit Plane(LngLat origin);
  Flat to_flat(LngLat p) const;

 private:
  LngLat origin_;
  double m_per_deg_lng_;
  double m_per_deg_lat_;
};

// Points (longitude first) as a polyline with six decimals, latitude first in
// each pair. Every point must lie on the globe (|lat| <= 90, |lng| <= 360).
std::string encode_polyline6(const std::vector<LngLat>& points);

// True when the point is finite and on the globe.
bool on_globe(LngLat p);

// splitmix64: tiny, fast and the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // Uniform in (0, 1).
  double uniform();
  // Standard normal (Box-Muller).
  double normal();

 private:
  std::uint64_t next();
  std::uint64_t state_;
};

}  // namespace kelo::sim
