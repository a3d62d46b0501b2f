#include "answers.h"

#include <cmath>
#include <optional>

#include "json/reader.h"
#include "json/value.h"
#include "kelo.h"
#include "testing/answers.h"

namespace kelo::fuzz {

namespace {

using test::AnswerLeg;
using test::AnswerManeuver;
using test::AnswerStop;
using test::north_line;
using test::RouteAnswer;

// A departure on Main Street, a right turn with lanes, a sign and a toll at
// the middle point, and the arrival at the last point. The street names hold
// a number among the texts.
std::vector<AnswerManeuver> default_maneuvers(std::size_t points) {
  std::size_t mid = points / 2;
  std::size_t last = points == 0 ? 0 : points - 1;
  return {
      {.begin = 0,
       .time_s = 30,
       .pre = "Drive north on Main Street.",
       .post = "Continue for 500 meters.",
       .type = 1,
       .instruction = "Drive north.",
       .end = mid,
       .length = 0.5,
       .bearing_after = 0,
       .more = R"("street_names":["Main Street",7,"B 1"])"},
      {.begin = mid,
       .time_s = 30,
       .pre = "Turn right now.",
       .alert = "Turn right ahead.",
       .post = "Continue.",
       .type = 10,
       .instruction = "Turn right.",
       .end = last,
       .length = 0.5,
       .toll = true,
       .lanes = R"([{"directions":2}])",
       .sign = R"({"exit_number_elements":[{"text":"4"}]})"},
      {.begin = last,
       .time_s = 0,
       .pre = "You have arrived.",
       .type = 4,
       .instruction = "You have arrived.",
       .end = last,
       .length = 0},
  };
}

// A leg over `shape` taking `time_s`, with the default maneuvers.
AnswerLeg leg(std::vector<LngLat> shape, double time_s) {
  AnswerLeg l{.shape = std::move(shape), .time_s = time_s};
  l.maneuvers = default_maneuvers(l.shape.size());
  return l;
}

// Listed stops at these points: the first with order ids, a stop number and
// an approach, the last the end; each with an extra object.
std::vector<AnswerStop> listed_stops(const std::vector<LngLat>& at) {
  std::vector<AnswerStop> out;
  for (std::size_t i = 0; i < at.size(); ++i) {
    AnswerStop s{.at = at[i], .extra = R"({"door":"B"})"};
    if (i + 1 == at.size()) {
      s.end = true;
    } else if (i == 0) {
      s.order_ids = {12, -7};
      s.stop_number = 3;
    }
    if (i == 0) {
      LngLat portal = moved(at[i], 0, 30);
      s.approach = R"({"walk_m":40,"portal":{"lat":)" + std::to_string(portal.lat) + R"(,"lng":)" +
                   std::to_string(portal.lng) + "}}";
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Speed limits and tunnels, with a span too short and spans out of order.
const char* kAttributes =
    R"({"speed_limits":[[0,4,50],[4,9,null],[9,30,80],[5]],"tunnels":[[3,7],[12,40]]})";

std::vector<Answer> build_answers() {
  std::vector<Answer> out;
  // The fixtures, as a real routing service returned them.
  for (const test::EmbeddedFile& f : kEmbeddedFixtures)
    out.push_back({f.name, std::string(f.text()), {}, {}});

  std::vector<LngLat> a = north_line(0, 1200), b = north_line(1200, 2000);
  std::vector<AnswerLeg> two{leg(a, 120.0), leg(b, 80.0)};
  for (AnswerLeg& l : two) l.attributes.raw = kAttributes;
  std::vector<LngLat> two_stops{a.back(), b.back()};
  // Two legs with listed stops, a session, probes, reports and a traffic snapshot.
  out.push_back({"two_stops",
                 test::to_text({.trip = {.legs = two, .traffic = R"({"snapshot":"s1","delay":3})"},
                                .stops = listed_stops(two_stops),
                                .session = "session-1",
                                .probes = true,
                                .progress = true}),
                 {},
                 {}});
  // The same road under another traffic snapshot, much faster.
  std::vector<AnswerLeg> fast = two;
  fast[0].time_s = 10.0;
  fast[1].time_s = 5.0;
  out.push_back({"faster",
                 test::to_text({.trip = {.legs = fast, .traffic = R"({"snapshot":"s2"})"},
                                .stops = listed_stops(two_stops),
                                .probes = false}),
                 {},
                 {}});
  // The same snapshot again: never an offer.
  out.push_back({"same_traffic",
                 test::to_text({.trip = {.legs = fast, .traffic = R"({"snapshot":"s1"})"}}),
                 {},
                 {}});
  // One leg with two alternatives (and an alternative of an alternative),
  // listed under the older key beside entries that are no answers.
  RouteAnswer alt1{.trip = {.legs = {leg(north_line(0, 1500, 150, 40), 90.0)}},
                   .alternatives = {{.trip = {.legs = {leg(north_line(0, 1500, 300, 80), 95.0)}}}}};
  RouteAnswer alt2{.trip = {.legs = {leg(north_line(0, 1500, 250, -60), 140.0)}}};
  alt2.trip.legs[0].has_ferry = true;
  out.push_back(
      {"alternatives",
       test::to_text({.trip = {.legs = {leg(north_line(0, 1500), 100.0)}},
                      .more = "\"alternates\":[" + test::to_text(alt1) + "," + test::to_text(alt2) +
                              R"(,{"trip":{"legs":[]}},7],"alternatives":3)"}),
       {},
       {}});
  // Three stops close together (8 m and 12 m apart): continuous mode's awaiting stops.
  std::vector<LngLat> c1 = north_line(0, 500), c2{moved(kOrigin, 500, 0), moved(kOrigin, 508, 0)},
                      c3{moved(kOrigin, 508, 0), moved(kOrigin, 520, 0), moved(kOrigin, 900, 0)};
  out.push_back({"close_stops",
                 test::to_text({.trip = {.legs = {leg(c1, 50.0), leg(c2, 1.0), leg(c3, 40.0)}},
                                .stops = std::vector<AnswerStop>{},
                                .progress = true}),
                 {},
                 {}});
  // Degenerate legs: one point, repeated points, an empty shape, wild indices and spans.
  std::vector<LngLat> rep{kOrigin, kOrigin, moved(kOrigin, 50, 0), moved(kOrigin, 50, 0),
                          moved(kOrigin, 100, 0)};
  AnswerLeg wild{.shape = rep, .time_s = 10.0};
  wild.raw_maneuvers =
      R"([{"type":-9223372036854775808,"instruction":"","begin_shape_index":18446744073709551615,)"
      R"("end_shape_index":3,"time":1e308,"length":-1e308,"verbal_pre_transition_instruction":"Go.",)"
      R"("verbal_transition_alert_instruction":"Soon.","bearing_after":-1e308},)"
      R"({"type":2,"begin_shape_index":2.5,"time":-5,"verbal_post_transition_instruction":""}])";
  wild.attributes.raw =
      R"({"speed_limits":[[0,18446744073709551615,1e308],[1e30,1e31,5],[-1,2,3],[2,1,4]],)"
      R"("tunnels":[[0,1e20],[1,1]]})";
  out.push_back(
      {"degenerate",
       test::to_text({.trip = {.legs = {leg({kOrigin}, 0.0), wild, leg({}, 0.0)},
                               .units = "miles",
                               .language = "de-DE"},
                      .stops = std::vector<AnswerStop>{{.at = {13.4, 52.5}},
                                                       {.at = {13.4, 52.5009},
                                                        .order_ids = {9223372036854775807}},
                                                       {.at = {-1e308, 1e308}}},
                      .more = R"("session":null)"}),
       {},
       {}});
  // A long tunnel leg with a low speed limit, without stops or session.
  AnswerLeg tunnel = leg(north_line(0, 3000, 50), 300.0);
  tunnel.attributes = {.speed_limits = {{0, 60, 30}}, .tunnels = {{5, 50}}};
  out.push_back({"tunnel",
                 test::to_text({.trip = {.legs = {tunnel}, .traffic = R"({"snapshot":"s3"})"},
                                .probes = true}),
                 {},
                 {}});

  // Shape points and stops of every answer, read through the library itself.
  for (Answer& ans : out) {
    char* parsed = kelo_route_parse(ans.text.c_str());
    std::optional<json::Value> v = json::parse(parsed ? parsed : "");
    kelo_free_string(parsed);
    if (!v) continue;
    auto point = [](const json::Value& p) -> std::optional<LngLat> {
      const json::Array* xy = p.array();
      if (xy == nullptr || xy->size() != 2) return std::nullopt;
      auto x = (*xy)[0].number(), y = (*xy)[1].number();
      if (!x || !y) return std::nullopt;
      return LngLat{*x, *y};
    };
    if (const json::Value* legs = v->find("legs"); legs && legs->array()) {
      for (const json::Value& leg : *legs->array()) {
        const json::Value* shape = leg.find("shape");
        if (shape == nullptr || !shape->array()) continue;
        for (const json::Value& p : *shape->array())
          if (auto q = point(p)) ans.points.push_back(*q);
        if (!shape->array()->empty())
          if (auto q = point(shape->array()->back())) ans.stops.push_back(*q);
      }
    }
    if (const json::Value* stops = v->find("stops");
        stops && stops->array() && !stops->array()->empty()) {
      ans.stops.clear();
      for (const json::Value& s : *stops->array()) {
        const json::Value* at = s.find("at");
        if (at == nullptr) continue;
        auto lng = at->find("lng"), lat = at->find("lat");
        if (lng && lat && lng->number() && lat->number())
          ans.stops.push_back({*lng->number(), *lat->number()});
      }
    }
    if (ans.points.empty()) ans.points.push_back(kOrigin);
  }
  return out;
}

// A road north: matched from `from_m` to `join_m` (a point every 25 m), the
// road ahead from just before `join_m` to `to_m`, all `east_m` to the east.
// Edges, names and spans include reversed and out-of-range ones.
std::string match_answer(double from_m, double join_m, double to_m, double east_m,
                         test::MatchAnswer top) {
  std::vector<LngLat> matched = north_line(from_m, join_m, 25, east_m);
  std::size_t m = matched.size();
  const std::string half = std::to_string(m / 2), end = std::to_string(m - 1);
  top.matched = test::MatchedPart{
      .shape = matched,
      .more = R"("edges":[{"begin_shape_index":0,"end_shape_index":)" + half +
              R"(,"names":["Ring"],"speed_limit":30,"tunnel":true},{"begin_shape_index":)" + half +
              R"(,"end_shape_index":)" + end +
              R"(,"names":[7],"speed_limit":0},{"begin_shape_index":4,"end_shape_index":2},)"
              R"({"begin_shape_index":3.0,"end_shape_index":-1,"tunnel":1}])"};
  top.ahead =
      test::AheadPart{.shape = north_line(join_m - 25, to_m, 100, east_m),
                      .attributes = {.raw = R"({"speed_limits":[[0,5,50],[5,60,20],[1,0,9]],)"
                                            R"("tunnels":[[2,8],[1e19,1e20]]})"},
                      .more = R"("names":[[0,3,"Ring"],[2,40,"Avenue"],[5,6,9]])"};
  return test::to_text(top);
}

std::vector<std::string> build_match_answers() {
  return {
      match_answer(0, 300, 2500, 0, {.session = "m1", .probes = true}),
      match_answer(0, 100, 800, 0, {}),
      match_answer(200, 600, 3000, 0, {.probes = false}),
      match_answer(0, 300, 1500, 200, {.session = ""}),
      // Only an ahead part; only a matched part; nothing usable.
      test::to_text(test::MatchAnswer{.ahead = test::AheadPart{.shape = north_line(0, 1000, 100)}}),
      test::to_text(test::MatchAnswer{
          .matched = test::MatchedPart{.shape = north_line(0, 400, 20),
                                       .more = R"("edges":[{"speed_limit":1e308,"names":[""]}])"}}),
      test::to_text(test::MatchAnswer{.matched = test::MatchedPart{.shape = {kOrigin}}}),
  };
}

}  // namespace

const std::vector<Answer>& route_answers() {
  static const std::vector<Answer> answers = build_answers();
  return answers;
}

const std::vector<std::string>& match_answers() {
  static const std::vector<std::string> answers = build_match_answers();
  return answers;
}

}  // namespace kelo::fuzz
