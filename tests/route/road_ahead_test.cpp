// Reading a map-matching answer into the road being driven and the road
// ahead: joining the two shapes, moving the ahead spans along, and the spans
// of the matched edges.
#include "route/road_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geo/geodesy.h"
#include "support.h"
#include "testing/polyline.h"

namespace kelo {
namespace {

// Points given in millionths of a degree (longitude first), as the service
// encodes them.
std::string encode(const std::vector<std::pair<std::int64_t, std::int64_t>>& micro) {
  // Cases name points by whole millionths, the polyline's own step, so encoding and decoding lose
  // nothing and expected indices can be worked out by hand.
  std::vector<LngLat> points;
  for (auto [x, y] : micro) points.push_back({x / 1e6, y / 1e6});
  return test::encode_polyline(points);
}

// The parsed text is a temporary that ends with the statement reading it, while callers look at
// names later, so a RoadAhead has to own its strings. A refusal is reported with text and error
// and turned into an empty road.
RoadAhead read_ok(const std::string& text) {
  Result<RoadAhead> r = read_match_answer(test::ParsedText(text).root());
  EXPECT_TRUE(r.ok()) << text << " -> " << r.error();
  return r.ok() ? std::move(*r) : RoadAhead{};
}

// Three matched points along the equator, 100 millionths of a degree apart
// (about 11 m), the last one at 200.
const std::string kMatched = encode({{0, 0}, {100, 0}, {200, 0}});

TEST(ReadMatchAnswer, AheadAloneIsTheRoadWithItsSpansUnshifted) {
  RoadAhead road = read_ok(R"({"ahead":{"shape":")" + encode({{0, 0}, {0, 100}}) +
                           R"(","names":[[0,1,"Ring"]],)"
                           R"("attributes":{"speed_limits":[[0,1,30]],"tunnels":[[0,1]]}}})");
  EXPECT_EQ(road.leg.shape, (std::vector<LngLat>{{0, 0}, {0, 0.0001}}));
  ASSERT_EQ(road.leg.cum.size(), 2u);
  EXPECT_EQ(road.leg.cum[1], haversine_m({0, 0}, {0, 0.0001}));
  EXPECT_EQ(road.matched_end_m, 0.0);
  EXPECT_EQ(road.leg.names, (std::vector<NameSpan>{{0, 1, "Ring"}}));
  EXPECT_EQ(road.leg.speed_limits, (std::vector<SpeedLimitSpan>{{0, 1, 30.0}}));
  EXPECT_EQ(road.leg.tunnels, (std::vector<TunnelSpan>{{0, 1}}));
  EXPECT_TRUE(road.leg.maneuvers.empty());
  // The distance is in cum; length_m stays 0 for such a road, so code given this leg must not take
  // it for the road's length.
  EXPECT_EQ(road.leg.length_m, 0.0);
}

