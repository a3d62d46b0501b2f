#include "geo/polyline.h"

#include <cmath>
#include <cstdint>

namespace kelo {

std::vector<LngLat> decode_polyline(std::string_view text, int precision) {
  // Every value ends at a byte of 94 or less and a point takes two values, so
  // counting the terminators sizes the result exactly.
  std::size_t terminators = 0;
  for (char c : text) terminators += static_cast<unsigned char>(c) <= 94 ? 1 : 0;
  std::vector<LngLat> points;
  points.reserve(terminators / 2);

  const double scale = std::pow(10.0, static_cast<double>(precision));
  const std::size_t n = text.size();
  std::size_t i = 0;

  // Reads one value starting at i; false when the text ends before it does.
  // Chunks past the 64th bit contribute nothing; the arithmetic is unsigned
  // so that any text decodes without overflow.
  auto read_value = [&](std::uint64_t& out) {
    std::uint64_t bits = 0;
    unsigned shift = 0;
    for (;;) {
      if (i >= n) return false;
      unsigned byte = static_cast<unsigned char>(text[i++]);
      if (shift < 64) {
        bits |= static_cast<std::uint64_t>((byte + 1) & 31u) << shift;
        shift += 5;
      }
      if (byte <= 94) break;
    }
    // Zig-zag decoding: an arithmetic shift right by one, then XOR with the
    // negated lowest bit.
    std::uint64_t shifted = (bits >> 1) | (bits & (std::uint64_t{1} << 63));
    out = shifted ^ (std::uint64_t{0} - (bits & 1u));
    return true;
  };

  std::uint64_t lat = 0;
  std::uint64_t lng = 0;
  while (i < n) {
    std::uint64_t dlat = 0;
    std::uint64_t dlng = 0;
    if (!read_value(dlat) || i >= n) break;
    if (!read_value(dlng)) break;
    lat += dlat;  // running sums wrap around
    lng += dlng;
    points.push_back(LngLat{static_cast<double>(static_cast<std::int64_t>(lng)) / scale,
                            static_cast<double>(static_cast<std::int64_t>(lat)) / scale});
  }
  return points;
}

}  // namespace kelo
