// Reading routing answers into routes: the real answers of the fixtures, the
// trip and unit rules, lenient defaults, flags, spans, alternatives and listed
// stops.
#include "route/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support.h"

namespace kelo {
namespace {

using test::parse_json;

// Parses the text, reads it as a route and hands the route back. On a fault it records a failure
// and returns an empty Route, and the calling test runs on, so a test that indexes legs or stops
// needs a size check first if it is to fail without reading past the end.
Route read_ok(std::string_view text) {
  // The parsed text is a temporary that ends with this statement, so the Route has to own whatever
  // it keeps from it.
  Result<Route> r = read_route_answer(test::ParsedText(std::string(text)).root());
  EXPECT_TRUE(r.ok()) << text << " -> " << r.error();
  return r.ok() ? std::move(*r) : Route{};
}

// Gives the fault text, or "(ok)" when a route was read. That marker equals none of the faults, so
// an unexpected success fails the comparison and shows itself in the output.
std::string read_error(std::string_view text) {
  Result<Route> r = read_route_answer(test::ParsedText(std::string(text)).root());
  return r.ok() ? "(ok)" : r.error();
}

// An answer with one leg holding the given maneuvers (JSON array text). Its
// shape "_ibE_ibE" is one point at (1, 1) with precision 5, (0.1, 0.1) with 6.
std::string with_maneuvers(std::string_view maneuvers, std::string_view units = "kilometers") {
  // The maneuvers are pasted in raw, while the units are put between quotes and can only be a
  // string. A test that wants null or a number as the unit has to build its own text.
  return std::string(R"({"trip":{"units":")") + std::string(units) +
         R"(","legs":[{"shape":"_ibE_ibE","maneuvers":)" + std::string(maneuvers) + "}]}}";
}

// Expected figures for one fixture, filled by position, so the order of the fields matters. The
// two counts concern the first leg only, whereas length and time are those of the whole route.
// Points are given longitude first.
struct FixtureFigures {
  const char* file;
  std::size_t legs;
  std::size_t points_first_leg;
  std::size_t maneuvers_first_leg;
  LngLat first;  // first point of the first leg
  LngLat last;   // last point of the last leg
  double length_m;
  double time_s;
};

TEST(ReadRouteAnswer, ReadsEveryFixture) {
  // The fixtures in miles spell out the conversion, so the expected metres come from the same
  // multiplication: 0.178 miles is 0.178 * 1609.344, about 286.46 m. The others are plain metres.
  const FixtureFigures cases[] = {
      {"berlin_one_leg.json",
       1,
       27,
       3,
       {13.433305, 52.517974},
       {13.434299, 52.519604},
       292.0,
       55.543},
      {"berlin_three_legs_no_maneuvers.json",
       3,
       25,
       0,
       {13.433305, 52.517974},
       {13.434299, 52.519604},
       1210.0,
       252.42},
      {"jerusalem_walk_non_ascii.json",
       1,
       131,
       7,
       {35.012195, 31.800561},
       {35.013871, 31.803825},
       972.0,
       912.463},
      {"new_york_long_miles.json",
       1,
       3621,
       23,
       {-73.993294, 40.74398},
       {-76.821297, 39.466732},
       203.525 * 1609.344,
       12404},
      {"tirana_miles.json",
       1,
       11,
       3,
       {19.461328, 41.318813},
       {19.45956, 41.321014},
       0.178 * 1609.344,
       28},
  };
  for (const FixtureFigures& c : cases) {
    SCOPED_TRACE(c.file);
    Route r = read_ok(test::fixture(c.file));
    // This must stop the test on a mismatch, since the lines below index the first leg and call
    // front() and back(), which are undefined on an empty vector.
    ASSERT_EQ(r.legs.size(), c.legs);
    EXPECT_EQ(r.legs[0].shape.size(), c.points_first_leg);
    EXPECT_EQ(r.legs[0].maneuvers.size(), c.maneuvers_first_leg);
    // The expected coordinates have six decimals, so a tolerance of 1e-9 degrees forgives
    // floating-point rounding but not a shift by one unit of the last decimal.
    EXPECT_NEAR(r.legs.front().shape.front().lng, c.first.lng, 1e-9);
    EXPECT_NEAR(r.legs.front().shape.front().lat, c.first.lat, 1e-9);
    EXPECT_NEAR(r.legs.back().shape.back().lng, c.last.lng, 1e-9);
    EXPECT_NEAR(r.legs.back().shape.back().lat, c.last.lat, 1e-9);
    EXPECT_DOUBLE_EQ(r.length_m, c.length_m);
    EXPECT_DOUBLE_EQ(r.time_s, c.time_s);
    EXPECT_EQ(r.language, "en-US");
    EXPECT_TRUE(r.stops.empty());
    EXPECT_FALSE(r.stops_without_session);
    EXPECT_FALSE(r.probes.has_value());
    EXPECT_FALSE(r.traffic.has_value());
    double measured = 0.0;
    for (const Leg& leg : r.legs) {
      // cum runs alongside shape: one entry per point, holding the distance along the leg up to
      // that point. It starts at 0 and its last entry is the measured length of the leg, which is
      // what the checks below rely on.
      ASSERT_EQ(leg.cum.size(), leg.shape.size());
      EXPECT_EQ(leg.cum.front(), 0.0);
      // The service's own length and the length along the shape agree to
      // within a percent on every leg.
      EXPECT_NEAR(leg.cum.back(), leg.length_m, leg.length_m * 0.01);
      // Exactly sized: no growth slack is held per shape point.
      EXPECT_EQ(leg.shape.capacity(), leg.shape.size());
      EXPECT_EQ(leg.cum.capacity(), leg.cum.size());
      measured += leg.cum.back();
    }
    // The legs are measured separately and summed, so a leg that was lost or read twice would show
    // here even if each leg agreed with its own length.
    EXPECT_NEAR(measured, r.length_m, r.length_m * 0.01);
  }
}

