#include "core/dmath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kelo {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

std::uint64_t bits_of(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

double from_bits(std::uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// The doubles in increasing order as integers (both zeros at 0).
std::int64_t ordinal(double x) {
  const std::uint64_t u = bits_of(x);
  const auto magnitude = static_cast<std::int64_t>(u & (~0ULL >> 1));
  return (u >> 63) != 0 ? -magnitude : magnitude;
}

// How many representable doubles lie between a and b; NaN agrees only with
// NaN.
std::uint64_t ulps_apart(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : ~0ULL;
  const std::int64_t d = ordinal(a) - ordinal(b);
  return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

// Random 64-bit numbers (xorshift), the same sequence on every run.
struct Bits {
  std::uint64_t s = 0x9e3779b97f4a7c15ULL;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Uniform in [lo, hi).
  double in(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1p-53;
  }
  // Any double, NaN and infinity included, every exponent equally likely.
  double any() { return from_bits(next()); }
  // Within a few units in the last place of x.
  double near(double x) {
    double y = x;
    for (int k = static_cast<int>(next() % 9); k > 4; --k) y = std::nextafter(y, kInf);
    for (int k = static_cast<int>(next() % 9); k > 4; --k) y = std::nextafter(y, -kInf);
    return y;
  }
};

// The pinned results: what every platform computes (WebAssembly, x86-64,
// arm64), since the functions use plain double arithmetic only.
TEST(Dmath, GivesTheSameBitsEverywhere) {
  struct Case {
    double got;
    std::uint64_t bits;
  };
  const Case cases[] = {
      {dmath::sin(0.5), 0x3fdeaee8744b05f0},         {dmath::sin(2.0), 0x3fed18f6ead1b446},
      {dmath::cos(0.916), 0x3fe37ce8c2f1b14a},       {dmath::cos(-3.0), 0xbfefae04be85e5d2},
      {dmath::asin(0.3), 0x3fd380159e14f6ff},        {dmath::asin(0.99), 0x3ff6de3c6f33d51d},
      {dmath::atan2(1.0, -2.0), 0x40056c6e7397f5ae}, {dmath::atan2(-0.7, 0.2), 0xbff4ae10fc6589a4},
      {dmath::hypot(0.3, 0.4), 0x3fe0000000000000},  {dmath::hypot(1e-3, 7.5), 0x401e000004795319},
  };
  for (const Case& c : cases) EXPECT_EQ(bits_of(c.got), c.bits) << c.got;
}

// Millions of arguments of every kind: the ranges the engine measures with
// (angles of a few turns, ratios up to 1, close points whose bearing cancels
// digits), the neighbourhoods where the algorithms change method or lose
// digits (multiples of pi/2, |x| near 1/2 and 1), and random bit patterns of
// every exponent (tiny, subnormal, huge, infinite, NaN). Each result is
// within one unit in the last place of the C library's, and NaN exactly where
// it gives NaN.
TEST(Dmath, AgreesWithTheCLibraryWithinOneUlp) {
  constexpr int kPerKind = 1 << 20;
  Bits r;
  std::uint64_t worst = 0;
  auto expect = [&](double got, double want, const char* what, double x, double y = 0) {
    const std::uint64_t d = ulps_apart(got, want);
    if (d > worst) worst = d;
    if (d > 1)
      ADD_FAILURE() << what << "(" << x << ", " << y << ") = " << got << ", C library: " << want;
    return d <= 1;
  };
  auto sin_cos = [&](double x) {
    return expect(dmath::sin(x), std::sin(x), "sin", x) &&
           expect(dmath::cos(x), std::cos(x), "cos", x);
  };
  for (int i = 0; i < kPerKind; ++i) {
    if (!sin_cos(r.in(-4 * kPi, 4 * kPi))) break;
    if (!sin_cos(r.any())) break;
    // Multiples of pi/2 up to the largest where the fast reduction is used
    // and beyond it.
    const double k = std::floor(r.in(0, i % 2 ? 2e6 : 1e300));
    if (!sin_cos(r.near(k * (kPi / 2)))) break;
  }
  for (int i = 0; i < kPerKind; ++i) {
    const double edges[] = {-1.0, -0.975, -0.5, 0.5, 0.975, 1.0};
    const double x[] = {r.in(-1, 1),
                        from_bits(r.next() >> 1 & 0x3fffffffffffffffULL) * (i % 2 ? 1 : -1),
                        r.near(edges[i % 6])};
    bool ok = true;
    for (double v : x) ok = ok && expect(dmath::asin(v), std::asin(v), "asin", v);
    if (!ok) break;
  }
  for (int i = 0; i < kPerKind; ++i) {
    // Degrees on the ground: two points a few metres apart.
    const double lat = r.in(-1.5, 1.5);
    const double y = r.in(-1e-6, 1e-6) * std::cos(lat);
    const double x =
        std::cos(lat) * std::sin(lat + r.in(-1e-6, 1e-6)) - std::sin(lat) * std::cos(lat);
    const double pairs[][2] = {{y, x}, {r.any(), r.any()}, {r.in(-1e3, 1e3), r.in(-1e3, 1e3)}};
    bool ok = true;
    for (const auto& p : pairs) {
      ok = ok && expect(dmath::atan2(p[0], p[1]), std::atan2(p[0], p[1]), "atan2", p[0], p[1]);
      ok = ok && expect(dmath::hypot(p[0], p[1]), std::hypot(p[0], p[1]), "hypot", p[0], p[1]);
    }
    if (!ok) break;
  }
  EXPECT_LE(worst, 1u);
}

// Against a wider type, where there is one: sin, cos, asin and hypot give
// one of the two doubles around the true value, not only one near the C
// library's (which is itself off by up to a unit). atan2 adds pi or pi/2 to
// an arc tangent that is already rounded, which can add half a unit: within
// one and a half.
TEST(Dmath, IsAccurateAgainstAWiderType) {
  if (LDBL_MANT_DIG < 64) GTEST_SKIP() << "long double is no wider than double here";
  Bits r;
  auto expect = [&](double got, long double exact, double units, const char* what, double x) {
    const long double unit = static_cast<long double>(std::nextafter(got, kInf)) - got;
    const bool ok = std::fabs(static_cast<long double>(got) - exact) < units * unit;
    if (!ok) {
      ADD_FAILURE() << what << "(" << x << ") = " << got << ", exactly "
                    << static_cast<double>(exact);
    }
    return ok;
  };
  for (int i = 0; i < (1 << 20); ++i) {
    const double a = r.in(-4 * kPi, 4 * kPi);
    const double s = r.in(-1, 1);
    const double y = r.in(-1e3, 1e3), x = r.in(-1e3, 1e3);
    const long double ly = y, lx = x;
    if (!expect(dmath::sin(a), std::sin(static_cast<long double>(a)), 1, "sin", a) ||
        !expect(dmath::cos(a), std::cos(static_cast<long double>(a)), 1, "cos", a) ||
        !expect(dmath::asin(s), std::asin(static_cast<long double>(s)), 1, "asin", s) ||
        !expect(dmath::atan2(y, x), std::atan2(ly, lx), x > 0 ? 1 : 1.5, "atan2", y) ||
        !expect(dmath::hypot(y, x), std::sqrt(ly * ly + lx * lx), 1, "hypot", y))
      break;
  }
}

// Zeros, infinities, NaN and the extremes, alone and in every pair: the
// results the C library gives (exact ones to the bit, the sign of a zero
// included), as IEEE 754 defines them.
TEST(Dmath, SpecialValuesMatchTheCLibrary) {
  const double values[] = {0.0,     -0.0,     kInf,    -kInf,    kNaN,         -kNaN,
                           DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX, DBL_TRUE_MIN, -DBL_TRUE_MIN,
                           1.0,     -1.0,     0.5,     kPi / 2,  1e22};
  for (double x : values) {
    EXPECT_LE(ulps_apart(dmath::sin(x), std::sin(x)), 1u) << "sin " << x;
    EXPECT_LE(ulps_apart(dmath::cos(x), std::cos(x)), 1u) << "cos " << x;
    EXPECT_LE(ulps_apart(dmath::asin(x), std::asin(x)), 1u) << "asin " << x;
    for (double y : values) {
      EXPECT_LE(ulps_apart(dmath::atan2(y, x), std::atan2(y, x)), 1u) << "atan2 " << y << " " << x;
      EXPECT_LE(ulps_apart(dmath::hypot(y, x), std::hypot(y, x)), 1u) << "hypot " << y << " " << x;
      if (std::atan2(y, x) == 0) {
        EXPECT_EQ(bits_of(dmath::atan2(y, x)), bits_of(std::atan2(y, x))) << y << " " << x;
      }
      if (std::hypot(y, x) == 0) {
        EXPECT_EQ(bits_of(dmath::hypot(y, x)), bits_of(std::hypot(y, x))) << y << " " << x;
      }
    }
    if (x == 0) {
      EXPECT_EQ(bits_of(dmath::sin(x)), bits_of(x));
      EXPECT_EQ(bits_of(dmath::asin(x)), bits_of(x));
    }
  }
  EXPECT_EQ(dmath::asin(1.0), kPi / 2);
  EXPECT_EQ(dmath::atan2(0.0, -1.0), kPi);
  EXPECT_EQ(dmath::atan2(-0.0, -1.0), -kPi);
  EXPECT_EQ(dmath::hypot(kInf, kNaN), kInf);
  EXPECT_EQ(dmath::hypot(kNaN, -kInf), kInf);
  // The double closest to a multiple of pi/2, only 2^-61 away from it: its
  // cosine correctly rounded (glibc's own is 8 units off here).
  const double hard = std::ldexp(6381956970095103.0, 797);
  EXPECT_EQ(dmath::cos(hard), -0x1.14ae72e6ba22fp-61);
  EXPECT_EQ(dmath::sin(hard), 1.0);
}

}  // namespace
}  // namespace kelo
