// Points laid out in metres for synthetic answers and drives: north and east
// of a place on a plane tangent there, exact enough for the few tens of
// kilometres a synthetic drive covers.
#pragma once

#include <vector>

#include "geo/lnglat.h"

namespace kelo::test {

// Where synthetic routes begin.
inline constexpr LngLat kOrigin{13.4, 52.5};

// The point `north_m` metres north and `east_m` metres east of `from`.
LngLat moved(LngLat from, double north_m, double east_m);

// The point `metres` from `from` in the direction `bearing_deg`.
LngLat moved_toward(LngLat from, double bearing_deg, double metres);

// The point `north_m` metres north and `east_m` metres east of kOrigin.
LngLat offset(double north_m, double east_m = 0.0);

// A line going north from `from_m` to `to_m` metres north of kOrigin, a point
// every `step_m`, `east_m` metres to the east.
std::vector<LngLat> north_line(double from_m, double to_m, double step_m = 100.0,
                               double east_m = 0.0);

}  // namespace kelo::test
