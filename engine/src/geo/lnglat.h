// A position on the Earth.
#pragma once

namespace kelo {

// A position in degrees, longitude first.
struct LngLat {
  double lng = 0.0;
  double lat = 0.0;
  friend bool operator==(const LngLat&, const LngLat&) = default;
};

}  // namespace kelo
