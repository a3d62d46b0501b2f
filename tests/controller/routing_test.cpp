// Starting guidance, answers and failures, retries and the avoid list, as a
// host sees them through the C exports.
#include <gtest/gtest.h>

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
                make_answer({TestLeg{north_line(0, 2000), {{0, 200, "Go north."}}, 200}}));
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
  h.answer(id, make_answer({TestLeg{north_line(500, 2000), {{0, 150}}, 150}}));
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
  h.answer(h.request_id(), make_answer({TestLeg{north_line(500, 2000), {{0, 150}}, 150}}));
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

}  // namespace
}  // namespace kelo::test
