// Distances, bearings and positions on a spherical Earth. Every ground
// distance of the engine goes through these functions, so that the same two
// points always give the same figures.
#pragma once

#include <cmath>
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
// Inline: snapping calls it for every segment of its window on every fix.
inline Projection project_on_segment(LngLat p, LngLat a, LngLat b, double lng_scale) {
  double k = lng_scale;
  double dx = k * b.lng - k * a.lng;
  double dy = b.lat - a.lat;
  double len = dx * dx + dy * dy;
  double t = 0.0;
  if (len != 0.0) {
    t = ((p.lat - a.lat) * dy + (k * p.lng - k * a.lng) * dx) / len;
    // NaN stays NaN through clamping with these comparisons; treat it as 0.
    t = t > 1.0 ? 1.0 : (t > 0.0 ? t : 0.0);
  }
  return {t, {a.lng + t * (b.lng - a.lng), a.lat + t * (b.lat - a.lat)}};
}

// A lower bound of haversine_m(p, q) squared, never above the computed
// distance squared, from a few products: `cos_p` is cos(p.lat in radians).
// A candidate whose bound already reaches the best distance so far need not
// be measured. 0 when an input is NaN or beyond a pole.
inline double haversine_lower_bound_sq(LngLat p, LngLat q, double cos_p) {
  // Beyond the poles a cosine turns negative and the bound would not hold.
  if (!(std::fabs(p.lat) <= 90.0 && std::fabs(q.lat) <= 90.0)) return 0.0;
  // The halves of the angles haversine_m takes the sines of, computed alike.
  const double pa = p.lat * kDegToRad;
  const double pb = q.lat * kDegToRad;
  const double x = (pb - pa) / 2.0;
  const double y = (q.lng - p.lng) * kDegToRad / 2.0;
  // sin(x)^2 >= x^2 (1 - x^2 / 3) for every x; cos is 1-Lipschitz, so
  // cos(pb) >= cos(pa) - |pb - pa|; and asin(s) >= s.
  const double dp = std::fabs(pb - pa);
  const double cos_q = cos_p - dp > 0.0 ? cos_p - dp : 0.0;
  const double sx = x * x * (1.0 - x * x / 3.0);
  const double sy = y * y * (1.0 - y * y / 3.0);
  const double h = (sx > 0.0 ? sx : 0.0) + cos_p * cos_q * (sy > 0.0 ? sy : 0.0);
  // The rounding of the sines, cosines and products here and in haversine_m
  // is far below this margin.
  return kEarthDiameterM * kEarthDiameterM * h * (1.0 - 1e-9);
}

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