TEST(ReadRouteAnswer, FixtureDetailsSurviveTheRead) {
  Route berlin = read_ok(test::fixture("berlin_one_leg.json"));
  const Maneuver& first = berlin.legs[0].maneuvers[0];
  EXPECT_EQ(first.type, 1);
  EXPECT_EQ(first.instruction, "Drive west on Karl-Marx-Allee/B 1/B 5.");
  // The alert is optional and missing here, so this asks whether it holds a value at all, not
  // whether its text is empty.
  EXPECT_FALSE(first.verbal_alert);
  EXPECT_EQ(first.verbal_post, "Continue for 30 meters.");
  EXPECT_EQ(first.street_names, (std::vector<std::string>{"Karl-Marx-Allee", "B 1", "B 5"}));
  EXPECT_EQ(first.bearing_after, 279.0);
  EXPECT_DOUBLE_EQ(first.length_m, 25.0);
  EXPECT_EQ(first.end_shape_index, 3u);
  EXPECT_EQ(berlin.legs[0].maneuvers[1].end_shape_index, 18u);
  // The leg has 27 points, so 26 is the last index: the third and last maneuver begins on the
  // final point of the shape.
  EXPECT_EQ(berlin.legs[0].maneuvers[2].begin_shape_index, 26u);
  EXPECT_FALSE(berlin.has_toll);

  // Tolls are reported only by maneuvers; the summary says nothing about them.
  Route ny = read_ok(test::fixture("new_york_long_miles.json"));
  EXPECT_TRUE(ny.has_toll);
  EXPECT_TRUE(ny.legs[0].has_toll);
  EXPECT_FALSE(ny.has_ferry);
  // The sign is dereferenced on the next line, so its absence has to end the test here.
  ASSERT_TRUE(ny.legs[0].maneuvers[3].sign);
  // A sign is kept as the JSON value it came as, and its parts are looked up by key.
  EXPECT_TRUE(ny.legs[0].maneuvers[3].sign->find("exit_toward_elements"));
  EXPECT_FALSE(ny.legs[0].maneuvers[0].sign);
  EXPECT_DOUBLE_EQ(ny.legs[0].maneuvers[0].length_m, 0.059 * 1609.344);

  Route walk = read_ok(test::fixture("jerusalem_walk_non_ascii.json"));
  EXPECT_EQ(walk.legs[0].maneuvers[0].street_names[0], "קוצ'ין");
}

TEST(ReadRoute, TakesTheTopLevelAsTheTripWhenThereIsNone) {
  for (const char* text :
       {R"({"legs":[{"shape":"_ibE_ibE"}]})", R"({"trip":null,"legs":[{"shape":"_ibE_ibE"}]})"}) {
    // A null trip counts as a missing one, so the top level is read in its place. With no units
    // given the shape is read with six decimals, which puts the point at 0.1 and not at 1.
    Route r = read_ok(text);
    ASSERT_EQ(r.legs.size(), 1u);
    EXPECT_EQ(r.legs[0].shape, (std::vector<LngLat>{{0.1, 0.1}}));
  }
}

