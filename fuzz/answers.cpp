#include "answers.h"

#include <cmath>
#include <optional>

#include "geo/geodesy.h"
#include "json/reader.h"
#include "json/value.h"
#include "kelo.h"

namespace kelo::fuzz {

namespace {

std::string num(double v) {
  std::string s = std::to_string(v);
  return s;
}

std::string point_json(LngLat p) {
  return "\"lat\":" + num(p.lat) + ",\"lng\":" + num(p.lng);
}

// A leg going north from `from_m` to `to_m` (metres from kOrigin), a shape
// point every `step_m`, shifted `east_m` to the east.
std::vector<LngLat> north(double from_m, double to_m, double step_m = 100.0, double east_m = 0) {
  std::vector<LngLat> pts;
  int n = static_cast<int>(std::lround((to_m - from_m) / step_m));
  for (int i = 0; i <= n; ++i) pts.push_back(moved(kOrigin, from_m + i * step_m, east_m));
  return pts;
}

struct LegPlan {
  std::vector<LngLat> shape;
  double time_s = 100.0;
  std::string maneuvers;   // raw JSON array body; default maneuvers when empty
  std::string attributes;  // raw JSON object, or empty
  std::string summary_extra;
};

std::string default_maneuvers(std::size_t points) {
  std::size_t mid = points / 2;
  std::size_t last = points == 0 ? 0 : points - 1;
  return "{\"type\":1,\"instruction\":\"Drive north.\",\"begin_shape_index\":0,"
         "\"end_shape_index\":" +
         std::to_string(mid) +
         ",\"time\":30,\"length\":0.5,\"street_names\":[\"Main Street\",7,\"B 1\"],"
         "\"verbal_pre_transition_instruction\":\"Drive north on Main Street.\","
         "\"verbal_post_transition_instruction\":\"Continue for 500 meters.\","
         "\"bearing_after\":0},"
         "{\"type\":10,\"instruction\":\"Turn right.\",\"begin_shape_index\":" +
         std::to_string(mid) + ",\"end_shape_index\":" + std::to_string(last) +
         ",\"time\":30,\"length\":0.5,\"toll\":true,"
         "\"verbal_transition_alert_instruction\":\"Turn right ahead.\","
         "\"verbal_pre_transition_instruction\":\"Turn right now.\","
         "\"verbal_post_transition_instruction\":\"Continue.\","
         "\"lanes\":[{\"directions\":2}],\"sign\":{\"exit_number_elements\":[{\"text\":\"4\"}]}},"
         "{\"type\":4,\"instruction\":\"You have arrived.\",\"begin_shape_index\":" +
         std::to_string(last) + ",\"end_shape_index\":" + std::to_string(last) +
         ",\"time\":0,\"length\":0,\"verbal_pre_transition_instruction\":\"You have arrived.\"}";
}

std::string trip(const std::vector<LegPlan>& legs, const std::string& extra) {
  std::string out = "{\"legs\":[";
  double total = 0;
  for (std::size_t i = 0; i < legs.size(); ++i) {
    const LegPlan& l = legs[i];
    if (i) out += ",";
    out += "{\"shape\":\"" + encode_polyline(l.shape) + "\",\"maneuvers\":[" +
           (l.maneuvers.empty() ? default_maneuvers(l.shape.size()) : l.maneuvers) +
           "],\"summary\":{\"length\":1.0,\"time\":" + num(l.time_s) + l.summary_extra + "}";
    if (!l.attributes.empty()) out += ",\"attributes\":" + l.attributes;
    out += "}";
    total += l.time_s;
  }
  out += "],\"summary\":{\"length\":2.0,\"time\":" + num(total) + "},\"units\":\"kilometers\"";
  if (!extra.empty()) out += "," + extra;
  return out + "}";
}

std::string listed_stops(const std::vector<LngLat>& at) {
  std::string out = "[";
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (i) out += ",";
    out += "{" + point_json(at[i]);
    if (i + 1 == at.size())
      out += ",\"end\":true";
    else if (i == 0)
      out += ",\"order_ids\":[12,-7],\"stop_number\":3";
    if (i == 0)
      out += ",\"approach\":{\"walk_m\":40,\"portal\":{" + point_json(moved(at[i], 0, 30)) + "}}";
    out += ",\"extra\":{\"door\":\"B\"}}";
  }
  return out + "]";
}

const char* kAttributes =
    R"({"speed_limits":[[0,4,50],[4,9,null],[9,30,80],[5]],"tunnels":[[3,7],[12,40]]})";

std::vector<Answer> build_answers() {
  std::vector<Answer> out;
  // The fixtures, as a real routing service returned them.
  for (std::size_t i = 0; i < kEmbeddedFixtureCount; ++i) {
    const EmbeddedFile& f = kEmbeddedFixtures[i];
    std::string name(f.name);
    if (name.size() < 5 || name.substr(name.size() - 5) != ".json") continue;
    out.push_back({name, std::string(reinterpret_cast<const char*>(f.data), f.size), {}, {}});
  }

  std::vector<LngLat> a = north(0, 1200), b = north(1200, 2000);
  std::vector<LegPlan> two{{a, 120.0, "", kAttributes, ""}, {b, 80.0, "", kAttributes, ""}};
  std::vector<LngLat> two_stops{a.back(), b.back()};
  // Two legs with listed stops, a session, probes, reports and a traffic snapshot.
  out.push_back({"two_stops",
                 "{\"trip\":" + trip(two, "\"traffic\":{\"snapshot\":\"s1\",\"delay\":3}") +
                     ",\"stops\":" + listed_stops(two_stops) +
                     ",\"session\":\"session-1\",\"probes\":true,\"progress\":true}",
                 {},
                 {}});
  // The same road under another traffic snapshot, much faster.
  std::vector<LegPlan> fast = two;
  fast[0].time_s = 10.0;
  fast[1].time_s = 5.0;
  out.push_back({"faster",
                 "{\"trip\":" + trip(fast, "\"traffic\":{\"snapshot\":\"s2\"}") +
                     ",\"stops\":" + listed_stops(two_stops) + ",\"probes\":false}",
                 {},
                 {}});
  // The same snapshot again: never an offer.
  out.push_back({"same_traffic",
                 "{\"trip\":" + trip(fast, "\"traffic\":{\"snapshot\":\"s1\"}") + "}",
                 {},
                 {}});
  // One leg with two alternatives (and an alternative of an alternative).
  std::vector<LngLat> one = north(0, 1500);
  std::string alt1 =
      "{\"trip\":" + trip({{north(0, 1500, 150, 40), 90.0, "", "", ""}}, "") +
      ",\"alternatives\":[{\"trip\":" + trip({{north(0, 1500, 300, 80), 95.0, "", "", ""}}, "") +
      "}]}";
  std::string alt2 =
      "{\"trip\":" + trip({{north(0, 1500, 250, -60), 140.0, "", "", ",\"has_ferry\":true"}}, "") +
      "}";
  out.push_back({"alternatives",
                 "{\"trip\":" + trip({{one, 100.0, "", "", ""}}, "") + ",\"alternates\":[" + alt1 +
                     "," + alt2 + ",{\"trip\":{\"legs\":[]}},7],\"alternatives\":3}",
                 {},
                 {}});
  // Three stops close together (8 m and 12 m apart): continuous mode's awaiting stops.
  std::vector<LngLat> c1 = north(0, 500), c2{moved(kOrigin, 500, 0), moved(kOrigin, 508, 0)},
                      c3{moved(kOrigin, 508, 0), moved(kOrigin, 520, 0), moved(kOrigin, 900, 0)};
  out.push_back(
      {"close_stops",
       "{\"trip\":" +
           trip({{c1, 50.0, "", "", ""}, {c2, 1.0, "", "", ""}, {c3, 40.0, "", "", ""}}, "") +
           ",\"stops\":[],\"progress\":true}",
       {},
       {}});
  // Degenerate legs: one point, repeated points, an empty shape, wild indices and spans.
  std::vector<LngLat> rep{kOrigin, kOrigin, moved(kOrigin, 50, 0), moved(kOrigin, 50, 0),
                          moved(kOrigin, 100, 0)};
  std::string wild_maneuvers =
      R"({"type":-9223372036854775808,"instruction":"","begin_shape_index":18446744073709551615,)"
      R"("end_shape_index":3,"time":1e308,"length":-1e308,"verbal_pre_transition_instruction":"Go.",)"
      R"("verbal_transition_alert_instruction":"Soon.","bearing_after":-1e308},)"
      R"({"type":2,"begin_shape_index":2.5,"time":-5,"verbal_post_transition_instruction":""})";
  std::string wild_attributes =
      R"({"speed_limits":[[0,18446744073709551615,1e308],[1e30,1e31,5],[-1,2,3],[2,1,4]],)"
      R"("tunnels":[[0,1e20],[1,1]]})";
  out.push_back({"degenerate",
                 "{\"trip\":" +
                     trip({{{kOrigin}, 0.0, "", "", ""},
                           {rep, 10.0, wild_maneuvers, wild_attributes, ""},
                           {{}, 0.0, "", "", ""}},
                          "\"units\":\"miles\",\"language\":\"de-DE\"") +
                     ",\"stops\":[{\"lat\":52.5,\"lng\":13.4},{\"lat\":52.5009,\"lng\":13.4,"
                     "\"order_ids\":[9223372036854775807]},{\"lat\":1e308,\"lng\":-1e308}],"
                     "\"session\":null}",
                 {},
                 {}});
  // A long tunnel leg with a low speed limit, without stops or session.
  std::vector<LngLat> t = north(0, 3000, 50);
  out.push_back(
      {"tunnel",
       "{\"trip\":" +
           trip({{t, 300.0, "", R"({"speed_limits":[[0,60,30]],"tunnels":[[5,50]]})", ""}},
                "\"traffic\":{\"snapshot\":\"s3\"}") +
           ",\"probes\":true}",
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

std::string match_answer(double from_m, double join_m, double to_m, double east_m,
                         const std::string& extra) {
  std::vector<LngLat> matched = north(from_m, join_m, 25, east_m);
  std::vector<LngLat> ahead = north(join_m - 25, to_m, 100, east_m);
  std::size_t m = matched.size();
  std::string edges = "[{\"begin_shape_index\":0,\"end_shape_index\":" + std::to_string(m / 2) +
                      ",\"names\":[\"Ring\"],\"speed_limit\":30,\"tunnel\":true},"
                      "{\"begin_shape_index\":" +
                      std::to_string(m / 2) + ",\"end_shape_index\":" + std::to_string(m - 1) +
                      ",\"names\":[7],\"speed_limit\":0},"
                      "{\"begin_shape_index\":4,\"end_shape_index\":2},"
                      "{\"begin_shape_index\":3.0,\"end_shape_index\":-1,\"tunnel\":1}]";
  return "{\"matched\":{\"shape\":\"" + encode_polyline(matched) + "\",\"edges\":" + edges +
         "},\"ahead\":{\"shape\":\"" + encode_polyline(ahead) +
         "\",\"names\":[[0,3,\"Ring\"],[2,40,\"Avenue\"],[5,6,9]],"
         "\"attributes\":{\"speed_limits\":[[0,5,50],[5,60,20],[1,0,9]],"
         "\"tunnels\":[[2,8],[1e19,1e20]]}}" +
         extra + "}";
}

std::vector<std::string> build_match_answers() {
  return {
      match_answer(0, 300, 2500, 0, ",\"session\":\"m1\",\"probes\":true"),
      match_answer(0, 100, 800, 0, ""),
      match_answer(200, 600, 3000, 0, ",\"probes\":false"),
      match_answer(0, 300, 1500, 200, ",\"session\":\"\""),
      // Only an ahead part; only a matched part; nothing usable.
      "{\"ahead\":{\"shape\":\"" + encode_polyline(north(0, 1000, 100)) + "\"}}",
      "{\"matched\":{\"shape\":\"" + encode_polyline(north(0, 400, 20)) +
          "\",\"edges\":[{\"speed_limit\":1e308,\"names\":[\"\"]}]}}",
      "{\"matched\":{\"shape\":\"" + encode_polyline({kOrigin}) + "\"}}",
  };
}

}  // namespace

LngLat moved(LngLat base, double north_m, double east_m) {
  const double m_per_deg_lat = kEarthDiameterM / 2.0 * kDegToRad;
  double c = std::cos(base.lat * kDegToRad);
  if (!(std::fabs(c) > 1e-9)) c = 1e-9;
  return {base.lng + east_m / (m_per_deg_lat * c), base.lat + north_m / m_per_deg_lat};
}

std::string encode_polyline(const std::vector<LngLat>& points, int precision) {
  std::string out;
  double scale = std::pow(10.0, precision);
  std::int64_t plat = 0, plng = 0;
  auto put = [&](std::int64_t v) {
    std::uint64_t u =
        v < 0 ? ~(static_cast<std::uint64_t>(v) << 1) : static_cast<std::uint64_t>(v) << 1;
    while (u >= 0x20) {
      out.push_back(static_cast<char>((0x20 | (u & 0x1f)) + 63));
      u >>= 5;
    }
    out.push_back(static_cast<char>(u + 63));
  };
  for (const LngLat& p : points) {
    std::int64_t lat = std::llround(p.lat * scale), lng = std::llround(p.lng * scale);
    put(lat - plat);
    put(lng - plng);
    plat = lat;
    plng = lng;
  }
  return out;
}

const std::vector<Answer>& route_answers() {
  static const std::vector<Answer> answers = build_answers();
  return answers;
}

const std::vector<std::string>& match_answers() {
  static const std::vector<std::string> answers = build_match_answers();
  return answers;
}

}  // namespace kelo::fuzz
