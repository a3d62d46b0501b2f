/*
 * Converts metres on a local plane into degrees: a degree of latitude has one fixed length, and a
 * degree of longitude that length times the cosine of the starting latitude. The other helpers all
 * end in moved().
 */
#include "testing/places.h"

#include <cmath>

#include "geo/geodesy.h"

namespace kelo::test {

namespace {
constexpr double kMetresPerDegreeLat = kEarthDiameterM / 2.0 * kDegToRad;
}

LngLat moved(LngLat from, double north_m, double east_m) {
  double c = std::cos(from.lat * kDegToRad);
  // At the poles a degree of longitude has no length: step as if just beside them.
  if (!(std::fabs(c) > 1e-9)) c = 1e-9;
  return {from.lng + east_m / (kMetresPerDegreeLat * c), from.lat + north_m / kMetresPerDegreeLat};
}

LngLat moved_toward(LngLat from, double bearing_deg, double metres) {
  const double b = bearing_deg * kDegToRad;
  return moved(from, metres * std::cos(b), metres * std::sin(b));
}

LngLat offset(double north_m, double east_m) {
  return moved(kOrigin, north_m, east_m);
}

std::vector<LngLat> north_line(double from_m, double to_m, double step_m, double east_m) {
  std::vector<LngLat> points;
  // The step count is rounded, so the end may miss `to_m`: 0 to 250 by 100 gives 3 steps, ending
  // at 300.
  const int n = static_cast<int>(std::lround((to_m - from_m) / step_m));
  for (int i = 0; i <= n; ++i) points.push_back(moved(kOrigin, from_m + i * step_m, east_m));
  return points;
}

}  // namespace kelo::test