TEST(ReadRoute, FailsWithTheFirstFaultInReadingOrder) {
  // A trip that is present but not an object is refused even with legs beside it, as in
  // `{"trip":5,"legs":[]}`. Stops are checked one after another, lat before lng: in
  // `[{"lat":1},{}]` the first stop's missing lng is reported before the second stop's missing
  // lat. A number written as a string, such as "1", does not count as a coordinate.
  const std::pair<const char*, const char*> cases[] = {
      {"42", "no trip"},
      {"[]", "no trip"},
      {R"({"trip":[]})", "no trip"},
      {R"({"trip":5,"legs":[]})", "no trip"},
      {R"({})", "no legs"},
      {R"({"trip":{"legs":{}}})", "no legs"},
      {R"({"trip":{"legs":[{"shape":5}]}})", "a leg without its shape"},
      {R"({"trip":{"legs":[1]}})", "a leg without its shape"},
      {R"({"trip":{"legs":[{"shape":"_ibE_ibE"},{}]}})", "a leg without its shape"},
      // The shape of a leg is looked at before any listed stop.
      {R"({"trip":{"legs":[{}]},"stops":[{}]})", "a leg without its shape"},
      {R"({"trip":{"legs":[]},"stops":[{"lat":1},{}]})", "a stop without lng"},
      {R"({"trip":{"legs":[]},"stops":[{}]})", "a stop without lat"},
      {R"({"trip":{"legs":[]},"stops":[5]})", "a stop without lat"},
      {R"({"trip":{"legs":[]},"stops":[{"lat":"1","lng":2}]})", "a stop without lat"},
      {R"({"trip":{"legs":[]},"stops":[{"lat":1,"lng":null}]})", "a stop without lng"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(read_error(text), error) << text;
}

TEST(ReadRoute, EmptyLegsAndEmptyShapesAreNoFault) {
  Route none = read_ok(R"({"trip":{"legs":[]}})");
  EXPECT_TRUE(none.legs.empty());
  Route empty_shape = read_ok(R"({"trip":{"legs":[{"shape":""}]}})");
  ASSERT_EQ(empty_shape.legs.size(), 1u);
  // An empty shape string is valid and leaves a leg without points, unlike a missing shape, which
  // is a fault. Code that takes the first or last entry of shape or cum has to allow for this.
  EXPECT_TRUE(empty_shape.legs[0].shape.empty());
  EXPECT_TRUE(empty_shape.legs[0].cum.empty());
}

TEST(ReadRoute, MilesOnlyWhenTheUnitIsExactlyMiles) {
  // The unit is raw JSON here, so a number and null can be tried too. The match is case-sensitive,
  // and whatever is not exactly "miles" is taken as kilometres without a fault.
  const std::pair<const char*, double> cases[] = {
      {R"("miles")", 1609.344}, {R"("Miles")", 1000.0}, {R"("kilometers")", 1000.0},
      {R"("")", 1000.0},        {"1609", 1000.0},       {"null", 1000.0},
  };
  for (const auto& [units, metres] : cases) {
    std::string text = std::string(R"({"trip":{"units":)") + units +
                       R"(,"summary":{"length":2},"legs":[{"shape":"","summary":{"length":3},)" +
                       R"("maneuvers":[{"length":1}]}]}})";
    // The trip, the leg and the maneuver have different lengths, 2, 3 and 1, so a figure taken
    // from the wrong level shows. In miles they become 3218.688, 4828.032 and 1609.344 metres.
    Route r = read_ok(text);
    EXPECT_DOUBLE_EQ(r.legs[0].maneuvers[0].length_m, metres) << units;
    EXPECT_DOUBLE_EQ(r.legs[0].length_m, 3 * metres) << units;
    EXPECT_DOUBLE_EQ(r.length_m, 2 * metres) << units;
  }
}

TEST(ReadRoute, ManeuversTakeWhatIsThereAndDefaultTheRest) {
  Route r = read_ok(with_maneuvers(R"([
    5,
    {"type":7,"instruction":"","verbal_pre_transition_instruction":"",
     "verbal_transition_alert_instruction":"Soon.","street_names":["A",3,"B",null],
     "lanes":[{"valid":true}],"sign":null,"bearing_after":"east","time":"9","length":null},
    {"instruction":7,"lanes":false,"sign":0,"bearing_after":-12.5,"time":4.5}
  ])"));
  const auto& ms = r.legs[0].maneuvers;
  ASSERT_EQ(ms.size(), 3u);
  // The entry that is no object still takes its place as a default maneuver, so the positions in
  // the list stay those of the answer.
  EXPECT_EQ(ms[0], Maneuver{});

  EXPECT_EQ(ms[1].type, 7);
  EXPECT_EQ(ms[1].instruction, "");
  // An empty spoken text is treated as absent, while an empty instruction simply stays an empty
  // string.
  EXPECT_FALSE(ms[1].verbal_pre);
  EXPECT_EQ(ms[1].verbal_alert, "Soon.");
  // Entries that are not strings are left out and the rest keep their order: ["A",3,"B",null]
  // gives A and B.
  EXPECT_EQ(ms[1].street_names, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ms[1].lanes, parse_json(R"([{"valid":true}])"));
  EXPECT_FALSE(ms[1].sign);
  // A value of the wrong type is handled like a missing one: the optional bearing stays unset, and
  // time and length fall back to 0.
  EXPECT_FALSE(ms[1].bearing_after);
  EXPECT_EQ(ms[1].time_s, 0.0);
  EXPECT_EQ(ms[1].length_m, 0.0);

  EXPECT_EQ(ms[2].instruction, "");
  EXPECT_EQ(ms[2].lanes, json::Value(false));
  // Only null means no sign; 0 is kept as a value, just as false is for the lanes. The expected
  // value is built from an unsigned integer because that is the kind the JSON reader gives to 0.
  EXPECT_EQ(ms[2].sign, json::Value(std::uint64_t{0}));
  EXPECT_EQ(ms[2].bearing_after, -12.5);
  EXPECT_EQ(ms[2].time_s, 4.5);
}

// Integers written as JSON integers are taken exactly; numbers with a
// fraction or exponent are truncated toward zero and saturate.
TEST(ReadRoute, IntegersAreExactAndOtherNumbersTruncateAndSaturate) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::uint64_t kUMax = std::numeric_limits<std::uint64_t>::max();
  // One written number with the results expected from a signed and from an unsigned field. -2.9
  // gives type -2 but index 0, as negative numbers stop at zero there; 18446744073709551615 is
  // exact as an index and saturates as a type. 9007199254740993 is 2^53+1, which no double holds,
  // so it shows that integers take no detour through one.
  struct Case {
    const char* written;
    std::int64_t type;
    std::uint64_t index;
  };
  const Case cases[] = {
      {"9007199254740993", 9007199254740993, 9007199254740993u},
      {"18446744073709551615", kMax, kUMax},
      {"-9223372036854775808", kMin, 0},
      {"-3", -3, 0},
      {"2.9", 2, 2},
      {"-2.9", -2, 0},
      {"3e0", 3, 3},
      {"1e30", kMax, kUMax},
      {"-1e30", kMin, 0},
      {"18446744073709551616", kMax, kUMax},  // beyond u64, read as a double
      {"-0", 0, 0},
  };
  for (const Case& c : cases) {
    std::string m = std::string(R"([{"type":)") + c.written + R"(,"begin_shape_index":)" +
                    c.written + R"(,"end_shape_index":)" + c.written + "}]";
    Route r = read_ok(with_maneuvers(m));
    EXPECT_EQ(r.legs[0].maneuvers[0].type, c.type) << c.written;
    EXPECT_EQ(r.legs[0].maneuvers[0].begin_shape_index, c.index) << c.written;
    EXPECT_EQ(r.legs[0].maneuvers[0].end_shape_index, c.index) << c.written;
  }
}

TEST(ReadRoute, LegFlagsComeFromTheSummaryOrAnyManeuver) {
  Route r = read_ok(R"({"trip":{"legs":[
    {"shape":"","summary":{"has_toll":false},"maneuvers":[{},{"toll":true}]},
    {"shape":"","summary":{"has_highway":true,"has_ferry":"yes"},"maneuvers":[{"ferry":1}]}
  ]}})");
  // For a leg, the summary and the maneuvers are joined by "or": the toll maneuver wins over the
  // summary's false. Only a real boolean counts, so "yes" and 1 leave the ferry flag unset.
  EXPECT_TRUE(r.legs[0].has_toll);
  EXPECT_FALSE(r.legs[0].has_highway);
  EXPECT_TRUE(r.legs[1].has_highway);
  EXPECT_FALSE(r.legs[1].has_ferry);
  // Without a trip summary the route's flags come from the maneuvers.
  EXPECT_TRUE(r.has_toll);
  // The second leg has a highway, but only by its own summary. The route's fallback looks at
  // maneuvers alone, so the flag does not rise from the leg to the route.
  EXPECT_FALSE(r.has_highway);
  EXPECT_FALSE(r.has_ferry);
}

