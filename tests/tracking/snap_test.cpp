#include "tracking/snap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

#include "geo/geodesy.h"
#include "route/route.h"

namespace kelo {
namespace {

constexpr double kMetresPerDegree = kEarthDiameterM / 2.0 * kDegToRad;

// A point `north_m` metres north of the equator and `east_m` metres east of
// the prime meridian (both small, so the frame is nearly flat).
LngLat at(double north_m, double east_m = 0.0) {
  double lat = north_m / kMetresPerDegree;
  return {east_m / (kMetresPerDegree * std::cos(lat * kDegToRad)), lat};
}

Leg leg_of(std::vector<LngLat> shape) {
  Leg leg;
  leg.shape = std::move(shape);
  compute_cum(leg.shape, leg.cum);
  return leg;
}

// A straight road due north with points at the given distances.
Leg north_leg(std::initializer_list<double> marks_m) {
  std::vector<LngLat> shape;
  for (double m : marks_m) shape.push_back(at(m));
  return leg_of(std::move(shape));
}

Fix fix_at(LngLat p, std::optional<double> course = std::nullopt,
           std::optional<double> speed = std::nullopt) {
  Fix f;
  f.lng = p.lng;
  f.lat = p.lat;
  f.course = course;
  f.speed = speed;
  return f;
}

TEST(SnapToLeg, MatchesTheNearestPointAndMovesTheWindow) {
  Leg leg = north_leg({0, 100, 200, 300, 400});
  SnapWindow w;
  w.slack_m = 50;
  auto s = snap_to_leg(w, leg, fix_at(at(250, 8)));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->seg, 2u);
  EXPECT_NEAR(s->along_m, 250.0, 1e-6);
  EXPECT_NEAR(s->point.lat, at(250).lat, 1e-12);
  EXPECT_NEAR(s->point.lng, 0.0, 1e-12);
  EXPECT_NEAR(s->bearing, 0.0, 1e-9);
  EXPECT_NEAR(s->off_m, 8.0, 1e-3);
  EXPECT_FALSE(s->against);
  EXPECT_EQ(w.along_m, s->along_m);
  EXPECT_EQ(w.seg, 2u);
  EXPECT_EQ(w.slack_m, 0.0);
}

TEST(SnapToLeg, NeverMatchesAShapeOfFewerThanTwoPoints) {
  for (Leg leg : {Leg{}, north_leg({0})}) {
    SnapWindow w;
    w.slack_m = 7;
    SnapWindow before = w;
    EXPECT_FALSE(snap_to_leg(w, leg, fix_at(at(0))));
    EXPECT_EQ(w, before);
  }
}

TEST(SnapToLeg, FixesThatAreNotNumbersDoNotMatch) {
  Leg leg = north_leg({0, 100, 200});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (LngLat p : {LngLat{nan, 0.0}, LngLat{0.0, nan}, LngLat{inf, inf}}) {
    SnapWindow w;
    EXPECT_FALSE(snap_to_leg(w, leg, fix_at(p, 0.0, 10.0)));
    EXPECT_EQ(w, SnapWindow{});
  }
}

TEST(SnapToLeg, LooksAheadFiveHundredMetresFromTheWindow) {
  // The fix lies on the third segment; the window starts at the leg start.
  struct Case {
    double third_start_m;
    std::uint64_t seg;
  };
  for (Case c : {Case{500.1, 1}, Case{499.9, 2}}) {
    Leg leg = north_leg({0, 250, c.third_start_m, 900});
    SnapWindow w;
    auto s = snap_to_leg(w, leg, fix_at(at(700, 3)));
    ASSERT_TRUE(s);
    // Beyond the look-ahead the fix can only reach the end of the segment
    // before, far from where it is.
    EXPECT_EQ(s->seg, c.seg) << c.third_start_m;
  }
  // Slack after an estimated stretch widens the look-ahead.
  Leg leg = north_leg({0, 250, 500.1, 900});
  SnapWindow w;
  w.slack_m = 1;
  EXPECT_EQ(snap_to_leg(w, leg, fix_at(at(700, 3)))->seg, 2u);
}

TEST(SnapToLeg, LooksBackThirtyMetresAndKeepsTheFarthestProgress) {
  Leg leg = north_leg({0, 100, 200, 300, 400, 500});
  // 20 m behind: matched where it is, the window keeps the larger along_m.
  SnapWindow w = window_at(leg, 300);
  auto near = snap_to_leg(w, leg, fix_at(at(280, 2)));
  ASSERT_TRUE(near);
  EXPECT_NEAR(near->along_m, 280.0, 1e-6);
  EXPECT_EQ(near->seg, 2u);
  EXPECT_EQ(w.along_m, 300.0);
  EXPECT_EQ(w.seg, 2u);
  // 40 m behind: its own place is out of reach; the nearest allowed point
  // is the start of the segment at the window.
  w = window_at(leg, 300);
  auto far = snap_to_leg(w, leg, fix_at(at(260)));
  ASSERT_TRUE(far);
  EXPECT_EQ(far->seg, 3u);
  EXPECT_NEAR(far->along_m, 300.0, 1e-6);
  EXPECT_NEAR(far->off_m, 40.0, 0.01);
  // At the very end nothing behind the look-back remains.
  w = window_at(leg, 600);
  EXPECT_FALSE(snap_to_leg(w, leg, fix_at(at(520, 2))));
}

TEST(SnapToLeg, APlacePassedTwiceMatchesThePassageOfTheWindow) {
  // Out about 434 m and back the same way. Latitudes are powers of two so
  // that both passages are exactly as near to the fix.
  const double top = 0.00390625;
  Leg leg = leg_of({{0, 0}, {0, top}, {0, 0}});
  const Fix fix = fix_at({0, top / 4});
  SnapWindow w;
  auto first = snap_to_leg(w, leg, fix);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->off_m, 0.0);
  EXPECT_EQ(first->seg, 0u);
  EXPECT_DOUBLE_EQ(first->along_m, leg.cum[1] / 4);
  // Once the window has moved onto the way back, the same place is the
  // second passage.
  w = window_at(leg, leg.cum[1] + 10);
  auto second = snap_to_leg(w, leg, fix);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->off_m, 0.0);
  EXPECT_EQ(second->seg, 1u);
  EXPECT_DOUBLE_EQ(second->along_m, leg.cum[1] * 1.75);
}

