// Small geometry for the drive simulator: a flat plane for drawing, and a
// seeded random source so that a drive with GPS noise repeats exactly.
// Stepping across the ground and encoding polylines come from testing/.
#pragma once

#include <cstdint>

#include "geo/lnglat.h"

namespace kelo::sim {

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