TEST(ReadRoute, ATripSummaryBooleanIsFinalAndOneLegTakesTheRouteFlags) {
  const char* legs = R"([{"shape":"","maneuvers":[{"toll":true}]}])";
  Route one = read_ok(std::string(R"({"trip":{"summary":{"has_toll":false,"has_ferry":true,)") +
                      R"("has_highway":"x"},"legs":)" + legs + "}}");
  // At trip level a boolean is not joined with the maneuvers but replaces them, so false stands
  // against a maneuver with a toll.
  EXPECT_FALSE(one.has_toll);
  EXPECT_TRUE(one.legs[0].has_toll);  // the leg keeps its own word
  EXPECT_TRUE(one.has_ferry);
  EXPECT_TRUE(one.legs[0].has_ferry);  // merged into the only leg
  // "x" is no boolean, so it settles nothing, and no maneuver reports a highway either.
  EXPECT_FALSE(one.has_highway);

  Route two =
      read_ok(R"({"trip":{"summary":{"has_ferry":true},"legs":[{"shape":""},{"shape":""}]}})");
  EXPECT_TRUE(two.has_ferry);
  // With two legs the route's flag cannot be pinned on either one, so it stays on the route alone.
  EXPECT_FALSE(two.legs[0].has_ferry);
  EXPECT_FALSE(two.legs[1].has_ferry);
}

