#include "geo/polyline.h"

#include <cmath>
#include <cstdint>

namespace kelo {

namespace {

// Zig-zag decoding: an arithmetic shift right by one, then XOR with the
// negated lowest bit.
std::uint64_t unzigzag(std::uint64_t bits) {
  std::uint64_t shifted = (bits >> 1) | (bits & (std::uint64_t{1} << 63));
  return shifted ^ (std::uint64_t{0} - (bits & 1u));
}

}  // namespace

std::vector<LngLat> decode_polyline(std::string_view text, int precision) {
  // Every value ends at a byte of 94 or less and a point takes two values, so
  // counting the terminators sizes the result exactly.
  // Counted in blocks of 255 bytes, each into a byte-wide count, so that the
  // compiler can count 16 or 32 bytes at a time in vector registers.
  std::size_t terminators = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t block = text.size() - at < 255 ? text.size() - at : 255;
    unsigned char count = 0;
    for (std::size_t k = 0; k < block; ++k)
      count = static_cast<unsigned char>(count + (static_cast<unsigned char>(text[at + k]) <= 94));
    terminators += count;
    at += block;
  }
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
    out = unzigzag(bits);
    return true;
  };

  // The same reading while a whole point of values up to 11 bytes (55 bits)
  // fits in what is left: no check of the end of the text or of the width
  // of the bits is needed for such a value. A longer one (which a real
  // coordinate never is: 32 bits take 7 bytes) is read carefully below.
  constexpr std::size_t kFastBytes = 11;
  auto fast_value = [&](std::size_t& at, std::uint64_t& out) {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < kFastBytes; ++k) {
      const unsigned byte = static_cast<unsigned char>(text[at + k]);
      bits |= static_cast<std::uint64_t>((byte + 1) & 31u) << (5 * k);
      if (byte <= 94) {
        at += k + 1;
        out = unzigzag(bits);
        return true;
      }
    }
    return false;
  };

  std::uint64_t lat = 0;
  std::uint64_t lng = 0;
  auto add_point = [&](std::uint64_t dlat, std::uint64_t dlng) {
    lat += dlat;  // running sums wrap around
    lng += dlng;
    points.push_back(LngLat{static_cast<double>(static_cast<std::int64_t>(lng)) / scale,
                            static_cast<double>(static_cast<std::int64_t>(lat)) / scale});
  };
  while (n - i >= 2 * kFastBytes) {
    std::size_t at = i;
    std::uint64_t dlat = 0;
    std::uint64_t dlng = 0;
    if (!fast_value(at, dlat) || !fast_value(at, dlng)) break;
    i = at;
    add_point(dlat, dlng);
  }
  while (i < n) {
    std::uint64_t dlat = 0;
    std::uint64_t dlng = 0;
    if (!read_value(dlat) || i >= n) break;
    if (!read_value(dlng)) break;
    add_point(dlat, dlng);
  }
  return points;
}

}  // namespace kelo
