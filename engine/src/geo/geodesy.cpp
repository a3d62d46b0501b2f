/*
 * Measures distances and bearings with the haversine and forward-azimuth formulas, taking sines,
 * cosines and arcs from dmath so that results are the same on every platform. compute_cum turns a
 * shape into running distances, and point_at_along searches these to turn a distance back into a
 * position, so both must be given the same shape. nearest_on_shape works the other way, from a
 * free position to the line. The functions keep no state between calls.
 */
#include "geo/geodesy.h"

#include <algorithm>
#include <cmath>

#include "core/dmath.h"
#include "geo/angles.h"

namespace kelo {

double haversine_m(LngLat a, LngLat b) {
  double pa = a.lat * kDegToRad;
  double pb = b.lat * kDegToRad;
  double sdp = dmath::sin((pb - pa) / 2.0);
  double sdl = dmath::sin((b.lng - a.lng) * kDegToRad / 2.0);
  double h = sdp * sdp + dmath::cos(pa) * dmath::cos(pb) * sdl * sdl;
  // Rounding can lift h slightly above 1 for nearly opposite points; the cap keeps asin within its
  // domain.
  return kEarthDiameterM * dmath::asin(std::min(std::sqrt(h), 1.0));
}

double initial_bearing_deg(LngLat a, LngLat b) {
  double pa = a.lat * kDegToRad;
  double pb = b.lat * kDegToRad;
  double dl = (b.lng - a.lng) * kDegToRad;
  double theta = dmath::atan2(dmath::sin(dl) * dmath::cos(pb),
                              dmath::cos(pa) * dmath::sin(pb) -
                                  dmath::sin(pa) * dmath::cos(pb) * dmath::cos(dl)) *
                 kRadToDeg;
  // atan2 gives -180 to 180, so a turn is added before folding: -90 becomes 270, and 90 becomes
  // 450, then 90.
  return fmod360(theta + 360.0);
}

Projection project_on_segment(LngLat p, LngLat a, LngLat b) {
  return project_on_segment(p, a, b, dmath::cos(p.lat * kDegToRad));
}

std::optional<Nearest> nearest_on_shape(std::span<const LngLat> shape, std::uint64_t from_seg,
                                        LngLat p) {
  std::size_t n = shape.size();
  // The size test comes first because n - 1 would wrap around on an empty shape.
  if (n < 2 || from_seg >= n - 1) return std::nullopt;
  double best = 0.0;
  LngLat best_point;
  bool found = false;
  for (std::size_t j = from_seg; j + 1 < n; ++j) {
    Projection pr = project_on_segment(p, shape[j], shape[j + 1]);
    double d = haversine_m(p, pr.point);
    // The strict comparison keeps the earlier segment on a tie.
    if (!found || d < best) {
      best = d;
      best_point = pr.point;
      found = true;
    }
  }
  return Nearest{initial_bearing_deg(p, best_point), best};
}

AlongPoint point_at_along(std::span<const LngLat> shape, std::span<const double> cum, double s) {
  std::size_t n = shape.size();
  if (n == 0) return {};
  if (n == 1 || cum.size() != n) return {shape[0], 0, 0.0};
  double last = cum.back();
  // Clamp; a NaN distance counts as the start.
  s = s > last ? last : (s > 0.0 ? s : 0.0);
  // Number of cumulative distances that are <= s.
  std::size_t count =
      static_cast<std::size_t>(std::upper_bound(cum.begin(), cum.end(), s) - cum.begin());
  std::size_t seg = count > 0 ? count - 1 : 0;
  // At the very end every entry counts, so the index must step back to the last segment: with cum
  // 0, 100, 250 and s = 250, count is 3, seg goes from 2 to 1, and t is 1.
  if (seg > n - 2) seg = n - 2;
  double c0 = cum[seg];
  double c1 = cum[seg + 1];
  double t = 0.0;
  if (c1 != c0) {
    t = (s - c0) / (c1 - c0);
    t = t > 1.0 ? 1.0 : (t > 0.0 ? t : 0.0);
  }
  const LngLat& a = shape[seg];
  const LngLat& b = shape[seg + 1];
  return {
      {a.lng + t * (b.lng - a.lng), a.lat + t * (b.lat - a.lat)}, seg, initial_bearing_deg(a, b)};
}

void compute_cum(std::span<const LngLat> shape, std::vector<double>& cum) {
  cum.resize(shape.size());
  if (shape.empty()) return;
  cum[0] = 0.0;
  // haversine_m of each pair of neighbours, written out so that the cosine
  // of every point's latitude is taken once rather than twice.
  double cos_a = dmath::cos(shape[0].lat * kDegToRad);
  for (std::size_t i = 1; i < shape.size(); ++i) {
    const LngLat a = shape[i - 1];
    const LngLat b = shape[i];
    double pa = a.lat * kDegToRad;
    double pb = b.lat * kDegToRad;
    const double cos_b = dmath::cos(pb);
    double sdp = dmath::sin((pb - pa) / 2.0);
    double sdl = dmath::sin((b.lng - a.lng) * kDegToRad / 2.0);
    double h = sdp * sdp + cos_a * cos_b * sdl * sdl;
    // Keep this arithmetic in step with haversine_m, or leg distances and direct measurements of
    // the same points will differ.
    cum[i] = cum[i - 1] + kEarthDiameterM * dmath::asin(std::min(std::sqrt(h), 1.0));
    cos_a = cos_b;
  }
}

}  // namespace kelo