TEST(ReadRoute, AttributesGiveSpeedLimitAndTunnelSpans) {
  Route r = read_ok(R"({"legs":[{"shape":"","attributes":{
    "speed_limits":[[0,10,50],[10,20,null],[30,20,80],[5],[-1,4,30],[2,3,0],[4,"5",9],7,[6,6.5,"x"]],
    "tunnels":[[3,4,"ignored"],[1.5,2]],"names":[[0,1,"not read"]]}}]})");
  const Leg& leg = r.legs[0];
  // Kept spans may lack a limit: null, 0 and "x" all give an empty one. Dropped are [30,20,80],
  // which runs backwards, [5], which is too short, [-1,4,30] with its negative start, [4,"5",9]
  // with an end that is no number, and 7, which is no list. [6,6.5,"x"] has its end cut to 6 and
  // remains as a span from 6 to 6.
  EXPECT_EQ(
      leg.speed_limits,
      (std::vector<SpeedLimitSpan>{
          {0, 10, 50.0}, {10, 20, std::nullopt}, {2, 3, std::nullopt}, {6, 6, std::nullopt}}));
  // Two entries are enough for a tunnel and a third is ignored. The spans keep the order of the
  // answer and are not sorted, so {3, 4} stays ahead of {1, 2}.
  EXPECT_EQ(leg.tunnels, (std::vector<TunnelSpan>{{3, 4}, {1, 2}}));
  EXPECT_TRUE(leg.names.empty());
}

TEST(ReadSpans, KeepsFromAtMostToForExactIntegers) {
  // As doubles both ends are 2^53; as written the first is larger.
  test::ParsedText v("[[9007199254740993,9007199254740992],[1,9007199254740993,true]]");
  std::vector<SpanOf<json::Node>> spans = read_spans(v.root());
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].from, 1u);
  EXPECT_EQ(spans[0].to, 9007199254740993u);
  // read_spans hands the third entry on as it was written, here a boolean; what counts as a speed
  // limit is not decided at this level.
  EXPECT_EQ(spans[0].value.boolean(), true);
  // A missing node and an object both give an empty list instead of a fault.
  EXPECT_TRUE(read_spans(json::Node()).empty());
  test::ParsedText not_array(R"({"a":[0,1]})");
  EXPECT_TRUE(read_spans(not_array.root()).empty());
}

TEST(ReadRoute, AlternativesAreReadWithTheSameRulesAndBadOnesDropped) {
  Route r = read_ok(R"({"trip":{"legs":[{"shape":""}]},
    "alternatives":3,
    "alternates":[
      {"trip":{"units":"miles","legs":[{"shape":"_ibE_ibE","summary":{"length":1}}]},
       "alternatives":[{"legs":[{"shape":""}]}]},
      {"trip":{"legs":[]}},
      {"trip":{"legs":[{}]}},
      "not an object",
      {"legs":[{"shape":""},{"shape":""}],"stops":[{}]}
    ]})");
  // The first and the last entry remain. The second goes because its legs are empty, which is no
  // fault for the main route, the third because its leg has no shape, the fourth because it is no
  // object. "alternatives":3 is not a list, so "alternates" is read in its place.
  ASSERT_EQ(r.alternatives.size(), 2u);
  EXPECT_DOUBLE_EQ(r.alternatives[0].legs[0].length_m, 1609.344);
  EXPECT_EQ(r.alternatives[0].alternatives.size(), 1u);
  EXPECT_EQ(r.alternatives[1].legs.size(), 2u);
  // The entry `{}` in that list would be a fault in a main answer, but here it is not even looked
  // at.
  EXPECT_TRUE(r.alternatives[1].stops.empty());  // alternatives list no stops

  Route first = read_ok(R"({"legs":[],"alternatives":[{"legs":[{"shape":""}]}],
    "alternates":[{"legs":[{"shape":""}]},{"legs":[{"shape":""}]}]})");
  // When both lists are present "alternatives" is used alone: one route, not two and not three.
  EXPECT_EQ(first.alternatives.size(), 1u);
}

