// Starting guidance, answers and failures, retries and the avoid list, as a
// host sees them through the C exports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "controller/controller.h"
#include "drive.h"

namespace kelo::test {
namespace {

const std::string kOneStop =
    "{\"from\":{\"lng\":13.0,\"lat\":52.0},\"heading\":87.4,\"stops\":[{\"id\":\"end\",\"at\":{"
    "\"lng\":13.5,\"lat\":52.5}}],\"alternatives\":2,\"avoid\":[\"tolls\"]}";

TEST(Start, AsksForTheFirstRouteWithThreeBodies) {
  Host host;
  EXPECT_EQ(
      host.start(kOneStop),
      R"([{"state":"loading","type":"state"},{"id":1,"open_body":{"alternatives":2,"avoid":["tolls"],)"
      R"("costing":"auto","from":{"heading":87,"lat":52.0,"lng":13.0},"language":"en-US",)"
      R"("nav_attributes":true,"stops":[{"id":"end","lat":52.5,"lng":13.5}],"traffic":"live",)"
      R"("turn_lanes":true,"units":"kilometers"},"purpose":"start","reason":null,"request":{)"
      R"("alternatives":2,"avoid":["tolls"],"costing":"auto","extra":{},"from":{"lat":52.0,)"
      R"("lng":13.0},"heading":87.4,"language":"en-US","stops":[{"at":{"lat":52.5,"lng":13.5},)"
      R"("id":"end","is_end":false,"order_ids":[],"stop_number":null}],"units":"kilometers"},)"
      R"("spath_body":{"alternates":2,"costing":"auto","costing_options":{"auto":{"use_tolls":0}},)"
      R"("directions_type":"instructions","language":"en-US","locations":[{"heading":87,)"
      R"("heading_tolerance":45,"lat":52.0,"lon":13.0,"type":"break"},{"lat":52.5,"lon":13.5,)"
      R"("type":"break"}],"nav_attributes":true,"turn_lanes":true,"units":"kilometers"},)"
      R"("superroute_body":{"alternatives":2,"avoid":["tolls"],"from":{"heading":87,"lat":52.0,)"
      R"("lng":13.0},"language":"en-US","nav_attributes":true,"stops":[{"lat":52.5,"lng":13.5}],)"
      R"("turn_lanes":true,"units":"kilometers"},"type":"need_route"}])");
}

TEST(Start, ANewStartMakesTheOldAnswerStale) {
  Host host;
  host.start(kOneStop);
  EXPECT_EQ(host.request_id(), 1u);
  host.start(kOneStop);
  EXPECT_EQ(host.request_id(), 2u);
  EXPECT_EQ(host.answer(1, fixture("berlin_one_leg.json")), "[]");
  host.answer(2, fixture("berlin_one_leg.json"));
  EXPECT_EQ(host.last_types(), "route announcement state");
  auto state = host.of_type("state");
  EXPECT_EQ(json::to_text(state[0]), R"({"state":"guiding","type":"state"})");
  auto ann = host.of_type("announcement");
  EXPECT_EQ(json::to_text(*ann[0].find("announcement")),
            R"({"kind":"pre","leg":0,"maneuver":0,"text":"Drive west on Karl-Marx-Allee, B 1. )"
            R"(Then Turn right onto Lebuser Straße."})");
}

TEST(Start, UnusableOrFailedStartIsFinal) {
  for (int variant = 0; variant < 3; ++variant) {
    Host host;
    host.start(kOneStop);
    if (variant == 0) host.answer(1, "{\"session\":\"s1\"}");
    if (variant == 1) host.answer(1, "not json");
    if (variant == 2) host.failed(1);
    EXPECT_EQ(host.last(), R"([{"state":"failed","type":"state"}])") << variant;
    EXPECT_EQ(host.tick(100000), "[]");
  }
}

TEST(Start, ANullAnswerActsAsAFailure) {
  Host host;
  host.start(kOneStop);
  EXPECT_EQ(host.keep(kelo_route_answer(host.handle(), 1, nullptr)),
            R"([{"state":"failed","type":"state"}])");
}