TEST(ReadMatchAnswer, TheAheadPartJoinsAtThePointNearestTheVehicle) {
  struct Case {
    std::int64_t third_ahead;  // longitude of ahead point 2, in millionths
    std::vector<LngLat> shape;
    std::uint64_t from, to;  // where the ahead span [1, 5] lands
  };
  // The matched part ends at 200, so ahead point 2 is the nearest in both cases and ahead points 0
  // and 1 are left out. At 204 point 2 is dropped as well and 300 lands at index 3, so ahead index
  // 5 stays 5. At 227 it is appended as index 3, so later indices move up by one and 5 becomes 6.
  // The span's start, 1, lies before the join and is pulled up to it: 2 or 3.
  const Case cases[] = {
      // 4 millionths (0.45 m) from the last matched point: a near-duplicate.
      {204, {{0, 0}, {0.0001, 0}, {0.0002, 0}, {0.0003, 0}, {0.0004, 0}, {0.0005, 0}}, 2, 5},
      // 27 millionths (3 m) away: kept.
      {227,
       {{0, 0}, {0.0001, 0}, {0.0002, 0}, {0.000227, 0}, {0.0003, 0}, {0.0004, 0}, {0.0005, 0}},
       3,
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.third_ahead);
    std::string ahead =
        encode({{50, 0}, {100, 0}, {c.third_ahead, 0}, {300, 0}, {400, 0}, {500, 0}});
    RoadAhead road = read_ok(
        R"({"matched":{"shape":")" + kMatched +
        R"(","edges":[{"begin_shape_index":0,"end_shape_index":2,"speed_limit":50,"names":["Main"]}]},)"
        R"("ahead":{"shape":")" +
        ahead +
        R"(","names":[[0,2,"Old"],[1,5,"New"],[2,3,5]],"attributes":{"speed_limits":[[1,5,70]],)"
        R"("tunnels":[[0,1],[4,5]]}}})");
    ASSERT_EQ(road.leg.shape.size(), c.shape.size());
    for (std::size_t i = 0; i < c.shape.size(); ++i) {
      EXPECT_NEAR(road.leg.shape[i].lng, c.shape[i].lng, 1e-12) << i;
      EXPECT_EQ(road.leg.shape[i].lat, 0.0);
    }
    EXPECT_EQ(road.leg.cum.size(), road.leg.shape.size());
    // Index 2 is the last matched point in both cases, whether or not the ahead point beside it
    // was kept.
    EXPECT_EQ(road.matched_end_m, road.leg.cum[2]);
    EXPECT_NEAR(road.matched_end_m, 2 * haversine_m({0, 0}, {0.0001, 0}), 1e-6);
    // Matched-edge spans first, then the ahead spans that reach past the join.
    EXPECT_EQ(road.leg.names, (std::vector<NameSpan>{{0, 2, "Main"}, {c.from, c.to, "New"}}));
    EXPECT_EQ(road.leg.speed_limits,
              (std::vector<SpeedLimitSpan>{{0, 2, 50.0}, {c.from, c.to, 70.0}}));
    // Tunnel [0,1] and name span [0,2] end at or before the join and leave nothing. Tunnel [4,5]
    // covers the last segment.
    EXPECT_EQ(road.leg.tunnels, (std::vector<TunnelSpan>{{c.to - 1, c.to}}));
  }
}

TEST(ReadMatchAnswer, EdgeIndicesCountOnlyWhenWrittenAsPlainIntegers) {
  // An index written 3.0, 1e0 or -1 counts as absent: a begin falls back to 0, an end to the
  // edge's begin. So the third edge spans 0 to 2, the fourth 1 to 1 and the fifth 0 to 0. The
  // second, from 4 back to 2, yields no span of any kind.
  RoadAhead road = read_ok(R"({"matched":{"shape":")" + kMatched + R"(","edges":[
    {"begin_shape_index":0,"end_shape_index":1,"names":["A St"],"speed_limit":50,"tunnel":true},
    {"begin_shape_index":4,"end_shape_index":2,"names":["X"],"speed_limit":30,"tunnel":true},
    {"begin_shape_index":3.0,"end_shape_index":2,"names":["",  "Y"],"tunnel":1},
    {"begin_shape_index":1,"names":[5,"B"],"speed_limit":-5},
    {"begin_shape_index":-1,"end_shape_index":1e0,"names":[],"speed_limit":"60"}
  ]}})");
  // Only the first entry of names decides: an empty string is a name and gives a span, while 5 in
  // front of "B" gives none.
  EXPECT_EQ(road.leg.names, (std::vector<NameSpan>{{0, 1, "A St"}, {0, 2, ""}}));
  // An edge that is kept gives a speed span even without a usable limit: a missing one, -5 and the
  // string "60" all read as no limit.
  EXPECT_EQ(road.leg.speed_limits,
            (std::vector<SpeedLimitSpan>{
                {0, 1, 50.0}, {0, 2, std::nullopt}, {1, 1, std::nullopt}, {0, 0, std::nullopt}}));
  EXPECT_EQ(road.leg.tunnels, (std::vector<TunnelSpan>{{0, 1}}));
  EXPECT_EQ(road.leg.shape.size(), 3u);
}

