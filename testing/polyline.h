// Encoding points as a polyline, the inverse of the engine's decode_polyline
// (geo/polyline.h): each coordinate rounded to 10^-precision degrees, stored
// as the difference to the previous point in zig-zag form, five bits per
// character, latitude first in the text.
#pragma once

#include <string>
#include <vector>

#include "geo/lnglat.h"

namespace kelo::test {

// The polyline of `points` (longitude first). Every point must lie on the
// globe, so that each coordinate fits in 64 bits at any precision up to 9.
std::string encode_polyline(const std::vector<LngLat>& points, int precision = 6);

}  // namespace kelo::test
