// Rounding a double to a whole number for the places where a JSON integer is
// written (headings in requests, seconds and metres in reports).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kelo {

// Rounds to the nearest integer, halves away from zero, saturating at the
// 64-bit limits; NaN gives 0.
inline std::int64_t round_to_int(double x) {
  if (std::isnan(x)) return 0;
  // 0.49999999999999994 is the largest double below one half: adding it rounds
  // halves away from zero without pushing 0.49999999999999994 itself up to 1.
  double r = x > 0 ? x + 0.49999999999999994 : (x < 0 ? x - 0.49999999999999994 : x);
  r = std::trunc(r);
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace kelo