// A straight 2 km road north with one stop at its end.
struct Straight {
  Host host;
  std::uint64_t id = 0;
  explicit Straight(const char* options = nullptr) : host(options) {
    host.start("{\"from\":" + std::string("{\"lng\":13.4,\"lat\":52.5}") + ",\"stops\":[" +
               stop_json("end", offset(2000)) + "]}");
    host.answer(host.request_id(),
                route_answer({AnswerLeg{north_line(0, 2000), {{0, 200, "Go north."}}, 200}}));
  }
};

TEST(Reroute, OffRouteFixesAskForANewRouteAndItsAnswerIsInstalled) {
  Straight s;
  Host& h = s.host;
  for (int i = 0; i < 6; ++i) h.fix(1000 * i, offset(100.0 * i, 60), 10, 0);
  EXPECT_EQ(h.last_types(), "progress state need_route");
  EXPECT_EQ(h.of_type("state")[0].find("state")->string()->c_str(), std::string("rerouting"));
  auto need = h.of_type("need_route")[0];
  EXPECT_EQ(*need.find("purpose")->string(), "reroute");
  EXPECT_EQ(*need.find("reason")->string(), "off_route");
  std::uint64_t id = h.request_id();
  h.answer(id, route_answer({AnswerLeg{north_line(500, 2000), {{0, 150}}, 150}}));
  EXPECT_EQ(h.last_types(), "route reroute state");
}

TEST(Reroute, FailuresBackOffAndTheTickRetries) {
  Straight s("{\"lost_after_ms\":100000000}");
  Host& h = s.host;
  for (int i = 0; i < 6; ++i) h.fix(1000 * i, offset(100.0 * i, 60), 10, 0);
  std::uint64_t id = h.request_id();
  h.failed(id);
  EXPECT_EQ(h.last(),
            R"([{"state":"guiding","type":"state"},{"online":false,"type":"connection"}])");
  // now is 5000: the retry falls due at 10000.
  EXPECT_EQ(h.tick(9999), "[]");
  h.tick(10000);
  EXPECT_EQ(h.last_types(), "need_route");
  EXPECT_EQ(*h.of_type("need_route")[0].find("reason")->string(), "off_route");
  std::int64_t expected_delays[] = {10000, 20000, 40000, 60000, 60000};
  std::int64_t t = 10000;
  for (std::int64_t delay : expected_delays) {
    h.failed(h.request_id());
    EXPECT_EQ(h.last(), "[]");  // already offline and guiding
    EXPECT_EQ(h.tick(t + delay - 1), "[]");
    h.tick(t + delay);
    EXPECT_EQ(h.last_types(), "need_route") << delay;
    t += delay;
  }
  h.answer(h.request_id(), route_answer({AnswerLeg{north_line(500, 2000), {{0, 150}}, 150}}));
  EXPECT_EQ(h.last_types(), "connection route reroute");
}

