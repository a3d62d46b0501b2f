// The per-fix pipeline while guiding: the accuracy gate, progress, speeding,
// off-route counting and rerouting, the way back while offline, the calm
// condition, arrival and the traffic-check timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "controller/controller.h"
#include "drive.h"

namespace kelo::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// A straight road north from (13.4, 52.5), a shape point every 100 m, with a
// "pre" text for its start and its end.
AnswerLeg straight_leg(double length_m, AnswerAttributes attributes = {}) {
  std::vector<LngLat> shape = north_line(0, length_m);
  std::uint64_t last = shape.size() - 1;
  return AnswerLeg{
      shape, {{0, 100, "Head north."}, {last, 0, "You have arrived."}}, 200, attributes};
}

std::string start_json(const std::string& stops) {
  return "{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" + stops + "]}";
}

// Guidance along one leg with one stop at its end, through the C exports.
struct Road {
  Host host;
  explicit Road(const char* options = nullptr, const AnswerLeg& leg = straight_leg(2000),
                const std::string& stop_more = "")
      : host(options) {
    host.start(start_json(stop_json("end", leg.shape.back(), stop_more)));
    host.answer(host.request_id(), route_answer({leg}));
  }
};

json::Value progress_of(const Host& h) {
  std::vector<json::Value> p = h.of_type("progress");
  return p.empty() ? json::Value() : *p[0].find("progress");
}

double num(const json::Value& v, std::string_view key) {
  const json::Value* x = v.find(key);
  return x ? x->number().value_or(kNaN) : kNaN;
}

// The same guidance driven through the controller itself, where a test needs
// to set or read its state.
struct Engine {
  Controller c;
  Events out;
  explicit Engine(NavOptions o = {}) : c(o) {
    StartParams p;
    p.from = offset(0);
    NavStop s;
    s.id = "end";
    s.at = offset(2000);
    p.stops = {s};
    c.execute(cmd::Start{p}, out);
    c.execute(cmd::RouteAnswer(1, route_answer({straight_leg(2000)})), out);
  }
  // The event types of one fix.
  std::string fix(std::int64_t t, LngLat at, std::optional<double> accuracy = 5.0,
                  std::optional<double> speed = 10.0, std::optional<double> course = 0.0) {
    out.clear();
    c.execute(cmd::Update{Fix{speed, course, accuracy, at.lng, at.lat, t}}, out);
    json::Buffer text;
    events_to_json_array(text, out);
    return types(text.str());
  }
  std::string tick(std::int64_t t) {
    out.clear();
    c.execute(cmd::Tick{t}, out);
    json::Buffer text;
    events_to_json_array(text, out);
    return types(text.str());
  }
};

TEST(AccuracyGate, AnInaccurateFixIsIgnoredOnlyWhileThePositionIsEstimated) {
  struct Case {
    std::optional<double> accuracy;
    bool good;
  };
  for (const Case& k : {Case{50.0, true}, Case{50.1, false}, Case{std::nullopt, true}}) {
    SCOPED_TRACE(k.accuracy ? *k.accuracy : -1.0);
    // Without an estimate every fix runs the pipeline; only a good one counts
    // as the last good fix.
    Engine plain;
    plain.fix(0, offset(0));
    EXPECT_EQ(plain.fix(1000, offset(10), k.accuracy), "progress");
    EXPECT_EQ(plain.c.last->time, 1000);
    EXPECT_EQ(plain.c.run.last_good_fix->time, k.good ? 1000 : 0);

    // With an estimate (the signal was lost), an inaccurate fix changes
    // nothing at all: neither the clock nor the last fix.
    Engine lost;
    lost.fix(0, offset(0));
    EXPECT_EQ(lost.tick(3000), "progress");
    ASSERT_TRUE(lost.c.run.following.lost.has_value());
    EXPECT_EQ(lost.fix(3500, offset(30), k.accuracy), k.good ? "progress" : "");
    EXPECT_EQ(*lost.c.now, k.good ? 3500 : 3000);
    EXPECT_EQ(lost.c.last->time, k.good ? 3500 : 0);
    EXPECT_EQ(lost.c.run.following.lost.has_value(), !k.good);
  }
}

