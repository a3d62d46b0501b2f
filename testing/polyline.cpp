#include "testing/polyline.h"

#include <cmath>
#include <cstdint>

namespace kelo::test {

std::string encode_polyline(const std::vector<LngLat>& points, int precision) {
  std::string out;
  const double scale = std::pow(10.0, precision);
  std::int64_t last_lat = 0;
  std::int64_t last_lng = 0;
  auto put = [&out](std::int64_t delta) {
    // Zig-zag: the sign goes to the lowest bit, so small magnitudes of either
    // sign need few characters. Shifted as unsigned, so no value overflows.
    std::uint64_t u = delta < 0 ? ~(static_cast<std::uint64_t>(delta) << 1)
                                : static_cast<std::uint64_t>(delta) << 1;
    while (u >= 0x20) {
      out.push_back(static_cast<char>((0x20 | (u & 0x1f)) + 63));
      u >>= 5;
    }
    out.push_back(static_cast<char>(u + 63));
  };
  for (const LngLat& p : points) {
    const std::int64_t lat = std::llround(p.lat * scale);
    const std::int64_t lng = std::llround(p.lng * scale);
    put(lat - last_lat);
    put(lng - last_lng);
    last_lat = lat;
    last_lng = lng;
  }
  return out;
}

}  // namespace kelo::test
