#include "tracking/progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "geo/geodesy.h"
#include "json/writer.h"
#include "support.h"
#include "wire/progress_json.h"

// Counts heap allocations while a test asks for it, to hold the per-fix path
// to its promise of allocating nothing once its buffers have grown.
namespace {
bool g_counting = false;
long g_allocations = 0;
// Out of line, so that the compiler does not pair free() with new.
[[gnu::noinline]] void* take_memory(std::size_t n) {
  return std::malloc(n == 0 ? 1 : n);
}
[[gnu::noinline]] void give_back(void* p) {
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = operator new(n, std::nothrow)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (g_counting) ++g_allocations;
  return take_memory(n);
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
  return operator new(n, t);
}
void operator delete(void* p) noexcept {
  give_back(p);
}
void operator delete(void* p, std::size_t) noexcept {
  give_back(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  give_back(p);
}
void operator delete[](void* p) noexcept {
  give_back(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  give_back(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  give_back(p);
}

namespace kelo {
namespace {

// A fresh progress record, measured by the in-place functions the controller
// calls for every fix.
Progress on_route(const Route& route, std::uint64_t leg, const Snap& snap) {
  Progress p;
  progress_on_route(route, leg, snap, p);
  return p;
}
Progress on_road(const Leg& leg, const Snap& snap) {
  Progress p;
  progress_on_road(leg, snap, p);
  return p;
}

constexpr double kMetresPerDegree = kEarthDiameterM / 2.0 * kDegToRad;

// A straight road due north with a point every 100 m.
Leg north_leg(int points) {
  Leg leg;
  for (int i = 0; i < points; ++i) leg.shape.push_back({0.0, i * 100.0 / kMetresPerDegree});
  compute_cum(leg.shape, leg.cum);
  return leg;
}

Maneuver maneuver(std::uint64_t begin, double time_s) {
  Maneuver m;
  m.begin_shape_index = begin;
  m.time_s = time_s;
  return m;
}

// The snap the position `along` on segment `seg` of a leg would give.
Snap snap_at(std::uint64_t seg, double along) {
  Snap s;
  s.seg = seg;
  s.along_m = along;
  return s;
}

// Leg 0: 1000 m north, maneuvers starting at 0 m, 200 m, 400 m and 800 m
// taking 5, 20, 30 and 10 s; the third one has lanes and a sign. Legs 1 and
// 2: 500 m and 300 m of shape, 200 s and 300 s by their summaries.
Route three_legs() {
  Route r;
  Leg first = north_leg(11);
  first.maneuvers = {maneuver(0, 5), maneuver(2, 20), maneuver(4, 30), maneuver(8, 10)};
  first.maneuvers[2].lanes = json::parse(R"([{"valid":true}])").value();
  first.maneuvers[2].sign = json::parse(R"({"exit":"12"})").value();
  Leg second = north_leg(6);
  second.time_s = 200;
  Leg third = north_leg(4);
  third.time_s = 300;
  r.legs = {first, second, third};
  return r;
}

TEST(ProgressOnRoute, MeasuresTheManeuverAndTheLegLeft) {
  Route r = three_legs();
  const std::vector<double>& c = r.legs[0].cum;
  struct Case {
    std::uint64_t seg;
    double along;
    std::uint64_t maneuver;
    double to_next, leg_left_m, leg_left_s;
    bool lanes;
  };
  const Case cases[] = {
      // Halfway between the maneuvers starting at 200 m and 400 m.
      {2, c[3], 1, c[4] - c[3], c[10] - c[3], 0.5 * 20 + 30 + 10, true},
      // Exactly at the start of maneuver 2: it is being driven.
      {4, c[4], 2, c[8] - c[4], c[10] - c[4], 30 + 10, false},
      // On the last maneuver the next point is the leg end.
      {9, c[9] + 50, 3, c[10] - c[9] - 50, c[10] - c[9] - 50, 0.25 * 10, false},
      // Beyond the leg end nothing is negative.
      {9, c[10] + 100, 3, 0, 0, 0, false},
  };
  for (const Case& k : cases) {
    Progress p = on_route(r, 0, snap_at(k.seg, k.along));
    EXPECT_EQ(p.leg, 0u);
    EXPECT_EQ(p.maneuver, k.maneuver) << k.along;
    EXPECT_EQ(p.along_leg_m, k.along);
    EXPECT_NEAR(p.to_next_maneuver_m, k.to_next, 1e-9) << k.along;
    EXPECT_NEAR(p.leg_left_m, k.leg_left_m, 1e-9) << k.along;
    EXPECT_NEAR(p.leg_left_s, k.leg_left_s, 1e-9) << k.along;
    EXPECT_EQ(p.lanes.has_value(), k.lanes);
    EXPECT_EQ(p.sign.has_value(), k.lanes);
    if (k.lanes) {
      EXPECT_EQ(*p.lanes, r.legs[0].maneuvers[2].lanes);
      EXPECT_EQ(*p.sign, r.legs[0].maneuvers[2].sign);
    }
    EXPECT_EQ(p.snapped, snap_at(k.seg, k.along));
  }
}

TEST(ProgressOnRoute, AddsLaterLegsToTheRunAndTheStopTimes) {
  Route r = three_legs();
  // At the start of leg 0 all its 100 s are ahead.
  r.legs[0].maneuvers = {maneuver(0, 60), maneuver(5, 40)};
  Progress p = on_route(r, 0, snap_at(0, 0));
  EXPECT_EQ(p.leg_left_s, 100.0);
  EXPECT_EQ(p.stop_etas_s, (std::vector<double>{100, 300, 600}));
  EXPECT_EQ(p.run_left_s, 600.0);
  EXPECT_DOUBLE_EQ(p.run_left_m,
                   r.legs[0].cum.back() + r.legs[1].cum.back() + r.legs[2].cum.back());
  // On the last leg only its own figures remain.
  Progress last = on_route(r, 2, snap_at(1, 150));
  EXPECT_EQ(last.leg, 2u);
  EXPECT_EQ(last.stop_etas_s, (std::vector<double>{0}));
  EXPECT_NEAR(last.run_left_m, r.legs[2].cum.back() - 150, 1e-9);
  EXPECT_EQ(last.run_left_s, 0.0);
}

TEST(ProgressOnRoute, ManeuversSharingAPlace) {
  Route r;
  // A repeated shape point: maneuvers 1 and 2 begin at different indices of
  // the same place; maneuvers 2 and 3 begin at the same index.
  Leg leg;
  for (double m : {0.0, 100.0, 200.0, 200.0, 300.0, 400.0})
    leg.shape.push_back({0.0, m / kMetresPerDegree});
  compute_cum(leg.shape, leg.cum);
  leg.maneuvers = {maneuver(0, 10), maneuver(2, 20), maneuver(3, 30), maneuver(3, 40),
                   maneuver(5, 0)};
  r.legs = {leg};
  // Of two maneuvers at the same index the later one is driven.
  Progress at_three = on_route(r, 0, snap_at(3, leg.cum[3] + 50));
  EXPECT_EQ(at_three.maneuver, 3u);
  EXPECT_NEAR(at_three.leg_left_s, 0.75 * 40, 1e-9);
  // Maneuver 1 begins where maneuver 2 begins: no share of it is left, and
  // no division by a zero length.
  Progress at_two = on_route(r, 0, snap_at(2, leg.cum[2]));
  EXPECT_EQ(at_two.maneuver, 1u);
  EXPECT_EQ(at_two.leg_left_s, 30.0 + 40.0);
  EXPECT_EQ(at_two.to_next_maneuver_m, 0.0);
}

TEST(ProgressOnRoute, LegsWithoutManeuversOrShape) {
  Route r = three_legs();
  r.legs[0].maneuvers.clear();
  Progress none = on_route(r, 0, snap_at(3, 350));
  EXPECT_EQ(none.maneuver, 0u);
  EXPECT_EQ(none.leg_left_s, 0.0);
  EXPECT_NEAR(none.leg_left_m, r.legs[0].cum.back() - 350, 1e-9);
  EXPECT_EQ(none.to_next_maneuver_m, none.leg_left_m);
  EXPECT_FALSE(none.lanes);

  // Maneuvers over an empty shape (an estimated position can reach such a
  // leg): nothing to measure, every distance 0.
  Route empty = three_legs();
  empty.legs[0].shape.clear();
  empty.legs[0].cum.clear();
  Progress p = on_route(empty, 0, snap_at(0, 120));
  EXPECT_EQ(p.maneuver, 0u);
  EXPECT_EQ(p.to_next_maneuver_m, 0.0);
  EXPECT_EQ(p.leg_left_m, 0.0);
  EXPECT_EQ(p.leg_left_s, 20.0 + 30 + 10);
  EXPECT_DOUBLE_EQ(p.run_left_m, empty.legs[1].cum.back() + empty.legs[2].cum.back());

  // Maneuver indices past the shape stand for its last point.
  Route past = three_legs();
  past.legs[0].maneuvers = {maneuver(0, 10), maneuver(7, 10), maneuver(1000, 10)};
  Progress q = on_route(past, 0, snap_at(8, 850));
  EXPECT_EQ(q.maneuver, 1u);
  EXPECT_NEAR(q.to_next_maneuver_m, past.legs[0].cum.back() - 850, 1e-9);

  // A leg index the route does not have gives an empty record, not a crash.
  Progress beyond = on_route(r, 7, snap_at(0, 10));
  EXPECT_EQ(beyond.leg, 7u);
  EXPECT_TRUE(beyond.stop_etas_s.empty());
  EXPECT_EQ(beyond.run_left_m, 0.0);
}

TEST(ProgressOnRoute, SpeedLimitComesFromTheFirstCoveringSpan) {
  Route r = three_legs();
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::vector<SpeedLimitSpan> spans;
    std::uint64_t seg;
    std::optional<double> limit;
  };
  const Case cases[] = {
      {{{0, 10, 50}, {5, 20, 80}}, 7, 50},
      {{{0, 10, 50}, {5, 20, 80}}, 10, 80},
      {{{0, 10, 50}, {5, 20, 80}}, 20, std::nullopt},
      {{{12, 12, 30}}, 12, 30},  // from == to covers segment from
      {{{12, 12, 30}}, 13, std::nullopt},
      {{{12, 12, 30}}, 11, std::nullopt},
      {{{0, 10, std::nullopt}, {0, 10, 80}}, 3, std::nullopt},  // the first decides
      {{{top, top, 40}}, top, 40},
  };
  for (const Case& c : cases) {
    r.legs[0].speed_limits = c.spans;
    EXPECT_EQ(on_route(r, 0, snap_at(c.seg, 0)).speed_limit_kph, c.limit) << c.seg;
  }
}

// A leg whose maneuvers and speed-limit spans are in order is searched by
// bisection; it must find what the scan finds at every segment, and a leg
// out of order must be seen as such and scanned. The times left, summed from
// the maneuvers' times kept side by side, must be the very sums.
TEST(ProgressOnRoute, BisectionFindsWhatTheScanFinds) {
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::vector<std::uint64_t> begins;
    std::vector<SpeedLimitSpan> spans;
    LegOrder order;
  };
  const Case cases[] = {
      {{0, 2, 3, 3, 5, 9},
       {{0, 2, 30}, {2, 2, 40}, {3, 7, std::nullopt}, {8, 20, 50}},
       {true, true}},
      {{1, 1, 1}, {{4, 4, 30}, {5, 9, 40}}, {true, true}},
      {{}, {}, {true, true}},
      {{0, 4, 2, 6}, {{0, 5, 50}, {5, 20, 80}}, {false, true}},  // a maneuver goes back
      {{0, 4}, {{0, 10, 50}, {5, 20, 80}}, {true, false}},       // spans overlap
      {{0, 4}, {{3, 3, 50}, {3, 9, 80}}, {true, false}},         // the same start twice
      {{0, 4}, {{2, 9, 50}, {0, 1, 80}}, {true, false}},         // out of order
      {{0, top}, {{6, 2, 50}, {7, top, 60}, {top, top, 70}}, {true, true}},
  };
  for (const Case& c : cases) {
    Route r = three_legs();
    Leg& leg = r.legs[0];
    leg.maneuvers.clear();
    // Times whose sums round, so that adding them in another order would
    // show in the last digits.
    for (std::size_t k = 0; k < c.begins.size(); ++k)
      leg.maneuvers.push_back(
          maneuver(c.begins[k], 0.1 * static_cast<double>(k + 1) + (k % 2 == 1 ? 1e8 / 3 : 0.0)));
    leg.speed_limits = c.spans;
    EXPECT_EQ(leg_order(leg), c.order);
    std::vector<std::uint64_t> segs = {top - 1, top};
    for (std::uint64_t seg = 0; seg < 25; ++seg) segs.push_back(seg);
    // The times after each maneuver, as the controller keeps them.
    std::vector<double> times;
    times_after(leg, times);
    for (std::uint64_t seg : segs) {
      Progress scanned, bisected;
      progress_on_route(r, 0, snap_at(seg, 450), scanned);
      progress_on_route(r, 0, snap_at(seg, 450), bisected, leg_order(leg), times);
      EXPECT_EQ(bisected, scanned) << "segment " << seg;
    }
  }
}

TEST(ProgressOnRoad, ReportsTheRoadNameAndNoTimes) {
  Leg road = north_leg(6);
  road.names = {{0, 2, "Alexanderstraße"}, {2, 4, "Karl-Marx-Allee"}};
  road.speed_limits = {{3, 5, 50}};
  road.time_s = 99;
  Progress p = on_road(road, snap_at(3, 320));
  EXPECT_EQ(p.road_name, "Karl-Marx-Allee");
  EXPECT_EQ(p.speed_limit_kph, 50.0);
  EXPECT_EQ(p.leg, 0u);
  EXPECT_EQ(p.maneuver, 0u);
  EXPECT_NEAR(p.to_next_maneuver_m, road.cum.back() - 320, 1e-9);
  EXPECT_EQ(p.leg_left_m, p.to_next_maneuver_m);
  EXPECT_EQ(p.run_left_m, p.to_next_maneuver_m);
  EXPECT_EQ(p.leg_left_s, 0.0);
  EXPECT_EQ(p.run_left_s, 0.0);
  EXPECT_TRUE(p.stop_etas_s.empty());

  Progress past = on_road(road, snap_at(4, 900));
  EXPECT_FALSE(past.road_name);
  EXPECT_EQ(past.leg_left_m, 0.0);
  EXPECT_EQ(on_road(Leg{}, snap_at(0, 5)).leg_left_m, 0.0);
}

TEST(ProgressInPlace, ClearsTheControllersFieldsAndReusesStorage) {
  Route r = three_legs();
  Leg road = north_leg(6);
  road.names = {{0, 5, "Torstraße"}};
  Progress out = on_road(road, snap_at(1, 150));
  out.stop_states = {{"a", StopState::Awaiting}, {"b", StopState::Pending}};
  out.estimated = true;
  out.calm = true;
  out.return_to_route = ReturnHint{90, 12};
  out.stop_etas_s.reserve(8);

  progress_on_route(r, 0, snap_at(2, 250), out);
  EXPECT_EQ(out, on_route(r, 0, snap_at(2, 250)));
  out.stop_states = {{"a", StopState::Awaiting}};
  out.estimated = true;
  out.calm = true;
  out.return_to_route = ReturnHint{90, 12};
  progress_on_road(road, snap_at(2, 250), out);
  EXPECT_EQ(out, on_road(road, snap_at(2, 250)));

  // Once grown, the record takes later positions without a single allocation:
  // snapping and measuring run for every fix.
  progress_on_route(r, 0, snap_at(2, 250), out);
  SnapWindow w;
  Fix fix;
  fix.lat = 260 / kMetresPerDegree;
  json::Buffer text;
  text.reserve(4096);
  g_allocations = 0;
  g_counting = true;
  std::optional<Snap> s = snap_to_leg(w, r.legs[0], fix);
  if (s) progress_on_route(r, 0, *s, out);
  progress_on_route(r, 0, snap_at(3, 350), out);
  progress_on_road(road, snap_at(2, 250), out);
  progress_on_road(road, snap_at(3, 350), out);
  g_counting = false;
  ASSERT_TRUE(s);
  EXPECT_EQ(out.road_name, "Torstraße");
  EXPECT_EQ(g_allocations, 0);
#ifndef KELO_CHECK_KEY_ORDER  // the order check itself keeps a list of keys
  g_counting = true;
  json::Writer writer(text);
  write_progress(writer, out);
  g_counting = false;
  EXPECT_EQ(g_allocations, 0);
#endif
}

std::string progress_text(const Progress& p) {
  json::Buffer out;
  json::Writer w(out);
  write_progress(w, p);
  return out.str();
}

TEST(WriteProgress, LeavesOutWhatIsAbsentAndFalse) {
  Progress p;
  p.leg = 1;
  p.maneuver = 2;
  p.along_leg_m = 12.5;
  p.to_next_maneuver_m = 3;
  p.leg_left_m = 100;
  p.leg_left_s = std::numeric_limits<double>::quiet_NaN();
  p.run_left_m = 1e16;
  p.run_left_s = 0.00001;
  p.snapped = Snap{4, 12.5, {13.4, 52.5}, 270, 1.5, false};
  EXPECT_EQ(progress_text(p),
            R"({"along_leg_m":12.5,"leg":1,"leg_left_m":100.0,"leg_left_s":null,"maneuver":2,)"
            R"("run_left_m":1e+16,"run_left_s":0.00001,"snapped":{"against":false,"along_m":12.5,)"
            R"("bearing":270.0,"off_m":1.5,"point":{"lat":52.5,"lng":13.4},"seg":4},)"
            R"("stop_etas_s":[],"stop_states":[],"to_next_maneuver_m":3.0})");
}

TEST(WriteProgress, WritesEveryOptionalInKeyOrder) {
  Progress p;
  p.stop_etas_s = {10, std::numeric_limits<double>::infinity()};
  p.snapped.against = true;
  p.stop_states = {{"s1", StopState::Done}, {"s\"2", StopState::Approaching}};
  p.lanes = json::parse(R"([{"b":1,"a":2}])").value();
  p.sign = json::Value("exit");
  p.speed_limit_kph = 50;
  p.estimated = true;
  p.return_to_route = ReturnHint{359.5, 42};
  p.road_name = "Unter den Linden";
  p.calm = true;
  EXPECT_EQ(progress_text(p),
            R"({"along_leg_m":0.0,"calm":true,"estimated":true,"lanes":[{"a":2,"b":1}],"leg":0,)"
            R"("leg_left_m":0.0,"leg_left_s":0.0,"maneuver":0,)"
            R"("return_to_route":{"bearing_deg":359.5,"distance_m":42.0},)"
            R"("road_name":"Unter den Linden","run_left_m":0.0,"run_left_s":0.0,"sign":"exit",)"
            R"("snapped":{"against":true,"along_m":0.0,"bearing":0.0,"off_m":0.0,)"
            R"("point":{"lat":0.0,"lng":0.0},"seg":0},"speed_limit_kph":50.0,)"
            R"("stop_etas_s":[10.0,null],"stop_states":[{"id":"s1","state":"done"},)"
            R"({"id":"s\"2","state":"approaching"}],"to_next_maneuver_m":0.0})");
}

NavStop stop(std::string id, std::vector<std::int64_t> orders, std::optional<std::int64_t> n) {
  NavStop s;
  s.id = std::move(id);
  s.order_ids = std::move(orders);
  s.stop_number = n;
  return s;
}

TEST(ReportBody, ListsTheStopsStillToServe) {
  std::vector<NavStop> stops = {stop("a", {1}, 1), stop("b", {2, 3}, std::nullopt),
                                stop("c", {}, 3), stop("d", {4}, 4), stop("e", {5}, 5)};
  std::vector<double> etas = {10, 2.5, 2.4999999999999996, -2.5, 70};
  StopStates states;
  states["a"].state = StopState::Done;
  states["c"].state = StopState::Approaching;
  states["e"].state = StopState::Skipped;
  json::Value traffic = test::parse_json(R"({"level":"heavy","delay_s":30})");
  auto body = build_report_body(1700000000000, 1234.5, std::numeric_limits<double>::quiet_NaN(),
                                true, &traffic, stops, etas, states);
  ASSERT_TRUE(body);
  EXPECT_EQ(json::to_text(*body),
            R"({"estimated":true,"run_left_m":0,"run_left_s":1235,"stops":[)"
            R"({"drive_s":3,"order_ids":[2,3],"state":"pending","stop_number":null},)"
            R"({"drive_s":2,"order_ids":[],"state":"approaching","stop_number":3},)"
            R"({"drive_s":-3,"order_ids":[4],"state":"pending","stop_number":4}],)"
            R"("time_ms":1700000000000,"traffic":{"delay_s":30,"level":"heavy"}})");

  auto plain = build_report_body(-5, std::numeric_limits<double>::infinity(), -1e300, false,
                                 nullptr, stops, etas, states);
  ASSERT_TRUE(plain);
  const json::Value* t = plain->find("traffic");
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->is_null());
  EXPECT_EQ(*plain->find("estimated"), json::Value(false));
  EXPECT_EQ(*plain->find("run_left_s"), json::Value(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(*plain->find("run_left_m"), json::Value(std::numeric_limits<std::int64_t>::min()));
}

TEST(ReportBody, NothingWhenEveryStopIsServed) {
  std::vector<NavStop> stops = {stop("a", {1}, 1), stop("b", {2}, 2)};
  std::vector<double> etas = {10, 20};
  StopStates states;
  states["a"].state = StopState::Done;
  states["b"].state = StopState::Skipped;
  EXPECT_FALSE(build_report_body(0, 30, 100, false, nullptr, stops, etas, states));
  EXPECT_FALSE(build_report_body(0, 30, 100, false, nullptr, {}, {}, states));
  // A stop without an arrival time to pair with is not reported.
  states.clear();
  auto one = build_report_body(0, 30, 100, false, nullptr, stops, std::span(etas).first(1), states);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->find("stops")->array()->size(), 1u);
}

}  // namespace
}  // namespace kelo