TEST(OffRoute, SixFixesOverFiveSecondsAskForARouteAndTheGapHoldsTheNextOneBack) {
  Road r;
  Host& h = r.host;
  // 60 m east of the road, one fix a second: the third fix is enough by count
  // but only 2 s have passed; the sixth (5 s) asks.
  for (int i = 0; i < 5; ++i) {
    h.fix(1000 * i, offset(10.0 * i, 60));
    EXPECT_EQ(h.last_types(), "progress") << i;
  }
  h.fix(5000, offset(50, 60));
  EXPECT_EQ(h.last_types(), "progress state need_route");
  EXPECT_EQ(*h.of_type("need_route")[0].find("reason")->string(), "off_route");
  h.answer(h.request_id(), route_answer({straight_leg(2000)}));
  EXPECT_EQ(h.last_types(), "route reroute state");

  // Still off the new route: count and time are met again at 11 s, but the
  // last request was at 5 s, so the next one waits until 15 s.
  for (int i = 6; i < 15; ++i) {
    h.fix(1000 * i, offset(10.0 * i, 60));
    EXPECT_EQ(h.last_types(), "progress") << i;
  }
  h.fix(15000, offset(150, 60));
  EXPECT_EQ(h.last_types(), "progress state need_route");
}

TEST(OffRoute, AnOnRouteFixEndsTheRun) {
  Road r;
  Host& h = r.host;
  for (int i = 0; i < 4; ++i) h.fix(1000 * i, offset(10.0 * i, 60));
  h.fix(4000, offset(40));
  EXPECT_EQ(h.last_types(), "progress");
  for (int i = 5; i < 10; ++i) {
    h.fix(1000 * i, offset(10.0 * i, 60));
    EXPECT_EQ(h.last_types(), "progress") << i;
  }
  h.fix(10000, offset(100, 60));
  EXPECT_EQ(h.last_types(), "progress state need_route");
}