TEST(SetAvoid, SameWordsChangeNothingOthersReroute) {
  Straight s;
  Host& h = s.host;
  h.fix(0, offset(0), 10, 0);
  EXPECT_EQ(h.keep(kelo_set_avoid(h.handle(), "[\"x\"]")), "[]");
  h.keep(kelo_set_avoid(h.handle(), "[\"ferries\",\"Tolls\",\"tolls\",\"ferries\"]"));
  EXPECT_EQ(h.last_types(), "state need_route");
  auto need = h.of_type("need_route")[0];
  EXPECT_EQ(*need.find("reason")->string(), "options_changed");
  EXPECT_EQ(json::to_text(*need.find("request")->find("avoid")), R"(["tolls","ferries"])");
  // Even with that reroute pending, a different list asks again.
  h.keep(kelo_set_avoid(h.handle(), "[\"unpaved\"]"));
  EXPECT_EQ(h.last_types(), "need_route");
  EXPECT_EQ(h.request_id(), 3u);
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

const char* kPatient = "{\"lost_after_ms\":100000000}";

// Six fixes 60 m east of the road starting `north_m` along it: enough to
// ask for a reroute. Returns the id of the need_route.
std::uint64_t leave_road(Host& h, std::int64_t t0, double north_m = 0.0) {
  for (int i = 0; i < 6; ++i) h.fix(t0 + 1000 * i, offset(north_m + 100.0 * i, 60), 10, 0);
  EXPECT_EQ(h.of_type("need_route").size(), 1u) << h.last();
  return h.request_id();
}

// `more`: raw top-level members of the answer.
std::string rest_of_road(const std::string& more = "") {
  return to_text(RouteAnswer{.trip = {.legs = {AnswerLeg{north_line(500, 2000), {{0, 150}}, 150}}},
                             .more = more});
}

// The "session" of the open body of the last need_route, or "-" when absent.
std::string sent_session(const Host& h) {
  auto need = h.of_type("need_route");
  if (need.empty()) return "(no need_route)";
  const json::Value* s = need.back().find("open_body")->find("session");
  return s ? *s->string() : "-";
}

TEST(Answers, StaleIdsChangeNothing) {
  Host h(kPatient);
  h.start(kOneStop);
  for (std::uint64_t id :
       {std::uint64_t{0}, std::uint64_t{2}, std::numeric_limits<std::uint64_t>::max()}) {
    EXPECT_EQ(h.answer(id, fixture("berlin_one_leg.json")), "[]") << id;
    EXPECT_EQ(h.failed(id), "[]") << id;
    EXPECT_EQ(h.keep(kelo_route_answer(h.handle(), id, nullptr)), "[]") << id;
  }
  h.answer(1, fixture("berlin_one_leg.json"));
  EXPECT_EQ(h.last_types(), "route announcement state");
  // Answered once: the same id again is stale, and a late failure does not go offline.
  EXPECT_EQ(h.answer(1, fixture("berlin_one_leg.json")), "[]");
  EXPECT_EQ(h.failed(1), "[]");

  // A forced reroute replaces the pending one: the older id is stale.
  Straight s(kPatient);
  std::uint64_t first = leave_road(s.host, 0);
  s.host.keep(kelo_set_avoid(s.host.handle(), "[\"tolls\"]"));
  std::uint64_t second = s.host.request_id();
  ASSERT_EQ(second, first + 1);
  EXPECT_EQ(s.host.failed(first), "[]");
  EXPECT_EQ(s.host.answer(first, rest_of_road()), "[]");
  s.host.answer(second, rest_of_road());
  EXPECT_EQ(s.host.last_types(), "route reroute state");
  EXPECT_EQ(*s.host.of_type("reroute")[0].find("reason")->string(), "options_changed");
}

TEST(Answers, UnusableAnswersCountAsFailures) {
  const std::string valid = rest_of_road();
  const std::string texts[] = {
      "not json",
      "{\"trip\":",
      "[]",
      "{}",
      "{\"trip\":{}}",
      "{\"trip\":{\"legs\":[]}}",  // reads, but there is nothing to follow
      "{\"trip\":{\"legs\":[{\"summary\":{\"length\":1.0,\"time\":1.0}}]}}",
      valid.substr(0, valid.size() - 1) + ",\"stops\":[{\"lng\":13.4}]}",
  };
  for (const std::string& text : texts) {
    Host start;
    start.start(kOneStop);
    EXPECT_EQ(start.answer(1, text), R"([{"state":"failed","type":"state"}])") << text;

    Straight s(kPatient);
    Host& h = s.host;
    std::uint64_t id = leave_road(h, 0);
    EXPECT_EQ(h.answer(id, text),
              R"([{"state":"guiding","type":"state"},{"online":false,"type":"connection"}])")
        << text;
    // The old route is still followed, and the retry goes out on time.
    h.fix(6000, offset(600), 10, 0);
    EXPECT_EQ(h.last_types(), "progress") << text;
    EXPECT_EQ(h.tick(9999), "[]") << text;
    h.tick(10000);
    EXPECT_EQ(h.last_types(), "need_route") << text;
  }
}

TEST(Session, KeptFromAnswersAndSentInTheOpenBodyOnly) {
  Host h(kPatient);
  h.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" + stop_json("end", offset(2000)) +
          "]}");
  EXPECT_EQ(sent_session(h), "-");
  h.answer(1,
           to_text(RouteAnswer{.trip = {.legs = {AnswerLeg{north_line(0, 2000), {{0, 200}}, 200}}},
                               .session = "s1"}));
  leave_road(h, 0);
  EXPECT_EQ(sent_session(h), "s1");
  auto need = h.of_type("need_route")[0];
  EXPECT_EQ(need.find("superroute_body")->find("session"), nullptr);
  EXPECT_EQ(need.find("spath_body")->find("session"), nullptr);

  // An empty string or a number leaves it as it is.
  h.answer(h.request_id(), rest_of_road("\"session\":\"\""));
  leave_road(h, 20000, 500);
  EXPECT_EQ(sent_session(h), "s1");
  h.answer(h.request_id(), rest_of_road("\"session\":7"));
  leave_road(h, 40000, 500);
  EXPECT_EQ(sent_session(h), "s1");

  // Even an answer without a route hands over its session.
  h.answer(h.request_id(), "{\"session\":\"s3\"}");
  EXPECT_EQ(h.last_types(), "state connection");
  h.tick(50000);
  EXPECT_EQ(sent_session(h), "s3");

  // A new start forgets it, also when it follows an unusable start answer.
  h.start(kOneStop);
  EXPECT_EQ(sent_session(h), "-");
  h.answer(h.request_id(), "{\"session\":\"s4\"}");
  EXPECT_EQ(h.last_types(), "state");
  h.start(kOneStop);
  EXPECT_EQ(sent_session(h), "-");
}

