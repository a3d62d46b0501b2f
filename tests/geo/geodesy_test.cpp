#include "geo/geodesy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "geo/angles.h"
#include "route/route.h"

namespace kelo {
namespace {

TEST(Haversine, UsesTheSphereOfTheEngine) {
  EXPECT_EQ(haversine_m({13.4, 52.5}, {13.4, 52.5}), 0.0);
  EXPECT_DOUBLE_EQ(haversine_m({0, 0}, {0, 1}), 12742017.6 * std::asin(std::sin(0.5 * kDegToRad)));
  EXPECT_NEAR(haversine_m({0, 0}, {0, 1}), 111195.08, 0.01);
}

// The remainder of a turn must be the library's to the last bit (signed
// zeros included): bearings and course differences computed with it are
// written out and compared.
TEST(Angles, RemainderOfATurnIsTheLibrarys) {
  const double inf = std::numeric_limits<double>::infinity();
  const double edges[] = {0.0,
                          -0.0,
                          1e-300,
                          359.99999999999994,
                          360.0,
                          360.00000000000006,
                          540.5,
                          719.999,
                          720.0,
                          720.0000000000001,
                          1e6,
                          1e300,
                          inf,
                          std::nextafter(360.0, 0.0),
                          std::nextafter(720.0, 0.0),
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::denorm_min()};
  std::vector<double> xs;
  for (double e : edges) xs.insert(xs.end(), {e, -e});
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> turns(-1100.0, 1100.0);
  for (int i = 0; i < 100000; ++i) xs.push_back(turns(rng));
  for (double x : xs) {
    const double want = std::fmod(x, 360.0);
    const double got = fmod360(x);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << x;
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << x;
    }
  }
}

// Snapping skips a candidate whose bound reaches the best distance so far, so
// the bound must never exceed the distance haversine_m computes: over nearby
// and far pairs, near the poles and the antimeridian, and the degenerate
// inputs (beyond the poles, NaN) that must not let anything be skipped.
TEST(HaversineLowerBound, NeverAboveTheComputedDistance) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> lat(-90.0, 90.0), lng(-180.0, 180.0);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double scales[] = {1e-7, 1e-5, 1e-3, 0.1, 10.0, 200.0};
  double tightest = 0.0;
  for (int i = 0; i < 300000; ++i) {
    const LngLat p{lng(rng), lat(rng)};
    const double s = scales[i % 6];
    LngLat q{p.lng + s * unit(rng), std::clamp(p.lat + s * unit(rng), -90.0, 90.0)};
    if (i % 7 == 0) q.lat = p.lat;  // due east or west
    const double d = haversine_m(p, q);
    const double bound = haversine_lower_bound_sq(p, q, std::cos(p.lat * kDegToRad));
    ASSERT_LE(bound, d * d) << p.lng << "," << p.lat << " " << q.lng << "," << q.lat;
    if (d > 0.0) tightest = std::max(tightest, bound / (d * d));
  }
  EXPECT_GT(tightest, 0.99);  // tight enough to rule segments out
  EXPECT_EQ(haversine_lower_bound_sq({0, 95}, {0, 0}, std::cos(95 * kDegToRad)), 0.0);
  EXPECT_EQ(haversine_lower_bound_sq({0, 0}, {NAN, 0}, 1.0), 0.0);
  EXPECT_EQ(haversine_lower_bound_sq({0, 0}, {0, NAN}, 1.0), 0.0);
}

TEST(InitialBearing, CoversTheCompassWithoutNegativeValues) {
  EXPECT_DOUBLE_EQ(initial_bearing_deg({0, 0}, {0, 1}), 0.0);
  EXPECT_DOUBLE_EQ(initial_bearing_deg({0, 0}, {1, 0}), 90.0);
  EXPECT_DOUBLE_EQ(initial_bearing_deg({0, 1}, {0, 0}), 180.0);
  EXPECT_DOUBLE_EQ(initial_bearing_deg({0, 0}, {-1, 0}), 270.0);
}

TEST(Projection, ClampsToTheSegment) {
  Projection zero = project_on_segment({1, 1}, {0, 0}, {0, 0});
  EXPECT_EQ(zero.t, 0.0);
  EXPECT_EQ(zero.point, (LngLat{0, 0}));
  Projection beyond = project_on_segment({0, 5}, {0, 0}, {0, 1});
  EXPECT_EQ(beyond.t, 1.0);
  EXPECT_EQ(beyond.point, (LngLat{0, 1}));
  Projection mid = project_on_segment({0.001, 0.5}, {0, 0}, {0, 1});
  EXPECT_DOUBLE_EQ(mid.t, 0.5);
}

TEST(NearestOnShape, StartsAtTheGivenSegmentAndPrefersTheEarlierOnTies) {
  std::vector<LngLat> shape = {{0, 0}, {0, 0.001}, {0, 0.002}, {0, 0.001}};
  EXPECT_FALSE(nearest_on_shape(shape, 3, {0.0001, 0.001}));
  EXPECT_FALSE(nearest_on_shape(std::vector<LngLat>{{0, 0}}, 0, {0, 0}));
  auto last = nearest_on_shape(shape, 2, {0.001, 0.0015});
  ASSERT_TRUE(last);
  EXPECT_NEAR(last->bearing_deg, 270.0, 1e-6);  // the route lies due west of the point
  EXPECT_NEAR(last->distance_m, haversine_m({0.001, 0.0015}, {0, 0.0015}), 1e-6);
}

TEST(PointAtAlong, ClampsAndFindsTheLastSegmentAtRepeatedPoints) {
  Leg leg;
  leg.shape = {{0, 0}, {0, 0.001}, {0, 0.001}, {0, 0.002}};
  compute_cum(leg.shape, leg.cum);
  AlongPoint before = point_at_along(leg, -5);
  EXPECT_EQ(before.point, (LngLat{0, 0}));
  EXPECT_EQ(before.seg, 0u);
  AlongPoint after = point_at_along(leg, 1e9);
  EXPECT_EQ(after.point, (LngLat{0, 0.002}));
  EXPECT_EQ(after.seg, 2u);
  AlongPoint at_repeat = point_at_along(leg, leg.cum[1]);
  EXPECT_EQ(at_repeat.seg, 2u);
  EXPECT_EQ(at_repeat.point, (LngLat{0, 0.001}));
  Leg empty;
  EXPECT_EQ(point_at_along(empty, 3).point, (LngLat{0, 0}));
  Leg one;
  one.shape = {{5, 6}};
  compute_cum(one.shape, one.cum);
  EXPECT_EQ(point_at_along(one, 3).point, (LngLat{5, 6}));
}

}  // namespace
}  // namespace kelo
