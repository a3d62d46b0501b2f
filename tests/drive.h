// Building synthetic routing answers and driving a controller through the C
// exports, the way a host does.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "geo/geodesy.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "kelo.h"
#include "support.h"

namespace kelo::test {

// Encodes points (longitude first) as a polyline with latitude first.
inline std::string encode_polyline(const std::vector<LngLat>& points, int precision = 6) {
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

// A point `north_m` metres north and `east_m` metres east of (13.4, 52.5).
inline LngLat offset(double north_m, double east_m = 0.0) {
  const double m_per_deg_lat = kEarthDiameterM / 2.0 * kDegToRad;
  const double lat0 = 52.5;
  return {13.4 + east_m / (m_per_deg_lat * std::cos(lat0 * kDegToRad)),
          lat0 + north_m / m_per_deg_lat};
}

struct TestManeuver {
  std::uint64_t begin = 0;
  double time_s = 10.0;
  std::string pre, alert, post;
};

struct TestLeg {
  std::vector<LngLat> shape;
  std::vector<TestManeuver> maneuvers;
  double time_s = 100.0;
  std::string attributes;  // raw JSON of the leg's "attributes", when not empty
};

// A trip document with the given legs; `top` adds raw top-level members
// (e.g. "\"session\":\"s1\"").
inline std::string make_answer(const std::vector<TestLeg>& legs, const std::string& top = "",
                               const std::string& trip_extra = "") {
  std::string legs_json;
  double total_time = 0;
  for (const TestLeg& leg : legs) {
    if (!legs_json.empty()) legs_json += ",";
    std::string m;
    for (const TestManeuver& tm : leg.maneuvers) {
      if (!m.empty()) m += ",";
      m += "{\"type\":1,\"instruction\":\"go\",\"begin_shape_index\":" + std::to_string(tm.begin) +
           ",\"time\":" + std::to_string(tm.time_s);
      if (!tm.pre.empty()) m += ",\"verbal_pre_transition_instruction\":\"" + tm.pre + "\"";
      if (!tm.alert.empty()) m += ",\"verbal_transition_alert_instruction\":\"" + tm.alert + "\"";
      if (!tm.post.empty()) m += ",\"verbal_post_transition_instruction\":\"" + tm.post + "\"";
      m += "}";
    }
    legs_json += "{\"shape\":\"" + encode_polyline(leg.shape) + "\",\"maneuvers\":[" + m +
                 "],\"summary\":{\"length\":1.0,\"time\":" + std::to_string(leg.time_s) + "}";
    if (!leg.attributes.empty()) legs_json += ",\"attributes\":" + leg.attributes;
    legs_json += "}";
    total_time += leg.time_s;
  }
  std::string trip = "{\"legs\":[" + legs_json +
                     "],\"summary\":{\"length\":2.0,\"time\":" + std::to_string(total_time) +
                     "},\"units\":\"kilometers\"";
  if (!trip_extra.empty()) trip += "," + trip_extra;
  trip += "}";
  std::string answer = "{\"trip\":" + trip;
  if (!top.empty()) answer += "," + top;
  return answer + "}";
}

// A straight leg going north from `from_m` to `to_m` with a point every `step_m`.
inline std::vector<LngLat> north_line(double from_m, double to_m, double step_m = 100.0) {
  std::vector<LngLat> pts;
  int n = static_cast<int>(std::lround((to_m - from_m) / step_m));
  for (int i = 0; i <= n; ++i) pts.push_back(offset(from_m + i * step_m));
  return pts;
}

// The JSON text of a stop at a position.
inline std::string stop_json(const std::string& id, LngLat at, const std::string& more = "") {
  std::string s;
  json::Writer w(s);
  w.begin_object().key("at");
  w.begin_object().key("lat").number(at.lat).key("lng").number(at.lng).end_object();
  w.key("id").string(id);
  w.end_object();
  if (!more.empty()) s.insert(s.size() - 1, "," + more);
  return s;
}

// One controller driven like a host drives it.
class Host {
 public:
  explicit Host(const char* options = nullptr) : h_(kelo_new(options)) {}
  ~Host() { kelo_free(h_); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  kelo_controller* handle() { return h_; }

  std::string start(const std::string& params) { return keep(kelo_start(h_, params.c_str())); }
  std::string answer(std::uint64_t id, const std::string& text) {
    return keep(kelo_route_answer(h_, id, text.c_str()));
  }
  std::string failed(std::uint64_t id) { return keep(kelo_route_failed(h_, id)); }
  std::string fix(std::int64_t t, LngLat p, double speed = 10.0, double course = 0.0,
                  double accuracy = 5.0) {
    return keep(
        kelo_update(h_, static_cast<std::uint64_t>(t), p.lng, p.lat, speed, course, accuracy));
  }
  std::string tick(std::int64_t t) { return keep(kelo_tick(h_, t)); }
  std::string stop() { return keep(kelo_stop(h_)); }

  // The last result, parsed.
  json::Value events() const { return parse_json(last_); }
  const std::string& last() const { return last_; }
  // Types of the last result's events.
  std::string last_types() const { return types(last_); }
  // The events of the last result with this type.
  std::vector<json::Value> of_type(const std::string& type) const {
    std::vector<json::Value> out;
    json::Value v = events();
    if (const json::Array* a = v.array())
      for (const json::Value& e : *a)
        if (const json::Value* t = e.find("type"); t && t->string() && *t->string() == type)
          out.push_back(e);
    return out;
  }
  // The id of the last need_route or need_match of the last result.
  std::uint64_t request_id() const {
    json::Value v = events();
    std::uint64_t id = 0;
    if (const json::Array* a = v.array())
      for (const json::Value& e : *a)
        if (const json::Value* i = e.find("id"); i && i->uint_value()) id = *i->uint_value();
    return id;
  }

  // Keeps the result; with KELO_EVENT_LOG set, also appends it as one line to
  // that file, so that the schema tests can check every event a drive gave.
  std::string keep(char* s) {
    last_ = take(s);
    if (const char* log = std::getenv("KELO_EVENT_LOG"); log != nullptr && *log != '\0')
      std::ofstream(log, std::ios::app | std::ios::binary) << last_ << '\n';
    return last_;
  }

 private:
  kelo_controller* h_;
  std::string last_;
};

}  // namespace kelo::test