TEST(Retry, ABackOnlineAnswerStartsTheBackOffAgain) {
  Straight s(kPatient);
  Host& h = s.host;
  h.failed(leave_road(h, 0));
  h.tick(10000);
  h.failed(h.request_id());  // second failure: 10 s
  h.tick(20000);
  h.answer(h.request_id(), rest_of_road());
  EXPECT_EQ(h.last_types(), "connection route reroute");
  EXPECT_EQ(json::to_text(h.of_type("connection")[0]), R"({"online":true,"type":"connection"})");
  // Offline again: one "connection" and the first delay.
  h.failed(leave_road(h, 40000, 500));
  EXPECT_EQ(h.last_types(), "state connection");
  EXPECT_EQ(h.tick(49999), "[]");
  h.tick(50000);
  EXPECT_EQ(h.last_types(), "need_route");
}

TEST(Retry, AFailedTrafficCheckIsRetriedAsATrafficCheck) {
  Straight s("{\"lost_after_ms\":100000000,\"traffic_check_ms\":3000}");
  Host& h = s.host;
  h.fix(0, offset(0), 10, 0);
  h.fix(3000, offset(30), 10, 0);
  ASSERT_EQ(h.last_types(), "progress need_route");
  auto need = h.of_type("need_route")[0];
  EXPECT_EQ(*need.find("purpose")->string(), "traffic_check");
  EXPECT_EQ(h.failed(h.request_id()), R"([{"online":false,"type":"connection"}])");
  EXPECT_EQ(h.tick(7999), "[]");
  h.tick(8000);
  ASSERT_EQ(h.last_types(), "need_route");
  EXPECT_EQ(*h.of_type("need_route")[0].find("purpose")->string(), "traffic_check");
  EXPECT_EQ(json::to_text(*h.of_type("need_route")[0].find("reason")), "null");
}

