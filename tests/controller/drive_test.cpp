// Whole drives over real routing answers through the C exports: a fix every
// second along the route's shape, from the start answer to the last stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "drive.h"
#include "geo/polyline.h"
#include "route/reader.h"

namespace kelo::test {
namespace {

struct Spoken {
  std::uint64_t leg = 0;
  std::uint64_t maneuver = 0;
  std::string kind;
  std::string text;
  std::optional<json::Value> progress;  // the progress of the same fix, if said at a fix
};

// Order in which a drive meets the sentences: before maneuver n its alert
// and pre, after it its post.
std::tuple<std::uint64_t, std::uint64_t, int> drive_order(const Spoken& s) {
  int k = s.kind == "alert" ? 0 : s.kind == "pre" ? 1 : 2;
  return {s.leg, s.maneuver, k};
}

double num(const json::Value& v, std::string_view key) {
  const json::Value* x = v.find(key);
  return x ? x->number().value_or(-1.0) : -1.0;
}

// The id of the stop at the end of leg i.
std::string stop_id(std::size_t i) {
  std::string id = "s";
  id += std::to_string(i);
  return id;
}

std::uint64_t uint_of(const json::Value& v, std::string_view key) {
  const json::Value* x = v.find(key);
  return x && x->uint_value() ? *x->uint_value() : ~std::uint64_t{0};
}

const std::optional<std::string>& text_of(const Maneuver& m, const std::string& kind) {
  return kind == "alert" ? m.verbal_alert : kind == "pre" ? m.verbal_pre : m.verbal_post;
}

// The three-leg answer has no maneuvers; this copy gives each leg a start
// and an arrival maneuver with spoken texts.
std::string three_legs_with_maneuvers() {
  json::Value answer = parse_json(fixture("berlin_three_legs_no_maneuvers.json"));
  json::Value* trip = json::find(*answer.object(), "trip");
  json::Array& legs = *json::find(*trip->object(), "legs")->array();
  for (std::size_t i = 0; i < legs.size(); ++i) {
    json::Object& leg = *legs[i].object();
    std::uint64_t last = decode_polyline(*json::find(leg, "shape")->string(), 6).size() - 1;
    std::string n = std::to_string(i + 1);
    json::Object start{{"begin_shape_index", std::uint64_t{0}},
                       {"time", 30.0},
                       {"type", 1},
                       {"verbal_pre_transition_instruction", "Leg " + n + ": drive on."}};
    json::Object arrive{{"begin_shape_index", last},
                        {"time", 0.0},
                        {"type", 4},
                        {"verbal_pre_transition_instruction", "You have reached stop " + n + "."},
                        {"verbal_transition_alert_instruction", "Stop " + n + " ahead."}};
    json::set(leg, "maneuvers", json::Array{json::Value(start), json::Value(arrive)});
  }
  return json::to_text(answer);
}

// One whole drive: a routing answer driven at a steady speed.
struct Drive {
  const char* name;
  std::string (*answer)();
  double speed;  // m/s
  const char* options;
};

// Checks the sentences of one drive against the zones they belong to: each
// once, in the order the maneuvers come, and every one whose zone the
// vehicle passed through.
void check_announcements(const Route& route, const std::vector<Spoken>& said,
                         const std::vector<json::Value>& progresses, double v) {
  const double pre_zone = std::max(12.0 * v, 60.0);
  const double alert_lo = 400.0, alert_hi = 60.0 * v, post_min = 1000.0;
  std::set<std::tuple<std::uint64_t, std::uint64_t, int>> keys;
  for (std::size_t i = 0; i < said.size(); ++i) {
    const Spoken& s = said[i];
    SCOPED_TRACE(s.text);
    ASSERT_LT(s.leg, route.legs.size());
    ASSERT_LT(s.maneuver, route.legs[s.leg].maneuvers.size());
    EXPECT_EQ(text_of(route.legs[s.leg].maneuvers[s.maneuver], s.kind), s.text);
    EXPECT_TRUE(keys.insert(drive_order(s)).second) << "said twice";
    if (i > 0) {
      EXPECT_LT(drive_order(said[i - 1]), drive_order(s)) << "out of order";
    }
    if (!s.progress) {
      // Said when a leg begins: its first maneuver's pre.
      EXPECT_EQ(s.maneuver, 0u);
      EXPECT_EQ(s.kind, "pre");
      continue;
    }
    const json::Value& p = *s.progress;
    double d = num(p, "to_next_maneuver_m");
    EXPECT_EQ(uint_of(p, "leg"), s.leg);
    if (s.kind == "post") {
      EXPECT_EQ(uint_of(p, "maneuver"), s.maneuver);
      EXPECT_GE(d, post_min);
      EXPECT_GT(num(p, "along_leg_m"), 0.0);
    } else {
      EXPECT_EQ(uint_of(p, "maneuver") + 1, s.maneuver);
      if (s.kind == "pre") {
        EXPECT_LE(d, pre_zone);
      }
      if (s.kind == "alert") {
        EXPECT_TRUE(d >= alert_lo && d <= alert_hi) << d;
      }
    }
  }
  // Every sentence whose zone some fix lay in was said.
  std::set<std::tuple<std::uint64_t, std::uint64_t, int>> due;
  for (const json::Value& p : progresses) {
    std::uint64_t leg = uint_of(p, "leg"), e = uint_of(p, "maneuver");
    const std::vector<Maneuver>& m = route.legs[leg].maneuvers;
    double d = num(p, "to_next_maneuver_m");
    if (m[e].verbal_post && d >= post_min && num(p, "along_leg_m") > 0.0) due.insert({leg, e, 2});
    if (e + 1 >= m.size()) continue;
    if (m[e + 1].verbal_pre && d <= pre_zone) due.insert({leg, e + 1, 1});
    // An alert only counts while the pre zone has not been reached.
    if (m[e + 1].verbal_alert && d >= alert_lo && d <= alert_hi && !due.count({leg, e + 1, 1}))
      due.insert({leg, e + 1, 0});
  }
  for (std::uint64_t leg = 0; leg < route.legs.size(); ++leg)
    if (!route.legs[leg].maneuvers.empty() && route.legs[leg].maneuvers[0].verbal_pre)
      due.insert({leg, 0, 1});
  EXPECT_EQ(keys, due);
}

void PrintTo(const Drive& d, std::ostream* os) {
  *os << d.name;
}

class WholeDrive : public ::testing::TestWithParam<Drive> {};

TEST_P(WholeDrive, EverySentenceInItsZoneAndEveryStopReached) {
  const Drive& d = GetParam();
  const std::string answer = d.answer();
  Result<Route> read = read_route_answer(ParsedText(answer).root());
  ASSERT_TRUE(read.ok());
  const Route& route = *read;
  const std::size_t legs = route.legs.size();

  std::string stops;
  for (std::size_t i = 0; i < legs; ++i) {
    if (i) stops += ',';
    stops += stop_json(stop_id(i), route.legs[i].shape.back());
  }
  Host host(d.options);
  host.start("{\"from\":" + std::string("{\"lng\":") + std::to_string(route.legs[0].shape[0].lng) +
             ",\"lat\":" + std::to_string(route.legs[0].shape[0].lat) + "},\"stops\":[" + stops +
             "]}");
  host.answer(host.request_id(), answer);

  std::vector<Spoken> said;
  std::vector<json::Value> progresses;
  std::map<std::string, int> approaches;
  int traffic_checks = 0;
  // Keeps the sentence at list[k], said at a fix with this progress or at
  // the start of a leg (no progress).
  auto keep_sentence = [&](const json::Value& event, const json::Value* progress) {
    const json::Value& x = *event.find("announcement");
    said.push_back({uint_of(x, "leg"), uint_of(x, "maneuver"), *x.find("kind")->string(),
                    *x.find("text")->string(),
                    progress ? std::optional<json::Value>(*progress) : std::nullopt});
  };
  ASSERT_EQ(host.last_types().substr(0, 5), "route");
  EXPECT_EQ(host.of_type("state").size(), 1u);
  for (const json::Value& a : host.of_type("announcement")) keep_sentence(a, nullptr);

  std::int64_t t = 0;
  double s = 0.0;
  for (std::size_t leg_i = 0; leg_i < legs; ++leg_i) {
    const Leg& leg = route.legs[leg_i];
    const double length = leg.shape_length();
    bool arrived = false;
    while (!arrived) {
      s = std::min(s, length);
      AlongPoint at = point_at_along(leg, s);
      host.fix(t, at.point, d.speed, at.bearing_deg, 5.0);
      SCOPED_TRACE(std::to_string(t) + " ms, " + std::to_string(s) + " m on leg " +
                   std::to_string(leg_i) + ": " + host.last_types());

      json::Value events = host.events();
      const json::Array& list = *events.array();
      ASSERT_FALSE(list.empty());
      ASSERT_EQ(*list[0].find("type")->string(), "progress");
      const json::Value& p = *list[0].find("progress");
      EXPECT_EQ(uint_of(p, "leg"), leg_i);
      EXPECT_NEAR(num(p, "along_leg_m"), s, 0.5);
      EXPECT_LT(num(*p.find("snapped"), "off_m"), 0.5);
      progresses.push_back(p);

      std::size_t at_arrive = list.size();
      for (std::size_t k = 1; k < list.size(); ++k)
        if (*list[k].find("type")->string() == "arrive") at_arrive = k;
      for (std::size_t k = 1; k < list.size(); ++k) {
        const std::string& type = *list[k].find("type")->string();
        if (type == "approach") ++approaches[*list[k].find("stop")->find("id")->string()];
        if (type == "need_route") {
          EXPECT_EQ(*list[k].find("purpose")->string(), "traffic_check");
          ++traffic_checks;
        }
        if (type == "state") {
          EXPECT_EQ(leg_i + 1, legs) << "a state change before the end";
        }
        // Sentences before an arrival belong to this fix's progress; those
        // after it begin the next leg.
        if (type == "announcement") keep_sentence(list[k], k < at_arrive ? &p : nullptr);
      }
      if (at_arrive < list.size()) {
        arrived = true;
        const json::Value& arrive = list[at_arrive];
        EXPECT_EQ(uint_of(arrive, "leg"), leg_i);
        EXPECT_EQ(*arrive.find("stop")->find("id")->string(), stop_id(leg_i));
        EXPECT_GE(num(p, "along_leg_m"), length - 3.0);
        if (leg_i + 1 < legs) {
          // The next leg's first sentence follows the arrival at once.
          ASSERT_LT(at_arrive + 1, list.size());
          const json::Value& next = list[at_arrive + 1];
          ASSERT_EQ(*next.find("type")->string(), "announcement");
          EXPECT_EQ(uint_of(*next.find("announcement"), "leg"), leg_i + 1);
        } else {
          EXPECT_EQ(json::to_text(list.back()), R"({"state":"arrived","type":"state"})");
        }
      }
      ASSERT_TRUE(arrived || s < length) << "the end of the leg without an arrival";
      t += 1000;
      s += d.speed;
    }
    // The next leg begins where this one ended.
    s = d.speed;
  }

  for (std::size_t i = 0; i < legs; ++i) EXPECT_EQ(approaches[stop_id(i)], 1) << i;
  // The first fix (at 0) started the interval; the last one was at t - 1000.
  EXPECT_EQ(traffic_checks, t - 1000 >= 180000 ? 1 : 0);
  check_announcements(route, said, progresses, d.speed);

  // Guidance is over.
  host.fix(t, route.legs.back().shape.back(), d.speed, 0.0, 5.0);
  EXPECT_EQ(host.last(), "[]");
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, WholeDrive,
    ::testing::Values(
        Drive{"BerlinOneLeg", [] { return fixture("berlin_one_leg.json"); }, 8.0, nullptr},
        Drive{"TiranaInMiles", [] { return fixture("tirana_miles.json"); }, 10.0, nullptr},
        Drive{"NewYorkLongDrive", [] { return fixture("new_york_long_miles.json"); }, 27.0,
              nullptr},
        // A walker is slower than the default "standing" speed of 2 m/s.
        Drive{"JerusalemOnFoot", [] { return fixture("jerusalem_walk_non_ascii.json"); }, 1.4,
              "{\"arrive_speed\":1.0}"},
        Drive{"BerlinThreeLegsStopByStop", three_legs_with_maneuvers, 8.0, nullptr}),
    [](const ::testing::TestParamInfo<Drive>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo::test