TEST(SnapToLeg, TheCourseChoosesBetweenNearbyPassages) {
  // North 300 m, 10 m east, then south again: a fix on the way up is 10 m
  // from the way down.
  Leg leg = leg_of({at(0), at(300), at(300, 10), at(0, 10)});
  struct Case {
    std::optional<double> course;
    std::optional<double> speed;
    std::uint64_t seg;
    bool against;
  };
  const Case cases[] = {
      {std::nullopt, 10.0, 0, false},
      {0.0, 10.0, 0, false},
      {180.0, 10.0, 2, false},  // 1000 m penalty up, 10 m off down
      {180.0, 1.9, 0, false},   // too slow: the course is ignored
      {180.0, 2.0, 2, false},
      {180.0, std::nullopt, 0, false},  // no speed counts as standing
      {100.0, 10.0, 0, false},          // 25 m up against 10 m + 20 m down
      {101.0, 10.0, 2, false},          // 1000 m up against 10 m + 19.75 m down
      {-260.0, 10.0, 0, false},         // the same course as 100
  };
  for (const Case& c : cases) {
    SnapWindow w;
    auto s = snap_to_leg(w, leg, fix_at(at(100), c.course, c.speed));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->seg, c.seg) << c.course.value_or(-1) << " at " << c.speed.value_or(-1);
    EXPECT_EQ(s->against, c.against);
  }

  // North 300 m, then north-east. Just before the corner the fix is 3 m from
  // the first segment and about 10.4 m from the second: every degree of
  // difference costs a quarter metre.
  const double ne = 300 * std::sqrt(0.5);
  Leg bend = leg_of({at(0), at(300), at(300 + ne, ne)});
  struct Bend {
    double course;
    std::uint64_t seg;
  };
  for (Bend c : {Bend{0, 0}, Bend{20, 0}, Bend{45, 1}}) {
    SnapWindow w;
    auto s = snap_to_leg(w, bend, fix_at(at(290, -3), c.course, 10.0));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->seg, c.seg) << c.course;
  }
}

TEST(SnapToLeg, AgainstMeansMoreThan120DegreesFromTheRoad) {
  Leg north = north_leg({0, 200});
  // A road with bearing 10 degrees, to see that 350 is 20 degrees away.
  Leg ten = leg_of({at(0), at(200 * std::cos(10 * kDegToRad), 200 * std::sin(10 * kDegToRad))});
  ASSERT_NEAR(initial_bearing_deg(ten.shape[0], ten.shape[1]), 10, 1e-3);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const Leg* leg;
    std::optional<double> course;
    double speed;
    bool against;
  };
  const Case cases[] = {
      {&north, 110.0, 10, false},  {&north, 121.0, 10, true},  {&north, 239.0, 10, true},
      {&north, 180.0, 1.9, false}, {&north, 180.0, 2.0, true}, {&north, std::nullopt, 10, false},
      {&north, inf, 10, false},    {&ten, 350.0, 10, false},   {&ten, 131.0, 10, true},
      {&ten, -229.5, 10, true},
  };
  for (const Case& c : cases) {
    SnapWindow w;
    auto s = snap_to_leg(w, *c.leg, fix_at(at(50), c.course, c.speed));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->against, c.against) << c.course.value_or(-1) << " at " << c.speed;
    EXPECT_EQ(s->off_m, haversine_m(at(50), s->point));
  }
}