TEST(Retry, DelaysSaturateAtTheEndOfTheClock) {
  struct Case {
    std::int64_t t0;   // first off-road fix; the request is made at t0 + 5000
    std::int64_t due;  // when the first retry falls due
  } cases[] = {
      {-2500, 7500},
      {kMax - 11000, kMax - 1000},
      {kMax - 7000, kMax},  // now + 5 s would overflow
      {kMax - 5000, kMax},
  };
  for (const Case& c : cases) {
    Straight s(kPatient);
    Host& h = s.host;
    h.failed(leave_road(h, c.t0));
    EXPECT_EQ(h.last_types(), "state connection") << c.t0;
    EXPECT_EQ(h.tick(c.due - 1), "[]") << c.t0;
    h.tick(c.due);
    EXPECT_EQ(h.last_types(), "need_route") << c.t0;
    // Later failures still time their retry without overflowing.
    h.failed(h.request_id());
    h.tick(kMax);
    EXPECT_EQ(h.of_type("need_route").size(), 1u) << c.t0;
  }
}

TEST(Retry, AFailureBeforeAnyClockIsTimedByTheNextFixOrTick) {
  for (bool by_tick : {true, false}) {
    for (std::int64_t t : {std::int64_t{1000}, kMax - 3000}) {
      Controller c{NavOptions{}};
      Events out;
      c.execute(cmd::Start{*read_start_params(kOneStop)}, out);
      c.execute(cmd::RouteAnswer(1, fixture("berlin_one_leg.json")), out);
      ASSERT_EQ(c.mode, Mode::Guiding);
      ASSERT_FALSE(c.now);
      // A reroute that fails while the controller has never been given a time.
      for (std::uint64_t failures : {0u, 1u}) {
        c.mode = Mode::Rerouting;
        c.run.connection.send(PendingRequest{RoutePurpose::Reroute, RerouteReason::StopsChanged, 0,
                                             0.0, c.next_id++});
        out.clear();
        c.execute(cmd::RouteFailed{c.run.connection.pending()->id}, out);
        EXPECT_EQ(c.mode, Mode::Guiding);
        EXPECT_EQ(c.run.connection.retry().state, RetryState::Untimed);
        EXPECT_EQ(c.run.connection.retry().failures, failures);
        EXPECT_EQ(c.run.connection.retry().kind, RetryKind::StopsChanged);
      }
      EXPECT_EQ(out.size(), 1u);  // the second failure: already offline
      if (by_tick)
        c.execute(cmd::Tick{t}, out);
      else
        c.execute(cmd::Update{Fix{10.0, 0.0, 5.0, 13.4, 52.5, t}}, out);
      EXPECT_EQ(c.run.connection.retry().state, RetryState::Timed);
      EXPECT_EQ(c.run.connection.retry().at_ms, t == 1000 ? 11000 : kMax) << by_tick;
    }
  }
}

// Three legs north, 1 km each, for three stops.
std::string three_stop_start(const std::string& more0 = "", const std::string& more1 = "",
                             const std::string& more2 = "") {
  return "{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" +
         stop_json("s1", offset(1000), more0) + "," + stop_json("s2", offset(2000), more1) + "," +
         stop_json("s3", offset(3000), more2) + "]}";
}

std::string listed(LngLat p, const std::string& more = "") {
  std::string s = "{\"lat\":";
  json::write_double(s, p.lat);
  s += ",\"lng\":";
  json::write_double(s, p.lng);
  return s + (more.empty() ? "" : "," + more) + "}";
}

// `more`: raw top-level members of the answer.
std::string three_legs(const std::string& more = "") {
  return to_text(RouteAnswer{.trip = {.legs = {AnswerLeg{north_line(0, 1000), {{0, 100}}, 100},
                                               AnswerLeg{north_line(1000, 2000), {{0, 100}}, 100},
                                               AnswerLeg{north_line(2000, 3000), {{0, 100}}, 100}}},
                             .more = more});
}

std::string stops_left(Host& h) {
  return take(kelo_stops_left(h.handle()));
}

// Guided along three_legs() with stops carrying their own data, a reroute
// asked for after one fix.
void reroute_three(Host& h) {
  h.start(three_stop_start("\"extra\":{\"note\":\"x\"}", "\"approach\":{\"walk_m\":5}",
                           "\"approach\":{\"walk_m\":9}"));
  h.answer(1, three_legs());
  h.fix(0, offset(0), 10, 0);
  h.keep(kelo_set_avoid(h.handle(), "[\"tolls\"]"));
  ASSERT_EQ(h.last_types(), "state need_route");
}

