// Faster routes from traffic checks and alternatives offered at start, as a
// host sees them through the C exports.
#include <gtest/gtest.h>

#include "drive.h"

namespace kelo::test {
namespace {

// The trip's traffic with this snapshot (raw JSON), or none when empty.
std::string traffic(const std::string& snapshot) {
  return snapshot.empty() ? "" : "{\"snapshot\":" + snapshot + "}";
}

// A straight 2 km road north whose whole drive takes `time_s`.
std::string road_answer(double time_s, const std::string& traffic) {
  return to_text(
      RouteAnswer{.trip = {.legs = {AnswerLeg{north_line(0, 2000), {{0, time_s}}, time_s}},
                           .traffic = traffic}});
}

// A run on that road, standing at its start, whose traffic is checked every
// second; the checked time is the whole drive's time.
struct Checked {
  Host host;
  explicit Checked(double time_s, const std::string& traffic, bool auto_reroute = false)
      : host(auto_reroute ? "{\"traffic_check_ms\":1000,\"lost_after_ms\":100000000,"
                            "\"auto_traffic_reroute\":true}"
                          : "{\"traffic_check_ms\":1000,\"lost_after_ms\":100000000}") {
    host.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" +
               stop_json("end", offset(2000)) + "]}");
    host.answer(host.request_id(), road_answer(time_s, traffic));
    host.fix(0, offset(0), 0, 0);
  }
  // The next fix asks for a traffic check; `answer` answers it.
  std::string check(std::int64_t t, const std::string& answer) {
    host.fix(t, offset(0), 0, 0);
    EXPECT_EQ(host.last_types(), "progress need_route");
    EXPECT_EQ(*host.of_type("need_route")[0].find("purpose")->string(), "traffic_check");
    return host.answer(host.request_id(), answer);
  }
  std::string accept() { return host.keep(kelo_accept_faster(host.handle())); }
};

TEST(FasterRoute, OfferedWhenTheTrafficChangedAndItIsClearlyFaster) {
  EXPECT_EQ(Checked(1500, traffic("\"a\"")).check(1000, road_answer(1300, traffic("\"b\""))),
            R"([{"length_m":2000.0,"saves_s":200.0,"taken":false,"time_s":1300.0,)"
            R"("traffic":{"snapshot":"b"},"type":"faster_route"}])");
  struct Case {
    const char* name;
    std::string followed;  // snapshot of the followed route's traffic, raw JSON
    double checked_s;
    std::string offered;
    double offered_s;
    bool faster;
  };
  const Case cases[] = {
      {"same snapshot", "\"a\"", 1500, "\"a\"", 100, false},
      {"saves 200 of 3000: under 10 %", "\"a\"", 3000, "\"b\"", 2800, false},
      {"saves exactly faster_by_s", "\"a\"", 1500, "\"b\"", 1320, true},
      {"saves 179", "\"a\"", 1500, "\"b\"", 1321, false},
      {"followed route without traffic", "", 1500, "\"b\"", 1300, true},
      {"followed snapshot not a string", "7", 1500, "\"b\"", 1300, true},
      {"offered route without traffic", "\"a\"", 1500, "", 100, false},
      {"offered snapshot not a string", "\"a\"", 1500, "7", 100, false},
      {"both without traffic", "", 1500, "", 100, false},
  };
  for (const Case& c : cases) {
    Checked run(c.checked_s, traffic(c.followed));
    std::string got = run.check(1000, road_answer(c.offered_s, traffic(c.offered)));
    EXPECT_EQ(types(got), c.faster ? "faster_route" : "") << c.name;
    if (c.faster) {
      EXPECT_DOUBLE_EQ(*run.host.of_type("faster_route")[0].find("saves_s")->number(),
                       c.checked_s - c.offered_s)
          << c.name;
    }
  }
}

TEST(FasterRoute, AcceptingTakesTheLatestFasterOfferOnce) {
  Checked run(1500, traffic("\"a\""));
  EXPECT_EQ(run.accept(), "[]");
  run.check(1000, road_answer(1300, traffic("\"b\"")));
  // A later answer that is not faster leaves the offer as it was.
  EXPECT_EQ(run.check(2000, road_answer(1490, traffic("\"c\""))), "[]");
  run.accept();
  EXPECT_EQ(run.host.last_types(), "route reroute");
  json::Value route = *run.host.of_type("route")[0].find("route");
  EXPECT_EQ(json::to_text(*route.find("traffic")), R"({"snapshot":"b"})");
  EXPECT_EQ(*run.host.of_type("reroute")[0].find("reason")->string(), "traffic");
  EXPECT_EQ(run.accept(), "[]");
  // The new route is followed.
  run.host.fix(3000, offset(0), 0, 0);
  EXPECT_EQ(*run.host.of_type("progress")[0].find("progress")->find("run_left_s")->number(), 1300);
}

TEST(FasterRoute, NothingToAcceptWhileRerouting) {
  Checked run(1500, traffic("\"a\""));
  run.check(1000, road_answer(1300, traffic("\"b\"")));
  run.host.keep(kelo_set_avoid(run.host.handle(), "[\"tolls\"]"));
  ASSERT_EQ(run.host.last_types(), "state need_route");
  std::uint64_t reroute = run.host.request_id();
  EXPECT_EQ(run.accept(), "[]");
  // The reroute's route replaces the offer.
  run.host.answer(reroute, road_answer(1400, traffic("\"c\"")));
  EXPECT_EQ(run.host.last_types(), "route reroute state");
  EXPECT_EQ(run.accept(), "[]");
}

TEST(FasterRoute, TakenAtOnceWithAutoTrafficReroute) {
  Checked run(1500, traffic("\"a\""), true);
  run.check(1000, road_answer(1300, traffic("\"b\"")));
  EXPECT_EQ(run.host.last_types(), "faster_route route reroute");
  EXPECT_EQ(*run.host.of_type("faster_route")[0].find("taken")->boolean(), true);
  EXPECT_EQ(*run.host.of_type("reroute")[0].find("reason")->string(), "traffic");
  EXPECT_EQ(run.accept(), "[]");
  run.host.fix(2000, offset(0), 0, 0);
  EXPECT_EQ(*run.host.of_type("progress")[0].find("progress")->find("run_left_s")->number(), 1300);
}

TEST(FasterRoute, ATrafficAnswerAfterArrivalChangesNothing) {
  Checked run(1500, traffic("\"a\""), true);
  Host& h = run.host;
  h.fix(1000, offset(500), 10, 0);
  ASSERT_EQ(h.last_types(), "progress need_route");
  std::uint64_t check = h.request_id();
  for (int i = 2; i <= 4; ++i) h.fix(1000 + 50000 * (i - 1), offset(500.0 * i), 10, 0);
  ASSERT_EQ(h.last_types(), "progress approach arrive state");
  EXPECT_EQ(h.answer(check, road_answer(100, traffic("\"b\""))), "[]");
}

// A run through two stops, A at 1 km and B at 2 km north, whose start answer
// carries two alternatives for the way to A.
RouteAnswer alternative(double time_s, double length_km) {
  AnswerLeg leg{{offset(0), offset(500, 50), offset(1000)}, {{0, time_s}}, time_s};
  leg.length = length_km;
  return {.trip = {.legs = {leg}}};
}

const std::string kTwoStops = "{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" +
                              stop_json("A", offset(1000)) + "," + stop_json("B", offset(2000)) +
                              "],\"alternatives\":2}";

std::string two_stop_answer() {
  return to_text(RouteAnswer{.trip = {.legs = {AnswerLeg{north_line(0, 1000), {{0, 100}}, 100},
                                               AnswerLeg{north_line(1000, 2000), {{0, 100}}, 100}}},
                             .alternatives = {alternative(90, 1.0), alternative(120, 1.2)}});
}

// index, time, length, both deltas and the number of shape points of every
// offered alternative.
std::string offered(const Host& h) {
  std::string out;
  for (const json::Value& e : h.of_type("alternatives")) {
    for (const json::Value& r : *e.find("routes")->array()) {
      std::string item;
      for (const char* key : {"index", "time_s", "length_m", "delta_time_s", "delta_length_m"}) {
        if (!item.empty()) item += ' ';
        item += json::to_text(*r.find(key));
      }
      item += ' ';
      item += std::to_string(r.find("shape")->array()->size());
      out += (out.empty() ? "" : " | ") + item;
    }
  }
  return out;
}

TEST(Alternatives, OfferedAtStartWithDeltasToTheFirstLeg) {
  Host h;
  h.start(kTwoStops);
  h.answer(h.request_id(), two_stop_answer());
  EXPECT_EQ(h.last_types(), "route alternatives state");
  EXPECT_EQ(offered(h), "0 90.0 1000.0 -10.0 0.0 3 | 1 120.0 1200.0 20.0 200.0 3");
  json::Value first = h.of_type("alternatives")[0].find("routes")->array()->at(0);
  EXPECT_EQ(json::to_text(*first.find("toll")) + json::to_text(*first.find("highway")) +
                json::to_text(*first.find("ferry")),
            "falsefalsefalse");
}

TEST(Alternatives, NoOfferWithoutWantingOrWithoutAFirstLeg) {
  const std::string alternatives = "\"alternatives\":[" + to_text(alternative(90, 1.0)) + "," +
                                   to_text(alternative(120, 1.2)) + "]";
  struct Case {
    const char* name;
    std::string start;
    std::string answer;
    bool followed;
  };
  const Case cases[] = {
      {"not asked for",
       "{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" + stop_json("A", offset(1000)) + "]}",
       two_stop_answer(), true},
      {"own route without legs", kTwoStops,
       "{\"trip\":{\"legs\":[],\"summary\":{\"length\":0,\"time\":0}}," + alternatives + "}",
       false},
  };
  for (const Case& c : cases) {
    Host h;
    h.start(c.start);
    h.answer(h.request_id(), c.answer);
    if (c.followed) {
      EXPECT_EQ(h.last_types(), "route state") << c.name;
    }
    EXPECT_TRUE(h.of_type("alternatives").empty()) << c.name;
    EXPECT_EQ(h.keep(kelo_choose_alternative(h.handle(), 0)), "[]") << c.name;
  }
}

TEST(Alternatives, ChoosingSwapsTheFirstLeg) {
  Host h;
  EXPECT_EQ(h.keep(kelo_choose_alternative(h.handle(), 0)), "[]");
  h.start(kTwoStops);
  std::uint64_t id = h.request_id();
  EXPECT_EQ(h.keep(kelo_choose_alternative(h.handle(), 0)), "[]");  // still loading
  h.answer(id, two_stop_answer());
  // Out of range: nothing, and the offer stays as it was.
  EXPECT_EQ(h.keep(kelo_choose_alternative(h.handle(), 5)), "[]");
  h.keep(kelo_choose_alternative(h.handle(), 1));
  EXPECT_EQ(h.last_types(), "route reroute alternatives");
  json::Value route = *h.of_type("route")[0].find("route");
  EXPECT_EQ(json::to_text(*route.find("time_s")), "220.0");
  EXPECT_EQ(json::to_text(*route.find("length_m")), "2200.0");
  const json::Array& legs = *route.find("legs")->array();
  ASSERT_EQ(legs.size(), 2u);
  EXPECT_EQ(json::to_text(*legs[0].find("time_s")), "120.0");
  EXPECT_EQ(legs[0].find("shape")->array()->size(), 3u);
  EXPECT_EQ(legs[1].find("shape")->array()->size(), 11u);
  EXPECT_EQ(*h.of_type("reroute")[0].find("reason")->string(), "alternative");
  // The old first leg is now offered in the chosen one's place.
  EXPECT_EQ(offered(h), "0 90.0 1000.0 -30.0 -200.0 3 | 1 100.0 1000.0 -20.0 -200.0 11");
  // Choosing it again brings the first route back.
  h.keep(kelo_choose_alternative(h.handle(), 1));
  route = *h.of_type("route")[0].find("route");
  EXPECT_EQ(json::to_text(*route.find("time_s")), "200.0");
  EXPECT_EQ(json::to_text(*route.find("length_m")), "2000.0");
  EXPECT_EQ(offered(h), "0 90.0 1000.0 -10.0 0.0 3 | 1 120.0 1200.0 20.0 200.0 3");
}

TEST(Alternatives, TheOfferLapses) {
  const std::string kWithdrawn = R"({"routes":[],"type":"alternatives"})";
  auto withdrawn = [&](const Host& h) {
    auto a = h.of_type("alternatives");
    return a.size() == 1 && json::to_text(a[0]) == kWithdrawn;
  };
  auto started = [](Host& h) {
    h.start(kTwoStops);
    h.answer(h.request_id(), two_stop_answer());
  };
  {
    SCOPED_TRACE("30 s after the first time known");
    Host h("{\"lost_after_ms\":100000000}");
    started(h);
    h.fix(10000, offset(0), 10, 0);
    h.tick(40000);
    EXPECT_FALSE(withdrawn(h));
    h.tick(40001);
    EXPECT_TRUE(withdrawn(h));
    EXPECT_EQ(h.keep(kelo_choose_alternative(h.handle(), 0)), "[]");
  }
  {
    SCOPED_TRACE("300 m driven");
    Host h;
    started(h);
    h.fix(0, offset(0), 10, 0);
    h.fix(1000, offset(290), 10, 0);
    EXPECT_FALSE(withdrawn(h));
    h.fix(2000, offset(310), 10, 0);
    EXPECT_TRUE(withdrawn(h));
  }
  {
    SCOPED_TRACE("the first stop passed");
    Host h("{\"alternatives_window_m\":5000,\"alternatives_window_ms\":1000000}");
    started(h);
    h.fix(0, offset(0), 10, 0);
    h.fix(50000, offset(500), 10, 0);
    EXPECT_FALSE(withdrawn(h));
    h.fix(100000, offset(1000), 10, 0);
    EXPECT_EQ(h.last_types(), "progress approach arrive alternatives");
    EXPECT_TRUE(withdrawn(h));
  }
  {
    SCOPED_TRACE("a new route");
    Host h;
    started(h);
    h.fix(0, offset(0), 10, 0);
    h.keep(kelo_set_avoid(h.handle(), "[\"tolls\"]"));
    h.answer(h.request_id(), two_stop_answer());
    EXPECT_EQ(h.last_types(), "route alternatives reroute state");
    EXPECT_TRUE(withdrawn(h));
  }
}

}  // namespace
}  // namespace kelo::test

