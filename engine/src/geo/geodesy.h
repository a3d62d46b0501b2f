// Distances, bearings and positions on a spherical Earth. Every ground
// distance of the engine goes through these functions, so that the same two
// points always give the same figures.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <vector>

#include "geo/lnglat.h"

namespace kelo {

inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;
inline constexpr double kEarthDiameterM = 12742017.6;

// Great-circle distance in metres.
double haversine_m(LngLat a, LngLat b);

// Bearing at a toward b, degrees in [0, 360).
double initial_bearing_deg(LngLat a, LngLat b);

// Projection of p onto the segment a->b in an equirectangular frame local to p.
struct Projection {
  double t = 0.0;  // in [0, 1]
  LngLat point;    // interpolated in plain degrees
};
Projection project_on_segment(LngLat p, LngLat a, LngLat b);
// The same with the longitude scale at p, cos(p.lat in radians), given: many
// segments measured against one position share it.
Projection project_on_segment(LngLat p, LngLat a, LngLat b, double lng_scale);

// A lower bound of haversine_m(p, q) squared, never above the computed
// distance squared, from a few products: `cos_p` is cos(p.lat in radians).
// A candidate whose bound already reaches the best distance so far need not
// be measured. 0 when an input is NaN or beyond a pole.
double haversine_lower_bound_sq(LngLat p, LngLat q, double cos_p);

// The way back to a shape: bearing from p toward the nearest point of the
// segments from `from_seg` on, and the distance to it.
struct Nearest {
  double bearing_deg = 0.0;
  double distance_m = 0.0;
};
std::optional<Nearest> nearest_on_shape(std::span<const LngLat> shape, std::uint64_t from_seg,
                                        LngLat p);

// The point at distance s along a leg, its segment and the segment's bearing.
struct AlongPoint {
  LngLat point;
  std::uint64_t seg = 0;
  double bearing_deg = 0.0;
};
AlongPoint point_at_along(std::span<const LngLat> shape, std::span<const double> cum, double s);

// The cumulative distances of a shape (first entry 0).
void compute_cum(std::span<const LngLat> shape, std::vector<double>& cum);

}  // namespace kelo