TEST(ReadRoute, AlternativesAreReadAsDeepAsATextCanNest) {
  // Each alternative nests two brackets deeper: the deepest text the JSON
  // reader takes is read down to its last alternative.
  std::string text = R"({"legs":[{"shape":""}]})";
  int depth = 0;
  // Wraps the text in one more alternative per round until the JSON reader refuses it. The nesting
  // limit of that reader is what ends the loop, and text keeps the last version that was accepted.
  for (;;) {
    std::string deeper = R"({"legs":[{"shape":""}],"alternatives":[)" + text + "]}";
    if (!json::parse_document(deeper)) break;
    text = std::move(deeper);
    ++depth;
  }
  // Without this check a loop that broke off at once would leave depth at 0, and the comparison at
  // the end would pass without testing anything.
  ASSERT_GT(depth, 30);
  Route r = read_ok(text);
  int read = 0;
  // Follows the first alternative of each route down the chain; the innermost text has none, which
  // ends the walk.
  for (const Route* at = &r; !at->alternatives.empty(); at = &at->alternatives[0]) ++read;
  EXPECT_EQ(read, depth);
}

TEST(ReadRoute, SwitchesTrafficAndLanguage) {
  Route r = read_ok(R"({"trip":{"legs":[],"language":"de-DE","traffic":{"b":1,"a":[2]}},
    "probes":false,"progress":true})");
  // An optional equals false only when it holds false, so this would fail if the switch had been
  // dropped. The switches are read from the top level, beside the trip, while language and traffic
  // are inside it.
  EXPECT_EQ(r.probes, false);
  EXPECT_EQ(r.progress, true);
  EXPECT_EQ(r.traffic, parse_json(R"({"a":[2],"b":1})"));
  EXPECT_EQ(r.language, "de-DE");

  Route odd =
      read_ok(R"({"trip":{"legs":[],"language":5,"traffic":[1]},"probes":"yes","progress":1})");
  // Here the optional itself is tested: "yes" and 1 are not booleans and leave the switches unset,
  // which is different from false.
  EXPECT_FALSE(odd.probes);
  EXPECT_FALSE(odd.progress);
  EXPECT_FALSE(odd.traffic);
  EXPECT_EQ(odd.language, "en-US");
}

TEST(ReadRouteAnswer, ListedStopsGetTheirIdsInListOrder) {
  Route r = read_ok(R"({"trip":{"legs":[]},"stops":[
    {"lat":52.5,"lng":13.4},
    {"lat":1,"lng":2,"order_ids":[12,-7,"x",3.9],"stop_number":4,"approach":{"portal":[1,2]},
     "extra":{"z":1,"a":2}},
    {"lat":3,"lng":4,"end":true,"order_ids":[5],"stop_number":"4","approach":[1],"extra":[2]},
    {"lat":5,"lng":6,"end":"true"}
  ]})");
  ASSERT_EQ(r.stops.size(), 4u);
  // A stop without order ids is named by its place in the list, counted from 1. The fourth stop
  // therefore becomes stop-4, although only one stop before it was named this way.
  EXPECT_EQ(r.stops[0].id, "stop-1");
  EXPECT_EQ(r.stops[0].at, (LngLat{13.4, 52.5}));
  // The id joins the order ids with commas after they were read: "x" is left out and 3.9 is cut to
  // 3.
  EXPECT_EQ(r.stops[1].id, "12,-7,3");
  EXPECT_EQ(r.stops[1].order_ids, (std::vector<std::int64_t>{12, -7, 3}));
  EXPECT_EQ(r.stops[1].stop_number, 4);
  EXPECT_EQ(r.stops[1].approach, parse_json(R"({"portal":[1,2]})"));
  EXPECT_EQ(json::Value(r.stops[1].extra), parse_json(R"({"a":2,"z":1})"));
  // The end flag takes precedence over order ids, as this stop also has [5].
  EXPECT_EQ(r.stops[2].id, "end");
  EXPECT_TRUE(r.stops[2].is_end);
  EXPECT_FALSE(r.stops[2].stop_number);
  // Approach and extra are taken only as objects; the arrays given here are dropped without a
  // fault.
  EXPECT_FALSE(r.stops[2].approach);
  EXPECT_TRUE(r.stops[2].extra.empty());
  EXPECT_EQ(r.stops[3].id, "stop-4");
  // The string "true" is not a boolean, so this stop is an ordinary one.
  EXPECT_FALSE(r.stops[3].is_end);
  for (const NavStop& s : r.stops) {
    // Both distances stay unset after reading, even for the stop that came with an approach.
    EXPECT_FALSE(s.approach_m);
    EXPECT_FALSE(s.arrive_m);
  }
}