namespace kelo::test {
namespace {

TEST(FasterRoute, ACheckAskedBeforeAStopWasPassedNoLongerApplies) {
  Host host(
      "{\"traffic_check_ms\":1000,\"lost_after_ms\":100000000,\"auto_traffic_reroute\":true}");
  host.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" + stop_json("a", offset(1000)) +
             "," + stop_json("b", offset(2000)) + "]}");
  auto answer = [](double time_s, const std::string& snapshot) {
    return to_text(RouteAnswer{
        .trip = {.legs = {AnswerLeg{north_line(0, 1000), {{0, time_s / 2}}, time_s / 2},
                          AnswerLeg{north_line(1000, 2000), {{0, time_s / 2}}, time_s / 2}},
                 .traffic = traffic(snapshot)}});
  };
  host.answer(host.request_id(), answer(1500, "\"a\""));
  host.fix(0, offset(0), 0, 0);
  host.fix(1000, offset(0), 0, 0);
  ASSERT_EQ(host.last_types(), "progress need_route");
  std::uint64_t check = host.request_id();
  for (int i = 1; i <= 10; ++i) host.fix(1000 + 10000 * i, offset(100.0 * i), 10, 0);
  ASSERT_NE(host.last().find("\"type\":\"arrive\""), std::string::npos);
  // The answer still leads to the stop just served: nothing is offered or taken.
  EXPECT_EQ(host.answer(check, answer(100, "\"b\"")), "[]");
  EXPECT_EQ(take(kelo_stops_left(host.handle())).find("\"id\":\"a\""), std::string::npos);
}

}  // namespace
}  // namespace kelo::test