TEST(InstallRoute, ExchangesStopDataWhenTheCountsAgree) {
  struct Case {
    std::string stops;
    std::string route_stops;  // as the "route" event writes them
    std::string left;         // kelo_stops_left afterwards; empty: as before
  } cases[] = {
      {"\"stops\":[" + listed(offset(1000), "\"approach\":{\"walk_m\":40}") + "," +
           listed(offset(2000), "\"extra\":{\"gate\":2}") + "," +
           listed(offset(3000), "\"approach\":{\"walk_m\":1},\"end\":true") + "]",
       // stop 1 gets the host's extra; stop 2 the host's approach; stop 3 keeps its own
       "[{\"approach\":{\"walk_m\":40},\"at\":" + listed(offset(1000)) +
           ",\"extra\":{\"note\":\"x\"},\"id\":\"stop-1\",\"is_end\":false,\"order_ids\":[],"
           "\"stop_number\":null},{\"approach\":{\"walk_m\":5},\"at\":" +
           listed(offset(2000)) +
           ",\"extra\":{\"gate\":2},\"id\":\"stop-2\",\"is_end\":false,\"order_ids\":[],"
           "\"stop_number\":null},{\"approach\":{\"walk_m\":1},\"at\":" +
           listed(offset(3000)) +
           ",\"id\":\"end\",\"is_end\":true,\"order_ids\":[],\"stop_number\":null}]",
       // the host's first stop gets the route's approach; nothing else changes
       "[{\"approach\":{\"walk_m\":40},\"at\":" + listed(offset(1000)) +
           ",\"extra\":{\"note\":\"x\"},\"id\":\"s1\",\"is_end\":false,\"order_ids\":[],"
           "\"state\":\"pending\",\"stop_number\":null},{\"approach\":{\"walk_m\":5},\"at\":" +
           listed(offset(2000)) +
           ",\"id\":\"s2\",\"is_end\":false,\"order_ids\":[],\"state\":\"pending\","
           "\"stop_number\":null},{\"approach\":{\"walk_m\":9},\"at\":" +
           listed(offset(3000)) +
           ",\"id\":\"s3\",\"is_end\":false,\"order_ids\":[],\"state\":\"pending\","
           "\"stop_number\":null}]"},
      {"\"stops\":[" + listed(offset(1000), "\"approach\":{\"walk_m\":40}") + "," +
           listed(offset(3000), "\"end\":true") + "]",
       "[{\"approach\":{\"walk_m\":40},\"at\":" + listed(offset(1000)) +
           ",\"id\":\"stop-1\",\"is_end\":false,\"order_ids\":[],\"stop_number\":null},{\"at\":" +
           listed(offset(3000)) +
           ",\"id\":\"end\",\"is_end\":true,\"order_ids\":[],\"stop_number\":null}]",
       ""},
  };
  for (const Case& c : cases) {
    Host r(kPatient);
    reroute_three(r);
    std::string before = stops_left(r);
    r.answer(r.request_id(), three_legs(c.stops));
    ASSERT_EQ(r.last_types(), "route reroute state");
    EXPECT_EQ(json::to_text(*r.of_type("route")[0].find("route")->find("stops")), c.route_stops);
    EXPECT_EQ(stops_left(r), c.left.empty() ? before : c.left);
  }
}

TEST(InstallRoute, AStartWithoutStopsTakesTheAnswersStopsWhenTheyFitTheLegs) {
  struct Case {
    std::string stops;
    const char* ids;
  } cases[] = {
      {"\"stops\":[" + listed(offset(1000), "\"order_ids\":[5,6]") + "," + listed(offset(2000)) +
           "," + listed(offset(3000), "\"end\":true") + "]",
       R"([{"id":"5,6","state":"pending"},{"id":"stop-2","state":"pending"},)"
       R"({"id":"end","state":"pending"}])"},
      {"\"stops\":[" + listed(offset(1000)) + "]", "[]"},
  };
  for (const Case& c : cases) {
    Host h;
    h.start("{\"from\":{\"lng\":13.4,\"lat\":52.5}}");
    h.answer(1, three_legs(c.stops));
    EXPECT_EQ(h.last_types(), "route state");
    EXPECT_EQ(take(kelo_stop_states(h.handle())), c.ids);
  }
}