TEST(SnapToLeg, ZeroLengthSegmentsAndRepeatedPointsAreHarmless) {
  Leg leg = north_leg({0, 100, 100, 100, 200});
  SnapWindow w;
  auto s = snap_to_leg(w, leg, fix_at(at(150, 1)));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->seg, 3u);
  EXPECT_NEAR(s->along_m, 150.0, 1e-6);
  w = SnapWindow{};
  auto at_corner = snap_to_leg(w, leg, fix_at(at(100, 5)));
  ASSERT_TRUE(at_corner);
  EXPECT_EQ(at_corner->seg, 0u);  // the first of the equal candidates
}

TEST(WindowAt, StartsFromTheSegmentHoldingThePosition) {
  Leg leg = north_leg({0, 100, 100, 300, 400});
  struct Case {
    double along;
    std::uint64_t seg;
  };
  for (Case c : {Case{0, 0}, Case{50, 0}, Case{leg.cum[1], 2}, Case{leg.cum[3], 3}, Case{350, 3},
                 Case{1e9, 3}, Case{-10, 0}}) {
    SnapWindow w = window_at(leg, c.along);
    EXPECT_EQ(w.seg, c.seg) << c.along;
    EXPECT_EQ(w.along_m, c.along);
    EXPECT_EQ(w.ahead_m, 500.0);
    EXPECT_EQ(w.back_m, 30.0);
    EXPECT_EQ(w.course_min_speed, 2.0);
    EXPECT_EQ(w.slack_m, 0.0);
  }
  EXPECT_EQ(window_at(north_leg({0}), 50).seg, 0u);
  EXPECT_EQ(window_at(Leg{}, 50).seg, 0u);
  // A position that is not a number starts at the leg start, where fixes
  // can still be matched.
  SnapWindow nan = window_at(leg, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(nan.along_m, 0.0);
  EXPECT_TRUE(snap_to_leg(nan, leg, fix_at(at(20))));
}

TEST(AdjustWindowAfterEstimate, CoversBothTheMatchedAndTheEstimatedPosition) {
  Leg leg = north_leg({0, 200, 400, 600, 800, 1000, 1200, 1400});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double matched, estimated;
    double along, slack;
    std::uint64_t seg;
  };
  const Case cases[] = {
      {300, 700, 300, 400, 1},  // the estimate ran ahead
      {700, 300, 300, 400, 1},  // the estimate fell behind
      {300, nan, 300, 0, 1},    // no estimate: nothing widens
      {100, -50, 0, 150, 0},    // never before the leg start
      {1300, 5000, 1300, 3700, 6},
  };
  for (const Case& c : cases) {
    SnapWindow w = window_at(leg, c.matched);
    w.seg = 5;
    adjust_window_after_estimate(w, leg, c.estimated);
    EXPECT_EQ(w.along_m, c.along) << c.matched << " " << c.estimated;
    EXPECT_EQ(w.slack_m, c.slack);
    EXPECT_EQ(w.seg, c.seg);
  }
  SnapWindow empty;
  adjust_window_after_estimate(empty, Leg{}, 40);
  EXPECT_EQ(empty.seg, 0u);
  EXPECT_EQ(empty.slack_m, 40.0);
}

TEST(AdjustWindowAfterEstimate, LetsTheNextFixMatchWhereTheVehicleGotTo) {
  // Last matched at 100 m; the estimate says 900 m; the vehicle is at 1100 m,
  // beyond the usual reach from either position alone.
  Leg leg = north_leg({0, 200, 400, 600, 800, 1000, 1200, 1400});
  SnapWindow w = window_at(leg, 100);
  SnapWindow plain = w;
  EXPECT_NE(snap_to_leg(plain, leg, fix_at(at(1100, 2)))->seg, 5u);
  adjust_window_after_estimate(w, leg, 900);
  auto s = snap_to_leg(w, leg, fix_at(at(1100, 2)));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->seg, 5u);
  EXPECT_NEAR(s->along_m, 1100.0, 1e-6);
  EXPECT_EQ(w.slack_m, 0.0);
}

}  // namespace
}  // namespace kelo
