// Millisecond arithmetic on the host's clock. Times may be anything the host
// sends, the 64-bit limits included, so sums and differences saturate instead
// of overflowing.
#pragma once

#include <cstdint>
#include <limits>

namespace kelo {

inline std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  return r;
}

// later - earlier, saturated.
inline std::int64_t sat_sub(std::int64_t later, std::int64_t earlier) {
  std::int64_t r;
  if (__builtin_sub_overflow(later, earlier, &r))
    return earlier < 0 ? std::numeric_limits<std::int64_t>::max()
                       : std::numeric_limits<std::int64_t>::min();
  return r;
}

// At least `ms` milliseconds lie between earlier and later.
inline bool at_least(std::int64_t later, std::int64_t earlier, std::uint64_t ms) {
  std::int64_t d = sat_sub(later, earlier);
  return d >= 0 && static_cast<std::uint64_t>(d) >= ms;
}

}  // namespace kelo