TEST(OffRoute, ATurnAwayFromTheRouteShortensTheDecision) {
  // The road runs north (bearing 0); the motion heading is set as the motion
  // sensors would have left it just before each fix.
  struct Case {
    const char* name;
    std::optional<double> heading;
    std::vector<std::int64_t> times;
    int asks_at;  // index of the fix that asks for a route, -1 for none
    std::int64_t sample_offset_ms = 0;
    bool motion_on = true;
    double accuracy = 5.0;
  };
  const std::vector<std::int64_t> every_second{0, 1000, 2000, 3000, 4000, 5000, 6000};
  const Case cases[] = {
      {"no heading", std::nullopt, every_second, 5},
      // One fix fewer, and 5000 ms minus the 1000 ms gap: due at 4 s.
      {"45 degrees", 45.0, every_second, 4},
      {"315 degrees", 315.0, every_second, 4},
      {"30 degrees is no turn", 30.0, every_second, 5},
      {"31 degrees", 31.0, every_second, 4},
      {"sample 1000 ms before", 45.0, every_second, 4, -1000},
      {"sample 1000 ms after", 45.0, every_second, 4, 1000},
      {"sample too old", 45.0, every_second, 5, -1001},
      {"motion off", 45.0, every_second, 5, 0, false},
      {"inaccurate fix", 45.0, every_second, 5, 0, true, 60.0},
      // 5 s between two fixes: with the turn two fixes and no more time are
      // enough; without it a third fix is needed.
      {"45 degrees, 5 s apart", 45.0, {0, 5000, 10000}, 1},
      {"no heading, 5 s apart", std::nullopt, {0, 5000, 10000}, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    NavOptions o;
    o.motion = k.motion_on;
    Engine e(o);
    int asked = -1;
    for (std::size_t i = 0; i < k.times.size() && asked < 0; ++i) {
      std::int64_t t = k.times[i];
      e.c.motion = MotionState{};
      if (k.heading) {
        e.c.motion.last_time = t + k.sample_offset_ms;
        e.c.motion.heading = k.heading;
        e.c.motion.gain = 1.0;
      }
      std::string got = e.fix(t, offset(10.0 * static_cast<double>(i), 60), k.accuracy);
      if (got.find("need_route") != std::string::npos) asked = static_cast<int>(i);
    }
    EXPECT_EQ(asked, k.asks_at);
  }
}

TEST(OffRoute, DrivingAgainstTheRouteCountsOnlyAboveTheAgainstSpeed) {
  struct Case {
    double speed, course;
    const char* types;
  };
  // One off-route fix is enough here, so the first fix shows the decision.
  for (const Case& k : {Case{3.0, 180.0, "progress"}, Case{3.1, 180.0, "progress state need_route"},
                        Case{3.1, 90.0, "progress"}, Case{10.0, 0.0, "progress"}}) {
    SCOPED_TRACE(k.speed);
    SCOPED_TRACE(k.course);
    Road r("{\"off_route_fixes\":1,\"off_route_ms\":0}");
    r.host.fix(0, offset(100, 5), k.speed, k.course);
    EXPECT_EQ(r.host.last_types(), k.types);
  }
}

TEST(ReturnToRoute, OfflineTheWayBackIsToldOncePerOffRouteRun) {
  Road r;
  Host& h = r.host;
  // Online, off the road: a new route is asked, no way back is shown.
  for (int i = 0; i < 6; ++i) {
    h.fix(1000 * i, offset(10.0 * i, 60));
    EXPECT_EQ(progress_of(h).find("return_to_route"), nullptr);
  }
  h.failed(h.request_id());
  ASSERT_EQ(h.last(),
            R"([{"state":"guiding","type":"state"},{"online":false,"type":"connection"}])");

  // Offline (and 10 s not yet passed since the last request).
  h.fix(6000, offset(60, 60));
  EXPECT_EQ(h.last_types(), "progress return_to_route");
  json::Value hint = h.of_type("return_to_route")[0];
  EXPECT_NEAR(num(hint, "bearing_deg"), 270.0, 0.5);
  EXPECT_NEAR(num(hint, "distance_m"), 60.0, 0.5);
  json::Value progress = progress_of(h);
  const json::Value* in_progress = progress.find("return_to_route");
  ASSERT_NE(in_progress, nullptr);
  EXPECT_EQ(num(*in_progress, "bearing_deg"), num(hint, "bearing_deg"));
  EXPECT_EQ(num(*in_progress, "distance_m"), num(hint, "distance_m"));

  // Farther away: the progress follows, no second hint.
  h.fix(7000, offset(70, 80));
  EXPECT_EQ(h.last_types(), "progress");
  EXPECT_NEAR(num(*progress_of(h).find("return_to_route"), "distance_m"), 80.0, 0.5);

  // Back on the road the run ends; the next run gets its own hint.
  h.fix(8000, offset(80));
  EXPECT_EQ(h.last_types(), "progress");
  EXPECT_EQ(progress_of(h).find("return_to_route"), nullptr);
  h.fix(9000, offset(90, -50));
  EXPECT_EQ(h.last_types(), "progress return_to_route");
  EXPECT_NEAR(num(h.of_type("return_to_route")[0], "bearing_deg"), 90.0, 0.5);
}

TEST(ReturnToRoute, WithTheHostTickingTheRetryCarriesTheReroute) {
  for (bool ticking : {true, false}) {
    SCOPED_TRACE(ticking);
    Road r;
    Host& h = r.host;
    h.fix(0, offset(0));
    h.fix(180000, offset(100));
    ASSERT_EQ(*h.of_type("need_route")[0].find("purpose")->string(), "traffic_check");
    h.failed(h.request_id());  // offline; the traffic check is retried at 185000
    ASSERT_EQ(h.last_types(), "connection");
    if (ticking) {
      EXPECT_EQ(h.tick(180500), "[]");
    }

    for (int i = 1; i < 6; ++i) {
      h.fix(180000 + 1000 * i, offset(100 + 10.0 * i, 60));
      EXPECT_EQ(h.last_types(), i == 1 ? "progress return_to_route" : "progress") << i;
    }
    h.fix(186000, offset(160, 60));  // the sixth off-route fix: a reroute is due
    if (!ticking) {
      EXPECT_EQ(h.last_types(), "progress state need_route");
      continue;
    }
    EXPECT_EQ(h.last_types(), "progress");
    h.tick(186500);
    ASSERT_EQ(h.last_types(), "need_route");
    json::Value need = h.of_type("need_route")[0];
    EXPECT_EQ(*need.find("purpose")->string(), "reroute");
    EXPECT_EQ(*need.find("reason")->string(), "off_route");
  }
}

TEST(Speeding, StartsAfterTheMarginHeldForAWhileAndEndsAtTheLimit) {
  Road r(nullptr, straight_leg(2000, {.speed_limits = {{0, 20, 50}}}));
  Host& h = r.host;
  struct Step {
    double kph;
    const char* types;
    double accuracy = 5.0;
  };
  const Step steps[] = {
      {55.0, "progress"},  // not above 50 + 5
      {55.0, "progress"},
      {55.0, "progress"},
      {55.0, "progress"},
      {55.4, "progress"},  // above from here (4 s)
      {55.4, "progress"},
      {55.4, "progress"},
      {55.4, "progress speeding"},  // 3000 ms later
      {55.4, "progress"},           // once only
      {52.0, "progress"},           // within the margin: still speeding
      {55.4, "progress"},
      {50.0, "progress speeding_ended"},
      {60.0, "progress"},
      {60.0, "progress"},
      {60.0, "progress"},
      {60.0, "progress speeding"},
      {40.0, "progress", 60.0},           // an inaccurate fix does not judge speeding
      {kNaN, "progress speeding_ended"},  // without a speed it ends
  };
  std::int64_t t = 0;
  double north = 0;
  for (const Step& s : steps) {
    h.fix(t, offset(north), s.kph / 3.6, 0.0, s.accuracy);
    EXPECT_EQ(h.last_types(), s.types) << t;
    if (std::string(s.types) == "progress speeding") {
      json::Value e = h.of_type("speeding")[0];
      EXPECT_EQ(num(e, "limit_kph"), 50.0);
      EXPECT_NEAR(num(e, "speed_kph"), s.kph, 1e-9);
    }
    t += 1000;
    north += 15;
  }
}

TEST(Calm, SteadyFastDrivingFarFromManeuversInPowerSaving) {
  struct Case {
    const char* name;
    const char* options;
    double length_m;
    std::string stop_more;
    std::vector<double> speeds;
    std::string calm_flags;  // one character per fix: 'c' calm, '.' not
  };
  const char* saving = "{\"power\":\"saving\"}";
  const std::vector<double> steady(8, 10.0);
  const Case cases[] = {
      {"calm after 5 s", saving, 5000, "", steady, ".....ccc"},
      // Once calm, 2 m/s less still counts; leaving resets the threshold.
      {"threshold lowered while calm",
       saving,
       5000,
       "",
       {10, 10, 10, 10, 10, 10, 6.1, 6.0, 7.0, 10, 10, 10, 10, 10, 10},
       ".....cc.......c"},
      {"full power", nullptr, 5000, "", steady, "........"},
      {"maneuver within 1000 m", saving, 1000, "", steady, "........"},
      {"stop approaching", saving, 5000, "\"approach_m\":10000", steady, "........"},
      {"not faster than 8 m/s", saving, 5000, "", std::vector<double>(8, 8.0), "........"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Road r(k.options, straight_leg(k.length_m), k.stop_more);
    std::string flags;
    for (std::size_t i = 0; i < k.speeds.size(); ++i) {
      r.host.fix(static_cast<std::int64_t>(i) * 1000, offset(10.0 * static_cast<double>(i)),
                 k.speeds[i]);
      json::Value progress = progress_of(r.host);
      const json::Value* calm = progress.find("calm");
      flags += calm && calm->boolean() && *calm->boolean() ? 'c' : '.';
    }
    EXPECT_EQ(flags, k.calm_flags);
  }
}

TEST(Arrival, CloseToTheEndOrSlowInsideTheRadiusForLongEnough) {
  struct Step {
    double left_m;  // distance to the end of the 400 m leg
    double speed;
  };
  struct Case {
    const char* name;
    std::string stop_more;
    std::vector<Step> steps;
    int arrives_at;  // index of the fix that arrives, -1 for none
  };
  const Case cases[] = {
      {"3 m from the end at speed", "", {{30, 15}, {2.5, 15}}, 1},
      {"4 m from the end at speed", "", {{30, 15}, {4, 15}}, -1},
      {"slow inside the radius for 3 s", "", {{40, 1.9}, {39, 1.9}, {38, 1.9}, {37, 1.9}}, 3},
      {"absent speed counts as standing", "", {{40, kNaN}, {40, kNaN}, {40, kNaN}, {40, kNaN}}, 3},
      {"a fix at 2.0 m/s restarts the wait",
       "",
       {{40, 1.9}, {39, 2.0}, {38, 1.9}, {37, 1.9}, {36, 1.9}, {35, 1.9}},
       5},
      {"slow outside the radius", "", {{60, 1.0}, {60, 1.0}, {60, 1.0}, {60, 1.0}, {60, 1.0}}, -1},
      {"the stop's own radius",
       "\"arrive_m\":20",
       {{30, 1.0}, {30, 1.0}, {30, 1.0}, {30, 1.0}, {15, 1.0}, {15, 1.0}, {15, 1.0}, {15, 1.0}},
       7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Road r(nullptr, straight_leg(400), k.stop_more);
    int arrived = -1;
    for (std::size_t i = 0; i < k.steps.size() && arrived < 0; ++i) {
      r.host.fix(static_cast<std::int64_t>(i) * 1000, offset(400 - k.steps[i].left_m),
                 k.steps[i].speed);
      if (!r.host.of_type("arrive").empty()) arrived = static_cast<int>(i);
    }
    ASSERT_EQ(arrived, k.arrives_at);
    if (arrived < 0) continue;
    EXPECT_EQ(r.host.last_types().substr(0, 9), "progress ");
    EXPECT_EQ(r.host.last_types().substr(r.host.last_types().size() - 12), "arrive state");
    json::Value arrive = r.host.of_type("arrive")[0];
    EXPECT_EQ(*arrive.find("stop")->find("id")->string(), "end");
    EXPECT_EQ(*arrive.find("leg")->uint_value(), 0u);
    EXPECT_EQ(*r.host.of_type("state")[0].find("state")->string(), "arrived");
    // Guidance is over: a later fix gives nothing.
    r.host.fix(10000, offset(400));
    EXPECT_EQ(r.host.last(), "[]");
  }
}

TEST(Arrival, TheThreeMetreRuleNeedsTheVehicleToHaveMovedOnTheLeg) {
  // A 2 m leg: at its very start (along 0) only 2 m are left, yet that is not
  // an arrival; 1 m further it is.
  AnswerLeg tiny{{offset(0), offset(2)}, {{0, 1, "Go."}, {1, 0}}, 1};
  Road r(nullptr, tiny);
  r.host.fix(0, offset(0), 10.0);
  EXPECT_EQ(num(progress_of(r.host), "along_leg_m"), 0.0);
  EXPECT_TRUE(r.host.of_type("arrive").empty());
  r.host.fix(1000, offset(1), 10.0);
  EXPECT_EQ(r.host.of_type("arrive").size(), 1u);
}

TEST(Arrival, AFixThrownPastTheEndIsNoArrivalWhileTheVehicleIsStillBeforeIt) {
  // At 10 m/s up the 2000 m road, 90 m before the stop one fix is thrown
  // 20 m past the end and 10 m east: it projects onto the last point, 22 m
  // from the fix, farther ahead than the vehicle can have come in a second.
  Road r;
  Host& h = r.host;
  std::int64_t t = 0;
  for (double m = 0; m <= 1910; m += 10) h.fix(t += 1000, offset(m), 10.0, 0.0);
  h.fix(t += 1000, offset(2020, 10), 10.0, 0.0);
  EXPECT_NEAR(num(progress_of(h), "leg_left_m"), 0.0, 0.5);
  EXPECT_TRUE(h.of_type("arrive").empty());
  // The vehicle drives on and arrives where the stop is: 3 m from the end
  // whatever its speed, as always.
  std::size_t arrivals = 0;
  for (double m = 1930; m <= 2000; m += 10) {
    h.fix(t += 1000, offset(m), 10.0, 0.0);
    arrivals += h.of_type("arrive").size();
    EXPECT_EQ(arrivals, m < 2000 ? 0u : 1u) << m;
  }
}

TEST(Arrival, AnOutlierOnTheStopItselfIsNoArrivalWhileTheVehicleIsStillBeforeIt) {
  // 300 m north to stop-1, then the next leg turns back south. At 10 m/s,
  // 70 m before the stop, one fix is thrown onto the stop itself (2 m beside
  // it): 3 m from the end of the leg, but farther ahead than the vehicle can
  // have come in a second. Taken for an arrival, it would start the next
  // leg with the vehicle still driving north, against it.
  AnswerLeg first{north_line(0, 300), {{0, 30, "Head north."}, {3, 0, "Stop one."}}, 30};
  AnswerLeg back{north_line(0, 300), {{0, 30, "Turn back."}, {3, 0, "You have arrived."}}, 30};
  std::reverse(back.shape.begin(), back.shape.end());
  Host h;
  h.start(start_json(stop_json("stop-1", offset(300)) + "," + stop_json("end", offset(0))));
  h.answer(h.request_id(), route_answer({first, back}));
  std::int64_t t = 0;
  for (double m = 0; m <= 230; m += 10) h.fix(t += 1000, offset(m), 10.0, 0.0);
  h.fix(t += 1000, offset(299, 2), 10.0, 0.0);
  EXPECT_NEAR(num(progress_of(h), "leg_left_m"), 1.0, 0.5);
  EXPECT_EQ(h.last_types(), "progress");
  // The vehicle drives on: on the route all the way, it arrives at the stop
  // (3 m from the end, at speed), then follows the way back.
  std::string seen;
  for (double m = 250; m <= 300; m += 10) {
    h.fix(t += 1000, offset(m), 10.0, 0.0);
    seen += h.last_types() + ";";
  }
  for (double m = 290; m >= 200; m -= 10) {
    h.fix(t += 1000, offset(m), 10.0, 180.0);
    seen += h.last_types() + ";";
  }
  EXPECT_EQ(seen.find("need_route"), std::string::npos) << seen;
  ASSERT_NE(seen.find("arrive"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("arrive"), seen.rfind("arrive")) << seen;
  EXPECT_EQ(*progress_of(h).find("leg")->uint_value(), 1u);
  EXPECT_NEAR(num(progress_of(h), "along_leg_m"), 100.0, 1.0);
}

TEST(TrafficCheck, AskedEveryIntervalAfterTheFirstOnRouteFixAndLastAmongTheEvents) {
  AnswerLeg leg = straight_leg(2000);
  leg.maneuvers.insert(leg.maneuvers.begin() + 1, AnswerManeuver{3, 30, "Turn right."});
  Road r(nullptr, leg);
  Host& h = r.host;
  h.fix(0, offset(0, 60));  // off the route: the interval has not begun
  h.fix(1000, offset(10));  // the first on-route fix starts it
  h.fix(180999, offset(100));
  EXPECT_EQ(h.last_types(), "progress");
  // 100 m before the turn: its "pre" is due in the same fix.
  h.fix(181000, offset(200));
  EXPECT_EQ(h.last_types(), "progress announcement need_route");
  json::Value need = h.of_type("need_route")[0];
  EXPECT_EQ(*need.find("purpose")->string(), "traffic_check");
  EXPECT_EQ(need.find("reason")->is_null(), true);
  EXPECT_NEAR(num(*need.find("request")->find("from"), "lat"), offset(200).lat, 1e-9);
  // While it is pending no other check is asked.
  h.fix(400000, offset(250));
  EXPECT_EQ(h.last_types(), "progress");
}

TEST(NoMatch, AFixBehindTheWindowOnTheLastSegmentEmitsNothing) {
  Road r(nullptr, straight_leg(400));
  Host& h = r.host;
  // Fast enough for the window to follow 200 m a second.
  h.fix(0, offset(0), 100.0);
  h.fix(1000, offset(200), 100.0);
  h.fix(2000, offset(390), 100.0);
  // 190 m behind the matched position, and no segment of the window lies
  // ahead of it: nothing matches, so nothing is said.
  h.fix(3000, offset(200));
  EXPECT_EQ(h.last(), "[]");
  h.fix(4000, offset(395));
  EXPECT_EQ(h.last_types(), "progress");
}

TEST(NonFinite, NumbersThatAreNotFiniteNeverBreakThePipeline) {
  struct Case {
    const char* name;
    double lng, lat, speed, course, accuracy;
    const char* types;
  };
  const LngLat p = offset(50);
  const Case cases[] = {
      // A position that is no number is refused: it changes nothing.
      {"NaN longitude", kNaN, p.lat, 10, 0, 5, "error"},
      {"infinite latitude", p.lng, kInf, 10, 0, 5, "error"},
      {"negative infinite longitude", -kInf, p.lat, 10, 0, 5, "error"},
      {"NaN speed", p.lng, p.lat, kNaN, 0, 5, "progress"},
      {"infinite speed", p.lng, p.lat, kInf, 0, 5, "progress"},
      {"NaN course", p.lng, p.lat, 10, kNaN, 5, "progress"},
      {"infinite course", p.lng, p.lat, 10, -kInf, 5, "progress"},
      // An accuracy that is not a number is no accuracy: the fix is good.
      {"NaN accuracy", p.lng, p.lat, 10, 0, kNaN, "progress"},
      {"infinite accuracy", p.lng, p.lat, 10, 0, kInf, "progress"},
      // Finite but far beyond the Earth: matched, and far off the road.
      {"huge numbers", 1e308, -1e308, 1e308, 1e308, 1e308, "progress"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Road r;
    Host& h = r.host;
    h.fix(0, offset(0));
    h.keep(kelo_update(h.handle(), 1000, k.lng, k.lat, k.speed, k.course, k.accuracy));
    EXPECT_EQ(h.last_types(), k.types);
    // Guidance carries on normally.
    h.fix(2000, offset(60));
    EXPECT_EQ(h.last_types(), "progress");
  }
}

TEST(NoMatch, WhileWaitingAtAStopTheVehicleMayLeaveItAndThenCountsAsOffTheRoute) {
  Road r("{\"continuous\":true}", straight_leg(400));
  Host& h = r.host;
  for (int i = 0; i < 4; ++i) h.fix(1000 * i, offset(390), 1.0);
  ASSERT_EQ(h.of_type("arrive").size(), 1u);
  // 390 m back, behind the window: no match, but far from the stop.
  h.fix(5000, offset(0));
  EXPECT_EQ(h.last_types(), "left_unfinished");
  // No longer held at the stop, unmatched fixes are off the route.
  for (int i = 6; i < 10; ++i) {
    h.fix(1000 * i, offset(0));
    EXPECT_EQ(h.last(), "[]");
  }
  h.fix(10000, offset(0));
  EXPECT_EQ(h.last_types(), "state need_route");
}

TEST(Clock, FixTimesMayGoBackwardsOrSitAtTheLimits) {
  // Backwards: the whole pipeline runs, only the clock keeps its larger value.
  Engine e;
  EXPECT_EQ(e.fix(10000, offset(0)), "progress");
  EXPECT_EQ(e.fix(5000, offset(10)), "progress");
  EXPECT_EQ(*e.c.now, 10000);
  EXPECT_EQ(e.c.last->time, 5000);

  struct Case {
    const char* name;
    std::vector<std::int64_t> times;
    double east_m;  // 0 on the road, 60 off it
    std::string last_types;
  };
  const Case cases[] = {
      {"on the road at the limits", {kMax, kMin, -1, 0, kMax}, 0, "progress"},
      // The traffic-check interval measured across the whole range.
      {"minimum then maximum on the road", {kMin, kMax}, 0, "progress need_route"},
      // Off the road: the run starts at the minimum, the third fix is due.
      {"off the road from the minimum", {kMin, kMin + 1, kMax}, 60, "progress state need_route"},
      {"off the road backwards", {kMax, kMax - 1000, kMin}, 60, "progress"},
      {"off the road at the maximum only", {kMax, kMax, kMax, kMax}, 60, "progress"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Road r;
    double north = 0;
    for (std::int64_t t : k.times) {
      r.host.fix(t, offset(north, k.east_m));
      north += 10;
    }
    EXPECT_EQ(r.host.last_types(), k.last_types);
  }
}

// Two legs: the first runs north to stop-1; the second turns back south for
// 200 m, east for 200 m and north again beside the first. Driven at 10 m/s
// up to the arrival at stop-1.
struct TurnBack : Host {
  TurnBack() {
    AnswerLeg first{north_line(0, 1000), {{0, 100, "Head north."}, {10, 0, "Stop one."}}, 100};
    std::vector<LngLat> back{offset(1000),      offset(900),      offset(800),
                             offset(800, 100),  offset(800, 200), offset(900, 200),
                             offset(1000, 200), offset(1100, 200)};
    AnswerLeg second{back, {{0, 100, "Turn back."}, {7, 0, "You have arrived."}}, 100};
    start(
        start_json(stop_json("stop-1", offset(1000)) + "," + stop_json("end", offset(1100, 200))));
    answer(request_id(), route_answer({first, second}));
    for (int i = 0; i <= 10; ++i) fix(1000 * i, offset(100.0 * i), 100.0, 0.0);
    EXPECT_EQ(of_type("arrive").size(), 1u);
  }
  // Parked at the stop from 12 s: every fix matches the start of the second
  // leg, on the route; no new route is asked for. Then, driving the second
  // leg, progress follows.
  void parks_and_drives_on() {
    for (int i = 12; i < 30; ++i) {
      fix(1000 * i, offset(1000), 0.0, kNaN);
      EXPECT_EQ(last_types(), "progress") << i;
      EXPECT_LT(num(progress_of(*this), "along_leg_m"), 1.0) << i;
    }
    fix(30000, offset(900), 10.0, 180.0);
    EXPECT_NEAR(num(progress_of(*this), "along_leg_m"), 100.0, 1.0);
  }
};

// A match farther from its fix than the off-route distance does not move the
// window's progress: the vehicle is not known to be there.
TEST(Window, AMatchFarFromItsFixDoesNotCarryProgressAway) {
  // Arriving at stop-1 still rolling north, the first fix of the second leg finds every
  // segment near the stop turned away from its course: the northbound stretch
  // 200 m east (600 m along) is the best match, 200 m from the fix.
  TurnBack h;
  h.fix(11000, offset(1000), 5.0, 0.0);
  EXPECT_NEAR(num(*progress_of(h).find("snapped"), "off_m"), 200.0, 1.0);
  h.parks_and_drives_on();
}

TEST(Window, ProgressIsConfirmedOnlyAsFarAsTheVehicleCanHaveCome) {
  // A hairpin: 300 m north, 60 m east, 300 m back south. A walker on the way
  // north; one fix thrown 50 m east lies 10 m from the way back, 450 m
  // further along the leg.
  std::vector<LngLat> shape = north_line(0, 300);
  for (double m = 300; m >= 0; m -= 100) shape.push_back(offset(m, 60));
  AnswerLeg leg{shape, {{0, 100, "Head north."}, {shape.size() - 1, 0, "Arrived."}}, 500};
  Road r(nullptr, leg);
  Host& h = r.host;
  for (int i = 0; i <= 10; ++i) h.fix(1000 * i, offset(90 + 1.4 * i), 1.4, 0.0);
  h.fix(11000, offset(105.4, 50), 1.4, 0.0);
  EXPECT_NEAR(num(progress_of(h), "along_leg_m"), 554.6, 1.0);
  // The walker goes on north: matched where it is, on the route, no new route.
  for (int i = 12; i < 30; ++i) {
    h.fix(1000 * i, offset(90 + 1.4 * i), 1.4, 0.0);
    EXPECT_EQ(h.last_types(), "progress") << i;
    EXPECT_NEAR(num(progress_of(h), "along_leg_m"), 90 + 1.4 * i, 1.0) << i;
  }
}

TEST(Window, AnOutlierAtTheFirstFixOfALegDoesNotCarryProgressAlongIt) {
  // Arriving at stop-1, the first fix of the second leg is thrown 170 m east: 30 m from
  // the northbound stretch, 500 m along the leg, as near as a vehicle on the
  // road can be. The vehicle, parked at the stop, cannot have come there.
  TurnBack h;
  h.fix(11000, offset(900, 170), 5.0, 0.0);
  EXPECT_NEAR(num(progress_of(h), "along_leg_m"), 500.0, 1.0);
  h.parks_and_drives_on();
}

TEST(Window, AVehicleJustBehindProgressLeadingItIsMatchedWhereItIs) {
  // Standing 100 m along a road north, the position wanders: fixes 15, 28
  // and 40 m further on, each near enough to the last to confirm progress,
  // carry the window 40 m ahead of the vehicle. Then the fixes lie 20 m
  // beside the road where the vehicle stands, behind what the window looks
  // back to: the road there is within the off-route distance of them.
  Road r;
  Host& h = r.host;
  std::int64_t t = 0;
  for (double m : {100.0, 115.0, 128.0, 140.0}) h.fix(t += 1000, offset(m), 0.3, kNaN);
  EXPECT_NEAR(num(progress_of(h), "along_leg_m"), 140.0, 0.5);
  for (int i = 0; i < 10; ++i) {
    h.fix(t += 1000, offset(100, 20), 0.3, kNaN);
    EXPECT_EQ(h.last_types(), "progress") << i;
    EXPECT_NEAR(num(progress_of(h), "along_leg_m"), 100.0, 0.5) << i;
    EXPECT_NEAR(num(*progress_of(h).find("snapped"), "off_m"), 20.0, 0.5) << i;
  }
  // Driving on, progress follows from where the window was.
  h.fix(t += 1000, offset(150), 10.0, 0.0);
  EXPECT_NEAR(num(progress_of(h), "along_leg_m"), 150.0, 0.5);
}

TEST(Window, OfflineAVehicleThatRejoinsFarAheadIsFoundWhereItRejoins) {
  // A road north; the vehicle leaves it at 500 m, drives offline on a road
  // 100 m east (off the route, so no match there confirms progress) and
  // comes back onto the route at 1700 m, more than the 500 m look-ahead
  // beyond where it left.
  Road r(nullptr, straight_leg(3000));
  Host& h = r.host;
  std::int64_t t = 0;
  json::Value progress;
  // Every route request fails: the vehicle stays offline.
  auto fix = [&](LngLat p) {
    h.fix(t, p, 10.0, 0.0);
    t += 1000;
    progress = progress_of(h);
    if (!h.of_type("need_route").empty()) h.failed(h.request_id());
  };
  for (double m = 0; m <= 500; m += 10) fix(offset(m));
  for (double m = 510; m < 1700; m += 10) fix(offset(m, 100));
  EXPECT_NE(progress.find("return_to_route"), nullptr);
  fix(offset(1700));
  EXPECT_EQ(progress.find("return_to_route"), nullptr);
  EXPECT_NEAR(num(progress, "along_leg_m"), 1700.0, 1.0);
  EXPECT_NEAR(num(*progress.find("snapped"), "off_m"), 0.0, 0.5);
  fix(offset(1710));
  EXPECT_NEAR(num(progress, "along_leg_m"), 1710.0, 1.0);
}

}  // namespace
}  // namespace kelo::test