TEST(ReadMatchAnswer, FewerThanTwoPointsIsNoRoad) {
  const std::string one = encode({{1, 1}});
  // Members of the wrong type are read as absent, not as faults of their own, so these texts share
  // one error.
  const std::string cases[] = {
      "{}",
      "[]",
      "null",
      R"({"matched":{"shape":")" + one + R"("}})",
      R"({"matched":{"shape":")" + one + R"("},"ahead":{"shape":""}})",
      R"({"matched":")" + kMatched + R"("})",  // not an object
      R"({"matched":{"shape":5},"ahead":{"shape":["x"]}})",
      R"({"ahead":{"shape":"_ibE_ibE_ibE"}})",  // the second point is incomplete
  };
  for (const std::string& text : cases) {
    Result<RoadAhead> r = read_match_answer(test::ParsedText(text).root());
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), "no road");
  }
  // One point from each part is enough.
  RoadAhead two = read_ok(R"({"matched":{"shape":")" + one + R"("},"ahead":{"shape":")" +
                          encode({{500, 500}}) + R"("}})");
  EXPECT_EQ(two.leg.shape.size(), 2u);
  EXPECT_EQ(two.matched_end_m, 0.0);
}

TEST(ReadMatchAnswer, HugeSpanIndicesSaturateInsteadOfWrapping) {
  RoadAhead road = read_ok(R"({"matched":{"shape":")" + kMatched + R"("},"ahead":{"shape":")" +
                           encode({{200, 0}, {300, 0}}) +
                           R"(","attributes":{"tunnels":[[0,1e30],[18446744073709551615,)"
                           R"(18446744073709551615]]}}})");
  // Ahead index 0 lands on index 2, the last matched point, so 2 is added to each index.
  // 18446744073709551615 + 2 would wrap to 1 in 64 bits.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(road.leg.shape.size(), 4u);  // the first ahead point repeats the last matched one
  // Span ends are not cut to the shape's four points, so whoever walks a span has to bound it by
  // the shape's size.
  EXPECT_EQ(road.leg.tunnels, (std::vector<TunnelSpan>{{2, kMax}, {kMax, kMax}}));
}

// Odd answers give a road or "no road".
TEST(ReadMatchAnswer, OddAnswersGiveARoadOrNoRoad) {
  // These points run back over the matched part. The second is nearest to its end at 200, so the
  // road after the join returns to 150, 100 and 0.
  const std::string ahead = encode({{300, 0}, {200, 3}, {150, 0}, {100, 0}, {0, 0}});
  const std::string texts[] = {
      "{}",
      "[]",
      R"({"matched":{"shape":")" + kMatched + R"("},"matched":5})",
      R"({"matched":{"shape":")" + kMatched +
          R"(","edges":[{"begin_shape_index":0,"end_shape_index":1,"names":["A",1],
          "speed_limit":50,"tunnel":true},{"begin_shape_index":3.0,"names":[7]},
          {"begin_shape_index":4,"end_shape_index":2},{"begin_shape_index":-1,"names":{"a":"b"}},
          "x",{"begin_shape_index":1,"begin_shape_index":2,"speed_limit":0,"names":[]}]},
          "ahead":{"shape":")" +
          ahead + R"(","names":[[0,2,"Old"],[1,5,"New"],[2,4,7]],
          "attributes":{"speed_limits":[[0,9,30],[2,3,null]],"tunnels":[[1,3,"x"],"y"]}},
          "session":"s","probes":true})",
      R"({"ahead":{"shape":")" + ahead + R"(","attributes":7}})",
  };
  int roads = 0;
  for (const std::string& text : texts) {
    std::optional<json::Document> doc = json::parse_document(text);
    // The texts are odd in content, not in syntax: the parser has to accept them, repeated keys
    // included, for the reader to be tested.
    ASSERT_TRUE(doc) << text;
    Result<RoadAhead> r = read_match_answer(doc->root());
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "no road") << text;
      continue;
    }
    ++roads;
  }
  // Without this count the loop would also pass if the reader refused every text.
  EXPECT_EQ(roads, 2);
}

}  // namespace
}  // namespace kelo