TEST(ReadRouteAnswer, OrderIdsBeyondDoublePrecisionKeepDistinctStopIds) {
  Route r = read_ok(R"({"legs":[],"stops":[
    {"lat":0,"lng":0,"order_ids":[9007199254740993]},
    {"lat":0,"lng":0,"order_ids":[9007199254740992]},
    {"lat":0,"lng":0,"order_ids":[18446744073709551615,-9223372036854775808]}]})");
  // As doubles, 2^53+1 and 2^53 are the same number, so both stops would get the same id if the
  // order ids passed through one.
  EXPECT_EQ(r.stops[0].id, "9007199254740993");
  EXPECT_EQ(r.stops[1].id, "9007199254740992");
  // Order ids are signed, so the largest unsigned value saturates at 9223372036854775807. Larger
  // ids written as integers would therefore all become this one.
  EXPECT_EQ(r.stops[2].id, "9223372036854775807,-9223372036854775808");
}

TEST(ReadRouteAnswer, StopsWithoutSession) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"legs":[],"stops":[]})", true},
      {R"({"legs":[],"stops":[],"session":null})", true},
      {R"({"legs":[],"stops":[],"session":"s1"})", false},
      {R"({"legs":[],"stops":[],"session":0})", false},
      {R"({"legs":[]})", false},
      {R"({"legs":[],"stops":{}})", false},
  };
  // The flag needs a real list of stops, which may be empty, and a session that is missing or
  // null. Any other session value counts as one, even 0, and an object in place of the list leaves
  // the flag false without causing a fault.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(read_ok(text).stops_without_session, expected) << text;
  }
}

// Every kind of value in every place the reader looks: a route or one of the
// five faults, never a crash.
TEST(ReadRouteAnswer, AnyValueAnywhereIsReadOrRefused) {
  // The extremes are here for the arithmetic as well as for the types: the base text is in miles,
  // so a length of 1e308 exceeds the range of a double once it is converted to metres.
  const char* odd[] = {"null",
                       "true",
                       "-1",
                       "2.5",
                       "1e308",
                       "-1e308",
                       "18446744073709551615",
                       R"("")",
                       R"("~~~~~~~~~~~~~~~~~~~~?")",
                       "[]",
                       "{}",
                       "[[1,2,3]]",
                       R"([{"a":1}])",
                       "[-1e308,1e308]"};
  const char* keys[] = {"trip",
                        "legs",
                        "shape",
                        "maneuvers",
                        "summary",
                        "attributes",
                        "speed_limits",
                        "tunnels",
                        "type",
                        "length",
                        "begin_shape_index",
                        "street_names",
                        "units",
                        "stops",
                        "order_ids",
                        "lat",
                        "lng",
                        "stop_number",
                        "alternatives",
                        "session",
                        "traffic",
                        "lanes",
                        "toll"};
  const std::string base = R"({"trip":{"units":"miles","summary":{"length":1,"toll":true},
    "legs":[{"shape":"_ibE_ibE","summary":{"length":1},
      "attributes":{"speed_limits":[[0,1,5]],"tunnels":[[0,1]]},
      "maneuvers":[{"type":1,"length":1,"begin_shape_index":0,"street_names":["a"],
                    "lanes":[1],"toll":true}]}],"traffic":{}},
    "stops":[{"lat":1,"lng":2,"order_ids":[3],"stop_number":4}],
    "alternatives":[{"legs":[{"shape":"_ibE"}]}],"session":"s"})";
  const std::vector<std::string> faults = {"no trip", "no legs", "a leg without its shape",
                                           "a stop without lat", "a stop without lng"};
  for (const char* key : keys) {
    for (const char* value : odd) {
      std::string text = base;
      std::string needle = std::string("\"") + key + "\":";
      // Only the first place of a key is changed. "length" and "toll", for example, are tried in
      // the trip's summary and not in the maneuver. The quotes and the colon in the needle keep it
      // from matching inside a longer key or a value.
      std::size_t at = text.find(needle);
      ASSERT_NE(at, std::string::npos) << key;
      // Put the odd value in front of the original one, which then becomes
      // a member of no object: wrap it as a new key instead.
      text.insert(at + needle.size(), std::string(value) + ",\"was_" + key + "\":");
      // For lat and null the text now holds `"lat":null,"was_lat":1`, so it is still well-formed
      // JSON and the odd value is what the reader meets under the key.
      Result<Route> r = read_route_answer(test::ParsedText(text).root());
      // A route that was read is accepted whatever it holds; only the wording of a refusal is
      // checked.
      if (!r.ok()) {
        EXPECT_NE(std::find(faults.begin(), faults.end(), r.error()), faults.end())
            << key << "=" << value << ": " << r.error();
      }
    }
  }
}