TEST(SetAvoid, OnlyReroutesAFollowedRouteAfterAFix) {
  // Without a fix, while loading, or stopped: the list changes quietly.
  Straight quiet(kPatient);
  EXPECT_EQ(quiet.host.keep(kelo_set_avoid(quiet.host.handle(), "[\"ferries\"]")), "[]");
  leave_road(quiet.host, 0);
  EXPECT_EQ(json::to_text(*quiet.host.of_type("need_route")[0].find("request")->find("avoid")),
            R"(["ferries"])");

  Host loading;
  loading.start(kOneStop);
  loading.fix(0, offset(0));
  EXPECT_EQ(loading.keep(kelo_set_avoid(loading.handle(), "[\"ferries\"]")), "[]");
  loading.answer(1, fixture("berlin_one_leg.json"));
  EXPECT_EQ(loading.last_types(), "route announcement state");

  Straight stopped(kPatient);
  stopped.host.fix(0, offset(0));
  stopped.host.stop();
  EXPECT_EQ(stopped.host.keep(kelo_set_avoid(stopped.host.handle(), "[\"ferries\"]")), "[]");
}

TEST(RerouteRequest, CarriesThePositionHeadingAndTheStartValues) {
  struct Case {
    double speed, course;
    const char* heading;  // in "request"
  } cases[] = {
      {5.0, 10.4, "10.4"},          {2.0, 359.6, "359.6"},       {1.99, 10.0, "null"},
      {std::nan(""), 10.0, "null"}, {5.0, std::nan(""), "null"},
  };
  for (const Case& c : cases) {
    Host h(kPatient);
    h.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" + stop_json("end", offset(2000)) +
            "],\"costing\":\"bicycle\",\"language\":\"de-DE\",\"units\":\"miles\",\"extra\":{"
            "\"x\":1},\"alternatives\":2}");
    h.answer(1, route_answer({AnswerLeg{north_line(0, 2000), {{0, 200}}, 200}}));
    h.fix(1000, offset(100), c.speed, c.course);
    h.keep(kelo_set_avoid(h.handle(), "[\"ferries\"]"));
    ASSERT_EQ(h.last_types(), "state need_route");
    auto need = h.of_type("need_route")[0];
    std::string from = listed(offset(100));
    EXPECT_EQ(json::to_text(*need.find("request")),
              "{\"alternatives\":0,\"avoid\":[\"ferries\"],\"costing\":\"bicycle\",\"extra\":{"
              "\"x\":1},\"from\":" +
                  from + ",\"heading\":" + c.heading +
                  ",\"language\":\"de-DE\",\"stops\":[{\"at\":" + listed(offset(2000)) +
                  ",\"id\":\"end\",\"is_end\":false,\"order_ids\":[],\"stop_number\":null}],"
                  "\"units\":\"miles\"}");
    // The bodies are built from that request.
    const json::Value* open = need.find("open_body");
    EXPECT_EQ(*open->find("costing")->string(), "bicycle");
    EXPECT_EQ(json::to_text(*open->find("x")), "1");
    EXPECT_EQ(open->find("alternatives"), nullptr);
    EXPECT_EQ(need.find("spath_body")->find("alternates"), nullptr);
    const json::Value* h_sr = need.find("superroute_body")->find("from")->find("heading");
    if (std::string(c.heading) == "null")
      EXPECT_EQ(h_sr, nullptr);
    else
      EXPECT_EQ(json::to_text(*h_sr), c.heading == std::string("10.4") ? "10" : "360");
  }
}

}  // namespace
}  // namespace kelo::test
