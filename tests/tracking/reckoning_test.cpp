// Dead reckoning on its own: the speed kept through tunnels and decaying
// elsewhere, the sensors' distance and heading, and the bound on the work of
// one call however long the host waited.
#include "tracking/reckoning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "testing/places.h"

namespace kelo::test {
namespace {

// A straight road north from 0 to `length_m`, a shape point every 100 m.
Leg road(double length_m, std::vector<TunnelSpan> tunnels = {}) {
  Leg leg;
  leg.shape = north_line(0, length_m);
  compute_cum(leg.shape, leg.cum);
  leg.tunnels = std::move(tunnels);
  return leg;
}

// The estimate begun at `along_m` by a fix at time 0 at `speed`.
LostEstimate from(double along_m, double speed) {
  Fix f;
  f.speed = speed;
  f.time = 0;
  return start_estimate(along_m, f);
}

TEST(DeadReckoning, AHostThatWaitsLongIsCaughtUpOverSeveralCalls) {
  const std::int64_t hours = 3600LL * 1000 * 1000;
  const NavOptions options;
  const MotionState none;
  // 1 m/s through a 5 km tunnel: one call moves at most 3000 steps of 100 ms.
  Leg tunnel = road(5000, {{0, 50}});
  LostEstimate e = from(0, 1);
  EXPECT_DOUBLE_EQ(dead_reckon(e, tunnel, none, options, hours), 1.0);
  EXPECT_EQ(e.at_ms, 300000);
  EXPECT_NEAR(e.along_m, 300, 0.5);
  dead_reckon(e, tunnel, none, options, hours);
  EXPECT_EQ(e.at_ms, 600000);
  EXPECT_NEAR(e.along_m, 600, 0.5);
  // A time from the past neither rewinds nor repeats the estimate.
  dead_reckon(e, tunnel, none, options, 5000);
  EXPECT_EQ(e.at_ms, 600000);
  EXPECT_NEAR(e.along_m, 600, 0.5);

  // Once the speed has decayed to nothing there is nothing left to catch up.
  LostEstimate d = from(0, 20);
  EXPECT_DOUBLE_EQ(dead_reckon(d, road(3000), none, options, hours), 0.0);
  EXPECT_EQ(d.at_ms, hours);
  EXPECT_NEAR(d.along_m, 300, 0.5);

  // Sensor distance: at most 10000 steps of 5 m per call, the rest next time.
  NavOptions far;
  far.lost_max_m = 100000;
  MotionState m;
  m.last_time = 3000;
  m.mount = 0.0;
  m.speed = 20.0;
  m.travelled = 70000;
  Leg long_road = road(60000);
  LostEstimate s = from(100, 20);
  dead_reckon(s, long_road, m, far, 3000);
  EXPECT_NEAR(s.along_m, 50100, 0.5);
  dead_reckon(s, long_road, m, far, 3500);
  EXPECT_NEAR(s.along_m, 60000, 0.5);  // the leg's end
}

TEST(DeadReckoning, MotionSensorsMoveOrHoldTheEstimate) {
  struct Case {
    const char* name;
    std::optional<double> heading;  // with a learned gain
    std::optional<double> speed;    // with a learned mounting: distance from the sensors
    double travelled;
    double expect_m;
  };
  const double inf = INFINITY;
  const Case cases[] = {
      {"sensor distance", std::nullopt, 12.0, 123.0, 223.0},
      {"sensor distance, heading along the road", 30.0, 12.0, 123.0, 223.0},
      {"sensor distance, turned off the road", 90.0, 12.0, 123.0, 100.0},
      {"far more than lost_max_m", std::nullopt, 12.0, 1e12, 2100.0},
      {"infinite distance", std::nullopt, 12.0, inf, 2100.0},
      {"no distance", std::nullopt, 12.0, NAN, 100.0},
      {"time steps, heading along the road", 40.0, std::nullopt, 0.0, 100 + 20 * (3 - 9 / 60.0)},
      {"time steps, turned off the road", 300.0, std::nullopt, 0.0, 100.0},
  };
  const NavOptions options;
  const Leg leg = road(3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MotionState m;
    m.last_time = 3000;
    m.gain = c.heading ? std::optional<double>(1.0) : std::nullopt;
    m.heading = c.heading;
    m.mount = c.speed ? std::optional<double>(0.0) : std::nullopt;
    m.speed = c.speed;
    m.travelled = c.travelled;
    LostEstimate e = from(100, 20);
    dead_reckon(e, leg, m, options, 3000);
    EXPECT_NEAR(e.along_m, c.expect_m, 0.01);
    // Applied once: the next call has no new sensor distance.
    dead_reckon(e, leg, m, options, 3500);
    if (c.speed) {
      EXPECT_NEAR(e.along_m, c.expect_m, 0.01);
    }
  }
}

}  // namespace
}  // namespace kelo::test
