// The answer builder the tests, fuzz targets, benchmarks and simulator share:
// what its records say is what the engine's readers read back.
#include "testing/answers.h"

#include <gtest/gtest.h>

#include "json/writer.h"
#include "route/reader.h"
#include "route/road_ahead.h"
#include "support.h"

namespace kelo::test {
namespace {

// A failure shows the text and gives an empty Route. The ParsedText lasts only for this first
// statement, so a Route must not hold views into the text.
Route read(const std::string& text) {
  Result<Route> r = read_route_answer(ParsedText(text).root());
  EXPECT_TRUE(r.ok()) << r.error() << "\n" << text;
  return r.ok() ? *r : Route{};
}

// Shape points come back rounded to the polyline's 10^-6 degrees.
void expect_shape(const std::vector<LngLat>& got, const std::vector<LngLat>& given) {
  // ASSERT leaves only this helper, not the calling test; it keeps the loop from running past the
  // shorter list.
  ASSERT_EQ(got.size(), given.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Rounding to the nearest step moves a coordinate by at most half a step, hence 0.5e-6.
    EXPECT_NEAR(got[i].lng, given[i].lng, 0.5e-6) << i;
    EXPECT_NEAR(got[i].lat, given[i].lat, 0.5e-6) << i;
  }
}

// The fewest members a routing answer is read with, in the service's order.
TEST(RouteAnswerText, LeavesOutWhatTheRecordsDoNotSay) {
  EXPECT_EQ(route_answer({AnswerLeg{{kOrigin, kOrigin}, {{0}}}}),
            R"({"trip":{"legs":[{"maneuvers":[{"type":1,"instruction":"go","time":10.0,)"
            R"("begin_shape_index":0}],"summary":{"time":100.0,"length":1.0},)"
            R"("shape":"_ajccB_{zpX??"}],"summary":{"time":100.0,"length":2.0},)"
            R"("units":"kilometers"}})");
}

TEST(RouteAnswerText, EveryFieldIsReadBackByTheEngine) {
  // The strings after a maneuver's begin and time are read back as verbal_pre, verbal_alert and
  // verbal_post, in that order. The closing 1.5 is the leg's length in the trip's units.
  AnswerLeg first{north_line(0, 1000),
                  {{0, 60, "Drive north.", "", "Continue for a kilometre."},
                   {5, 40, "Turn right.", "Soon turn right."},
                   {.begin = 10, .time_s = 0, .type = 4, .instruction = "Arrive."}},
                  100.0,
                  {.speed_limits = {{0, 4, 50}, {4, 10, std::nullopt}}, .tunnels = {{2, 3}}},
                  1.5};
  first.maneuvers[1].type = 10;
  first.maneuvers[1].end = 10;
  first.maneuvers[1].length = 0.5;
  first.maneuvers[1].street_names = {"Main Street", "B 1"};
  first.maneuvers[1].bearing_after = 90;
  first.maneuvers[1].toll = true;
  // Lanes and sign are given as ready JSON text, so they have to be valid JSON themselves.
  first.maneuvers[1].lanes = R"([{"directions":2}])";
  first.maneuvers[1].sign = R"({"exit_number_elements":[{"text":"4"}]})";
  first.has_ferry = true;
  AnswerLeg second{north_line(1000, 1500), {{0, 30}}, 30.0};
  RouteAnswer answer{
      .trip = {.legs = {first, second},
               .length = 3.0,
               .units = "miles",
               .language = "de-DE",
               .traffic = R"({"snapshot":"s1"})"},
      .stops = std::vector<AnswerStop>{{.at = offset(1000), .order_ids = {7}, .stop_number = 2},
                                       {.at = offset(1500), .end = true, .extra = R"({"k":1})"}},
      .session = "s1",
      .probes = true,
      .progress = false,
      .alternatives = {{.trip = {.legs = {AnswerLeg{north_line(0, 1000, 250, 30), {{0}}, 90}}}}}};

  Route r = read(to_text(answer));
  ASSERT_EQ(r.legs.size(), 2u);
  const Leg& leg = r.legs[0];
  expect_shape(leg.shape, north_line(0, 1000));
  // The trip is in miles and the reader gives metres: 1.5 * 1609.344 = 2414.016.
  EXPECT_DOUBLE_EQ(leg.length_m, 1.5 * 1609.344);
  EXPECT_EQ(leg.time_s, 100.0);
  EXPECT_TRUE(leg.has_ferry);
  EXPECT_TRUE(leg.has_toll);  // from the maneuver
  ASSERT_EQ(leg.maneuvers.size(), 3u);
  const Maneuver& turn = leg.maneuvers[1];
  EXPECT_EQ(turn.type, 10);
  // No instruction was given here, so the builder's default comes back; the spoken texts are
  // members of their own.
  EXPECT_EQ(turn.instruction, "go");
  EXPECT_EQ(turn.verbal_pre, "Turn right.");
  EXPECT_EQ(turn.verbal_alert, "Soon turn right.");
  EXPECT_FALSE(turn.verbal_post);
  EXPECT_EQ(turn.begin_shape_index, 5u);
  EXPECT_EQ(turn.end_shape_index, 10u);
  EXPECT_EQ(turn.time_s, 40.0);
  EXPECT_DOUBLE_EQ(turn.length_m, 0.5 * 1609.344);
  EXPECT_EQ(turn.street_names, (std::vector<std::string>{"Main Street", "B 1"}));
  EXPECT_EQ(turn.bearing_after, 90.0);
  EXPECT_TRUE(turn.lanes);
  EXPECT_TRUE(turn.sign);
  EXPECT_EQ(leg.maneuvers[0].verbal_post, "Continue for a kilometre.");
  EXPECT_EQ(leg.maneuvers[2].type, 4);
  EXPECT_EQ(leg.maneuvers[2].instruction, "Arrive.");
  ASSERT_EQ(leg.speed_limits.size(), 2u);
  EXPECT_EQ(leg.speed_limits[0].limit, 50.0);
  // The stretch from 4 to 10 comes back as a span without a limit instead of being left out.
  EXPECT_FALSE(leg.speed_limits[1].limit);
  ASSERT_EQ(leg.tunnels.size(), 1u);
  EXPECT_EQ(leg.tunnels[0].from, 2u);
  EXPECT_EQ(r.legs[1].time_s, 30.0);
  // The trip's own 3.0 counts, not the legs' lengths added up, unlike the time below.
  EXPECT_DOUBLE_EQ(r.length_m, 3.0 * 1609.344);
  EXPECT_EQ(r.time_s, 130.0);  // the legs' times added up
  EXPECT_EQ(r.language, "de-DE");
  ASSERT_TRUE(r.traffic);
  EXPECT_EQ(json::to_text(*r.traffic), R"({"snapshot":"s1"})");
  ASSERT_EQ(r.stops.size(), 2u);
  EXPECT_EQ(r.stops[0].at, offset(1000));  // written in full, not as a polyline
  EXPECT_EQ(r.stops[0].order_ids, (std::vector<std::int64_t>{7}));
  EXPECT_EQ(r.stops[0].stop_number, 2);
  EXPECT_TRUE(r.stops[1].is_end);
  EXPECT_EQ(json::to_text(json::Value(r.stops[1].extra)), R"({"k":1})");
  EXPECT_FALSE(r.stops_without_session);
  EXPECT_EQ(r.probes, true);
  EXPECT_EQ(r.progress, false);
  ASSERT_EQ(r.alternatives.size(), 1u);
  expect_shape(r.alternatives[0].legs[0].shape, north_line(0, 1000, 250, 30));
}

// A polyline may hold a backslash, which the answer's JSON text escapes: a
// latitude step of -0.000015 degrees ends in the character 92.
TEST(RouteAnswerText, ShapesWithABackslashReadBack) {
  const std::vector<LngLat> shape{{0.0, 0.0}, {0.0, -0.000015}};
  // The step of -15 millionths is encoded as 2 * 15 - 1 = 29, and 29 + 63 = 92. Without this check
  // the test could pass on a shape that holds no backslash.
  ASSERT_EQ(encode_polyline(shape), "??\\?");
  // Left unescaped, the backslash would form \?, which is no JSON escape, and the text would not
  // parse.
  EXPECT_EQ(read(route_answer({AnswerLeg{shape}})).legs[0].shape, shape);
}

TEST(MatchAnswerText, EveryFieldIsReadBackByTheEngine) {
  // The ahead part starts at 75, before the matched part's end at 100, so the reader has to join
  // two overlapping shapes.
  MatchAnswer answer{
      .matched =
          MatchedPart{
              .shape = north_line(0, 100, 50),
              .edges =
                  {{.begin = 0, .end = 2, .names = {"Ring"}, .speed_limit = 30, .tunnel = true}}},
      .ahead = AheadPart{.shape = north_line(75, 1075),
                         .names = {{0, 5, "Avenue"}},
                         .attributes = {.speed_limits = {{0, 10, 50}}, .tunnels = {{3, 4}}}},
      .session = "m1",
      .probes = true};
  const std::string text = to_text(answer);
  Result<RoadAhead> r = read_match_answer(ParsedText(text).root());
  ASSERT_TRUE(r.ok()) << r.error() << "\n" << text;
  // Only the two ends are compared, since the points between them depend on how the reader joins
  // the parts.
  expect_shape({r->leg.shape.front(), r->leg.shape.back()}, {offset(0), offset(1075)});
  EXPECT_DOUBLE_EQ(r->matched_end_m, r->leg.cum[2]);
  ASSERT_FALSE(r->leg.names.empty());
  // Matched spans come before ahead spans, so front and back show that both parts were read.
  EXPECT_EQ(r->leg.names.front().name, "Ring");
  EXPECT_EQ(r->leg.names.back().name, "Avenue");
  ASSERT_FALSE(r->leg.speed_limits.empty());
  EXPECT_EQ(r->leg.speed_limits.front().limit, 30.0);
  EXPECT_EQ(r->leg.speed_limits.back().limit, 50.0);
  EXPECT_EQ(r->leg.tunnels.size(), 2u);
  // Session and probes are looked up in the text itself, as they are not checked through the
  // RoadAhead.
  const json::Value v = parse_json(text);
  EXPECT_EQ(*v.find("session")->string(), "m1");
  EXPECT_EQ(*v.find("probes")->boolean(), true);
}

}  // namespace
}  // namespace kelo::test
