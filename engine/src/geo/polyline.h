// Encoded polylines: a line of points as text, each coordinate an integer
// number of 10^-precision degrees, stored as the difference to the previous
// point in zig-zag form, five bits per character. Latitude comes first in the
// text; the points here are longitude first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "geo/lnglat.h"

namespace kelo {

// Decodes a polyline into points. `precision` is the number of decimal digits
// (6 for routing answers). Any text decodes: a value cut short ends the line.
std::vector<LngLat> decode_polyline(std::string_view text, int precision);

}  // namespace kelo
