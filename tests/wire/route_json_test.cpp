// The route object, its legs and maneuvers, and the alternatives list as the
// host receives them: keys in byte order, doubles and integers apart, null
// versus left out.
#include "wire/route_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "route/reader.h"
#include "support.h"

namespace kelo {
namespace {

template <class T, class F>
std::string written(const T& record, F write) {
  json::Buffer out;
  json::Writer w(out);
  write(w, record);
  return out.str();
}

TEST(WriteManeuver, AbsentTextsAreNullAndAbsentValuesAreLeftOut) {
  EXPECT_EQ(written(Maneuver{}, write_maneuver),
            R"({"bearing_after":null,"begin_shape_index":0,"end_shape_index":0,)"
            R"("instruction":"","length_m":0.0,"street_names":[],"time_s":0.0,"type":0,)"
            R"("verbal_alert":null,"verbal_post":null,"verbal_pre":null,"verbal_succinct":null})");

  Maneuver m;
  m.type = -2;
  m.instruction = "Turn \"left\".";
  m.verbal_alert = "a";
  m.verbal_pre = "b";
  m.verbal_post = "c";
  m.verbal_succinct = "d";
  m.begin_shape_index = std::numeric_limits<std::uint64_t>::max();
  m.end_shape_index = 3;
  m.length_m = 3;
  m.time_s = std::numeric_limits<double>::infinity();
  m.street_names = {"A", "B"};
  m.bearing_after = 90;
  m.lanes = test::parse_json(R"([{"z":1,"a":true}])");
  m.sign = json::Value(false);
  EXPECT_EQ(written(m, write_maneuver),
            R"({"bearing_after":90.0,"begin_shape_index":18446744073709551615,)"
            R"("end_shape_index":3,"instruction":"Turn \"left\".","lanes":[{"a":true,"z":1}],)"
            R"("length_m":3.0,"sign":false,"street_names":["A","B"],"time_s":null,"type":-2,)"
            R"("verbal_alert":"a","verbal_post":"c","verbal_pre":"b","verbal_succinct":"d"})");
}

TEST(WriteLeg, SpanListsAreLeftOutWhenEmpty) {
  Leg leg;
  leg.shape = {{13.5, 52.25}, {-0.0, 1e-6}};
  leg.cum = {0.0, 12.5};
  EXPECT_EQ(written(leg, write_leg), R"({"cum":[0.0,12.5],"length_m":0.0,"maneuvers":[],)"
                                     R"("shape":[[13.5,52.25],[-0.0,1e-6]],"time_s":0.0})");

  leg.speed_limits = {{0, 1, 50.0}, {1, 2, std::nullopt}};
  leg.tunnels = {{1, 1}};
  leg.names = {{0, 2, "Main St"}};
  leg.maneuvers = {Maneuver{}};
  leg.length_m = 1e16;
  leg.time_s = std::numeric_limits<double>::quiet_NaN();
  std::string text = written(leg, write_leg);
  EXPECT_NE(text.find(R"("names":[[0,2,"Main St"]],"shape":)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("speed_limits":[[0,1,50.0],[1,2,null]],"time_s":null,)"
                      R"("tunnels":[[1,1]]})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("length_m":1e+16,"maneuvers":[{"bearing_after":null,)"), std::string::npos)
      << text;
}

TEST(WriteRoute, TrafficIsNullWhenAbsentAndStopsAreNavStops) {
  Route r;
  r.length_m = 3;
  r.time_s = 4.5;
  r.has_toll = true;  // flags, switches and alternatives are never written
  r.probes = true;
  r.alternatives.push_back(Route{});
  EXPECT_EQ(written(r, write_route),
            R"({"language":"en-US","legs":[],"length_m":3.0,"stops":[],"time_s":4.5,)"
            R"("traffic":null})");

  r.traffic = test::parse_json(R"({"level":2,"delay_s":1.5})");
  NavStop s;
  s.id = "stop-1";
  s.at = {13.4, 52.5};
  r.stops.push_back(s);
  r.language = "he";
  EXPECT_EQ(written(r, write_route),
            R"({"language":"he","legs":[],"length_m":3.0,"stops":[{"at":{"lat":52.5,)"
            R"("lng":13.4},"id":"stop-1","is_end":false,"order_ids":[],"stop_number":null}],)"
            R"("time_s":4.5,"traffic":{"delay_s":1.5,"level":2}})");
}

TEST(WriteRoute, AFixtureRoundTripsThroughTheWriter) {
  Result<Route> r =
      read_route_answer(test::ParsedText(test::fixture("new_york_long_miles.json")).root());
  ASSERT_TRUE(r.ok());
  json::Value back = test::parse_json(written(*r, write_route));
  const json::Value* legs = back.find("legs");
  ASSERT_TRUE(legs && legs->array());
  const json::Value& leg = legs->array()->front();
  ASSERT_EQ(leg.find("shape")->array()->size(), r->legs[0].shape.size());
  ASSERT_EQ(leg.find("cum")->array()->size(), r->legs[0].cum.size());
  // Shortest round-trip digits: every figure reads back to the same double.
  for (std::size_t i = 0; i < r->legs[0].shape.size(); i += 97) {
    const json::Array& p = *leg.find("shape")->array()->at(i).array();
    EXPECT_EQ(*p[0].number(), r->legs[0].shape[i].lng);
    EXPECT_EQ(*p[1].number(), r->legs[0].shape[i].lat);
    EXPECT_EQ(*leg.find("cum")->array()->at(i).number(), r->legs[0].cum[i]);
  }
  EXPECT_EQ(leg.find("maneuvers")->array()->size(), 23u);
  EXPECT_FALSE(leg.find("speed_limits"));
}

TEST(RouteParseText, RefusesWhatIsNotOneUtf8JsonValue) {
  const std::string not_json = R"({"error":"not JSON"})";
  EXPECT_EQ(route_parse_text(std::nullopt).str(), not_json);
  EXPECT_EQ(route_parse_text(std::string_view("{\"legs\":[],\"x\":\"\xc3\"}")).str(), not_json);
  EXPECT_EQ(route_parse_text(std::string_view("{\"legs\":[]}\0", 12)).str(), not_json);
  EXPECT_EQ(route_parse_text(std::string_view("[]")).str(), R"({"error":"no trip"})");
}

TEST(WriteAlternatives, WritesEachSummaryInListOrder) {
  EXPECT_EQ(written(std::vector<AlternativeSummary>{}, write_alternatives), "[]");
  AlternativeSummary a;
  a.index = 1;
  a.time_s = 600;
  a.length_m = 5000.5;
  a.toll = true;
  a.ferry = true;
  a.delta_time_s = -30;
  a.delta_length_m = 0.25;
  a.shape = {{1, 2}, {3, 4}};
  EXPECT_EQ(written(std::vector<AlternativeSummary>{AlternativeSummary{}, a}, write_alternatives),
            R"([{"delta_length_m":0.0,"delta_time_s":0.0,"ferry":false,"highway":false,)"
            R"("index":0,"length_m":0.0,"shape":[],"time_s":0.0,"toll":false},)"
            R"({"delta_length_m":0.25,"delta_time_s":-30.0,"ferry":true,"highway":false,)"
            R"("index":1,"length_m":5000.5,"shape":[[1.0,2.0],[3.0,4.0]],"time_s":600.0,)"
            R"("toll":true}])");
}

}  // namespace
}  // namespace kelo