// The controller reads answers from a parsed document rather than a value:
// both give the same route, or the same fault, by the same rules.
// Odd answers, the fixtures among them, read or fail with one of the faults.
TEST(ReadRouteAnswer, OddAnswersReadOrFailWithAFault) {
  std::vector<std::string> texts;
  for (const char* f :
       {"berlin_one_leg.json", "berlin_three_legs_no_maneuvers.json",
        "jerusalem_walk_non_ascii.json", "new_york_long_miles.json", "tirana_miles.json"})
    texts.push_back(test::fixture(f));
  // The order of this list matters: five fixtures come before it, so its seventh entry, the one
  // with repeated keys, is texts[11] further down. An entry added ahead of it would shift that
  // index.
  const char* answers[] = {
      "42",
      "{}",
      R"({"trip":null,"legs":[{"shape":"_ibE_ibE_ibE_ibE"}]})",
      R"({"trip":{"legs":{}}})",
      R"({"trip":{"legs":[{"shape":1}]}})",
      R"({"trip":{"legs":[{"shape":""},7]}})",
      // A key given twice counts with its last value, at every level.
      R"({"trip":{"units":"miles","units":"km","legs":[{"shape":"x","shape":"_ibE_ibE_ibE_ibE",
        "maneuvers":[{"type":1,"type":-3.7,"instruction":"a","instruction":"","length":2,
        "verbal_pre_transition_instruction":"","verbal_post_transition_instruction":"go",
        "street_names":["A",3,"B"],"bearing_after":"x","lanes":[{"valid":true}],"sign":0,
        "toll":true,"begin_shape_index":-1,"end_shape_index":1e30},{},"m",
        {"lanes":null,"sign":{"b":1,"a":2,"b":3},"bearing_after":90.5,"ferry":true}],
        "summary":{"length":1.5,"time":9,"has_toll":false},
        "attributes":{"speed_limits":[[0,10,50],[10,20,null],[30,20,80],[5],[-1,4,30],
          [9007199254740993,9007199254740992],[1,9007199254740993,true],[2,3,0]],
          "tunnels":[[3,4,"x"],[1.5,2]]}}],
        "summary":{"has_highway":true,"has_ferry":"no","length":3,"time":4},
        "traffic":{"z":[1,{"y":null}],"a":-0},"language":"de-DE"},
        "probes":false,"progress":1,"session":null,
        "alternatives":3,"alternates":[{"trip":{"legs":[{"shape":""}]},
          "alternatives":[{"legs":[{"shape":""}]}]},{"legs":[]},{"legs":[{}]},"x"],
        "stops":[{"lat":1,"lng":2,"approach":{"side":"right"},"extra":{"k":"v","k":"w"}},
          {"lat":1.5,"lng":-2,"order_ids":[12,-7,"x",3.9,18446744073709551615],"stop_number":4},
          {"lat":0,"lng":0,"end":true,"extra":[1]}]})",
      R"({"legs":[],"stops":[],"session":"s"})",
      R"({"legs":[],"stops":[{"lng":1}]})",
      R"({"legs":[],"stops":[{"lat":1}]})",
      R"({"legs":[],"stops":[{"lat":1,"lng":2},{"lat":"1","lng":2}]})",
  };
  for (const char* a : answers) texts.emplace_back(a);
  const std::vector<std::string> faults = {"no trip", "no legs", "a leg without its shape",
                                           "a stop without lat", "a stop without lng"};
  int routes = 0;
  for (const std::string& text : texts) {
    std::optional<json::Document> doc = json::parse_document(text);
    ASSERT_TRUE(doc) << text;
    Result<Route> r = read_route_answer(doc->root());
    if (r.ok())
      ++routes;
    else
      EXPECT_NE(std::find(faults.begin(), faults.end(), r.error()), faults.end()) << text;
  }
  // The eight are the five fixtures, the answer with a null trip, the one with repeated keys and
  // the one with an empty stop list and a session. The other eight texts each end in a fault. An
  // added text that reads as a route has to raise this number.
  EXPECT_EQ(routes, 8);
  // The answer with repeated keys reads its last values.
  std::optional<json::Document> doc = json::parse_document(texts[11]);
  Result<Route> r = read_route_answer(doc->root());
  ASSERT_TRUE(r.ok());
  // The last shape holds two points. The checks after it work the same way: type -3.7 is cut to
  // -3, and a length of 2 gives 2000 m because the later unit "km" replaced "miles".
  EXPECT_EQ(r->legs[0].shape.size(), 2u);
  EXPECT_EQ(r->legs[0].maneuvers[0].type, -3);
  EXPECT_EQ(r->legs[0].maneuvers[0].length_m, 2000.0);
  EXPECT_EQ(r->stops[0].extra, (json::Object{{"k", "w"}}));
  EXPECT_EQ(r->stops[1].id, "12,-7,3,9223372036854775807");
}

}  // namespace
}  // namespace kelo
