// The tick: the clock alone, dead reckoning while fixes are lost (decay,
// tunnels, limits, announcements, the fix that ends it), re-sending failed
// requests, and ticks at any time a host may send.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "controller/controller.h"
#include "drive.h"
#include "wire/options.h"

namespace kelo::test {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A straight road north from 0 to `length_m`, a shape point every 100 m.
AnswerLeg road(double length_m, AnswerAttributes attributes = {}) {
  return AnswerLeg{north_line(0, length_m), {{0, 100}}, 100, attributes};
}

std::string start_text(const AnswerLeg& leg) {
  return "{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" + stop_json("end", leg.shape.back()) +
         "]}";
}

// A run guided along one leg with one stop at its end.
struct Guided {
  Host host;
  explicit Guided(const char* options = nullptr, const AnswerLeg& leg = road(2000))
      : host(options) {
    host.start(start_text(leg));
    host.answer(host.request_id(), route_answer({leg}));
  }
};

const json::Value* progress_of(const Host& h, json::Value& keep) {
  auto p = h.of_type("progress");
  if (p.empty()) return nullptr;
  keep = p.back();
  return keep.find("progress");
}

// along_leg_m of the last result's progress; NaN without one.
double along_of(const Host& h) {
  json::Value keep;
  const json::Value* p = progress_of(h, keep);
  return p ? *p->find("along_leg_m")->number() : NAN;
}

bool estimated(const Host& h) {
  json::Value keep;
  const json::Value* p = progress_of(h, keep);
  const json::Value* e = p ? p->find("estimated") : nullptr;
  return e && e->boolean() && *e->boolean();
}

TEST(Tick, WithoutAnyFixOnlyFeedsTheClock) {
  Host fresh;
  EXPECT_EQ(fresh.tick(5000), "[]");
  Guided g;
  for (std::int64_t t : {0LL, 2000LL, 60000LL, 1000000000LL}) EXPECT_EQ(g.host.tick(t), "[]") << t;

  Controller c(NavOptions{});
  Events out;
  c.execute(cmd::Tick{5000}, out);
  c.execute(cmd::Tick{4000}, out);  // earlier than the clock: the clock keeps its value
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(c.now.value_or(-1), 5000);
  EXPECT_TRUE(c.ticking);
}

TEST(LostSignal, BeginsLostAfterMsAfterTheLastGoodFix) {
  Guided g;
  Host& h = g.host;
  h.fix(10000, offset(100), 20, 0);
  EXPECT_EQ(h.tick(11999), "[]");
  h.tick(12000);
  EXPECT_EQ(h.last_types(), "progress");
  EXPECT_TRUE(estimated(h));
  // Two seconds from the fix at a speed decaying from 20 m/s over 30 s.
  EXPECT_NEAR(along_of(h), 100 + 20 * (2 - 4 / 60.0), 0.01);
}

// Brings the vehicle to `from_m` along the road by time 0, a fix every 400 m
// (the snapping window looks 500 m ahead).
void drive_to(Host& h, double from_m, double speed) {
  std::int64_t t = -100000;
  for (double d = 0; d < from_m; d += 400, t += 1000) h.fix(t, offset(d), speed, 0);
  h.fix(0, offset(from_m), speed, 0);
}

// Last seen `from_m` along the road at `speed` at time 0, then ticks every
// second; the along distance of the estimate at each of `at` (ms).
std::vector<double> coast(Host& h, double from_m, double speed, std::vector<std::int64_t> at) {
  drive_to(h, from_m, speed);
  std::vector<double> out;
  std::int64_t t = 0;
  for (std::int64_t until : at) {
    while (t < until) {
      t += 1000;
      h.tick(t);
      if (t >= 2000) {
        EXPECT_TRUE(estimated(h)) << t;
      }
    }
    out.push_back(along_of(h));
  }
  return out;
}

TEST(LostSignal, SpeedDecaysToAStopWithoutTunnels) {
  Guided g;
  // 20 m/s decaying linearly to 0 over 30 s covers 300 m, then nothing moves.
  std::vector<double> a = coast(g.host, 0, 20, {10000, 30000, 40000, 600000});
  EXPECT_NEAR(a[0], 20 * (10 - 100 / 60.0), 0.5);
  EXPECT_NEAR(a[1], 300, 0.5);
  EXPECT_EQ(a[2], a[1]);
  EXPECT_EQ(a[3], a[1]);
}

TEST(LostSignal, TunnelKeepsTheSpeedToItsEndThenDecaysFromThere) {
  // Shape points 1 to 5 (100 m to 500 m) are in a tunnel.
  Guided g(nullptr, road(2000, {.tunnels = {{1, 5}}}));
  std::vector<double> a = coast(g.host, 151, 20, {10000, 17000, 18000, 32000, 48000, 60000});
  EXPECT_NEAR(a[0], 351, 0.5);  // full speed inside
  EXPECT_NEAR(a[1], 491, 0.5);
  // Out at 17.5 s: the decay starts there, not at the last fix.
  EXPECT_NEAR(a[2], 500 + 20 * (0.5 - 0.25 / 60.0), 0.5);
  EXPECT_NEAR(a[3], 500 + 20 * (14.5 - 14.5 * 14.5 / 60.0), 0.5);
  EXPECT_NEAR(a[4], 800, 0.5);
  EXPECT_EQ(a[5], a[4]);
}

TEST(LostSignal, LimitsOfTheEstimate) {
  struct Case {
    const char* name;
    const char* options;
    AnswerLeg leg;
    double from_m, speed;
    std::int64_t until_ms;
    double expect_m;
  };
  const double no_speed = NAN;
  const Case cases[] = {
      {"lost_max_m", "{\"lost_max_m\":100}", road(2000), 0, 20, 60000, 100},
      {"leg end", nullptr, road(2000), 1900, 20, 60000, 2000},
      {"tunnel to the leg end, lost_max_m", nullptr, road(5000, {.tunnels = {{0, 50}}}), 0, 20,
       200000, 2000},
      // A span over a single segment ([3,3] covers 300 m to 400 m) is a
      // tunnel to that segment's end.
      {"one-segment tunnel", nullptr, road(2000, {.tunnels = {{3, 3}}}), 350, 20, 60000, 700},
      {"standing", nullptr, road(2000), 100, 0, 60000, 100},
      {"no speed", nullptr, road(2000), 100, no_speed, 60000, 100},
      {"no decay time", "{\"lost_decay_ms\":0}", road(2000), 100, 20, 60000, 100},
  };
  for (const Case& c : cases) {
    Guided g(c.options, c.leg);
    EXPECT_NEAR(coast(g.host, c.from_m, c.speed, {c.until_ms})[0], c.expect_m, 1.0) << c.name;
  }
}

TEST(LostSignal, AnnouncementsAndApproachContinue) {
  // The turn at 1000 m, the stop at 1200 m; last seen at 700 m at 20 m/s.
  AnswerLeg leg{north_line(0, 1200), {{0, 60}, {10, 10, "Turn right.", "Soon turn right."}}, 70};
  Guided g(nullptr, leg);
  Host& h = g.host;
  drive_to(h, 700, 20);
  EXPECT_EQ(h.last_types(), "progress");
  std::vector<std::string> said;
  for (std::int64_t t = 2000; t <= 40000; t += 1000) {
    h.tick(t);
    EXPECT_TRUE(estimated(h));
    for (const json::Value& e : h.of_type("announcement"))
      said.push_back(*e.find("announcement")->find("text")->string());
    for (const json::Value& e : h.of_type("approach")) {
      said.push_back("approach " + *e.find("stop")->find("id")->string());
      EXPECT_LE(*e.find("distance_m")->number(), 300);
      EXPECT_GT(*e.find("distance_m")->number(), 280);
    }
  }
  EXPECT_EQ(said, (std::vector<std::string>{"Turn right.", "approach end"}));
}

TEST(LostSignal, TheNextGoodFixMatchesWhereTheVehicleReallyIs) {
  // The estimate stops near 300 m; the vehicle really is ahead of it or behind.
  for (double real : {750.0, 100.0}) {
    Guided g;
    Host& h = g.host;
    coast(h, 0, 20, {30000});
    // An inaccurate fix is ignored entirely while estimating.
    EXPECT_EQ(h.fix(30500, offset(real), 20, 0, 60.0), "[]");
    h.tick(31000);
    EXPECT_TRUE(estimated(h));
    h.fix(32000, offset(real), 20, 0);
    EXPECT_EQ(h.last_types(), "progress") << real;
    EXPECT_FALSE(estimated(h));
    EXPECT_NEAR(along_of(h), real, 0.5) << real;
    // The estimate was consumed: the next one starts from this fix.
    EXPECT_EQ(h.tick(33000), "[]");
    h.tick(34000);
    EXPECT_NEAR(along_of(h), real + 20 * (2 - 4 / 60.0), 0.5) << real;
  }
  // Without the estimate the window only looks 500 m beyond the last match.
  Guided g("{\"lost_after_ms\":100000000}");
  coast(g.host, 0, 20, {});
  g.host.fix(32000, offset(750), 20, 0);
  EXPECT_LT(along_of(g.host), 550);
}

TEST(Retry, AFailedRerouteIsResentByTheTicksWithItsReason) {
  Guided g("{\"lost_after_ms\":100000000}");
  Host& h = g.host;
  h.fix(0, offset(0), 10, 0);
  h.keep(kelo_set_avoid(h.handle(), "[\"tolls\"]"));
  ASSERT_EQ(h.last_types(), "state need_route");
  h.failed(h.request_id());
  EXPECT_EQ(h.last(),
            R"([{"state":"guiding","type":"state"},{"online":false,"type":"connection"}])");
  std::vector<std::int64_t> sent;
  for (std::int64_t t = 1000; t <= 200000; t += 1000) {
    h.tick(t);
    if (h.last() == "[]") continue;
    // Sent without changing the mode, with the reason of the failed request.
    ASSERT_EQ(h.last_types(), "need_route") << t;
    json::Value need = h.of_type("need_route")[0];
    EXPECT_EQ(*need.find("purpose")->string(), "reroute");
    EXPECT_EQ(*need.find("reason")->string(), "options_changed");
    std::uint64_t id = h.request_id();
    sent.push_back(t);
    EXPECT_EQ(h.tick(t), "[]");  // once
    EXPECT_EQ(h.failed(id), "[]");
  }
  EXPECT_EQ(sent, (std::vector<std::int64_t>{5000, 15000, 35000, 75000, 135000, 195000}));
}

TEST(Retry, WaitsWhileAnotherRequestIsPending) {
  Guided g("{\"lost_after_ms\":100000000}");
  Host& h = g.host;
  h.fix(0, offset(0), 10, 0);
  h.keep(kelo_set_avoid(h.handle(), "[\"tolls\"]"));
  h.failed(h.request_id());  // due at 5000
  h.keep(kelo_set_avoid(h.handle(), "[\"ferries\"]"));
  ASSERT_EQ(h.last_types(), "state need_route");
  std::uint64_t pending = h.request_id();
  for (std::int64_t t = 1000; t <= 20000; t += 1000) EXPECT_EQ(h.tick(t), "[]") << t;
  h.failed(pending);  // the second failure in a row: 10 s from now
  EXPECT_EQ(h.last_types(), "state");
  EXPECT_EQ(h.tick(29999), "[]");
  h.tick(30000);
  EXPECT_EQ(h.last_types(), "need_route");
}

// The controller driven through its own operations, for what the C exports
// do not show.
struct Engine {
  Controller c;
  Events out;
  explicit Engine(const char* options = "", const AnswerLeg& leg = road(2000))
      : c(*decode_options(options)) {
    c.execute(cmd::Start{*read_start_params(start_text(leg))}, out);
    c.execute(cmd::RouteAnswer(c.next_id - 1, route_answer({leg})), out);
  }
  void fix(std::int64_t t, double along_m, double speed) {
    LngLat p = offset(along_m);
    out.clear();
    c.execute(cmd::Update{Fix{speed, 0.0, 5.0, p.lng, p.lat, t}}, out);
  }
  std::string tick(std::int64_t t) {
    out.clear();
    c.execute(cmd::Tick{t}, out);
    json::Buffer s;
    events_to_json_array(s, out);
    return s.str();
  }
};

TEST(Retry, ATrafficCheckWaitsForGuiding) {
  Engine e("{\"traffic_check_ms\":1000,\"lost_after_ms\":100000000}");
  e.fix(0, 0, 10);
  e.fix(1000, 10, 10);
  ASSERT_TRUE(e.c.run.connection.pending());
  ASSERT_EQ(e.c.run.connection.pending()->purpose, RoutePurpose::TrafficCheck);
  e.out.clear();
  e.c.execute(cmd::RouteFailed{e.c.run.connection.pending()->id}, e.out);  // due at 6000
  e.c.mode = Mode::Rerouting;
  EXPECT_EQ(e.tick(7000), "[]");
  EXPECT_FALSE(e.c.run.connection.retry().fired);
  e.c.mode = Mode::Guiding;
  std::string sent = e.tick(8000);
  EXPECT_EQ(types(sent), "need_route");
  EXPECT_EQ(*parse_json(sent).array()->at(0).find("purpose")->string(), "traffic_check");
  EXPECT_TRUE(e.c.run.connection.retry().fired);
}

TEST(Tick, AnyTimeIsATimeNeverACrash) {
  struct Case {
    std::int64_t fix;
    std::vector<std::int64_t> ticks;
  };
  const Case cases[] = {
      {0, {kMax, kMax, 5000, kMin, 10000, kMax}},
      {kMin, {kMin + 1999, kMin + 2000, kMax, 0, kMax}},
      {kMax - 5000, {kMax, kMin, kMax}},
      {kMax, {kMin, -1, 0, kMax}},
      {-1, {-1000000000000000LL, 10000000000000LL, 10000000000001LL}},
  };
  for (const Case& c : cases) {
    Guided g;
    Host& h = g.host;
    h.fix(c.fix, offset(100), 20, 0);
    for (std::int64_t t : c.ticks) {
      h.tick(t);
      ASSERT_TRUE(parse_json(h.last()).is_array()) << h.last();
      double along = along_of(h);
      if (!std::isnan(along)) {
        EXPECT_GE(along, 100) << c.fix << " " << t;
        EXPECT_LE(along, 2000) << c.fix << " " << t;
      }
    }
  }
}

}  // namespace
}  // namespace kelo::test
