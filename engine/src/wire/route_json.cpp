#include "wire/route_json.h"

#include "json/reader.h"
#include "json/utf8.h"
#include "route/reader.h"
#include "wire/inputs.h"

namespace kelo {

namespace {

void write_point(json::Writer& w, const LngLat& p) {
  w.number_pair(p.lng, p.lat);
}

void write_shape(json::Writer& w, const std::vector<LngLat>& shape) {
  w.begin_array();
  for (const LngLat& p : shape) write_point(w, p);
  w.end_array();
}

void write_optional_text(json::Writer& w, const std::optional<std::string>& s) {
  if (s)
    w.string(*s);
  else
    w.null();
}

}  // namespace

json::Buffer route_parse_error(std::string_view message) {
  json::Buffer out;
  json::Writer w(out);
  w.begin_object().key("error").string(message).end_object();
  return out;
}

void write_maneuver(json::Writer& w, const Maneuver& m) {
  w.begin_object();
  w.key("bearing_after").optional_number(m.bearing_after);
  w.key("begin_shape_index").uint64(m.begin_shape_index);
  w.key("end_shape_index").uint64(m.end_shape_index);
  w.key("instruction").string(m.instruction);
  if (m.lanes) w.key("lanes").value(*m.lanes);
  w.key("length_m").number(m.length_m);
  if (m.sign) w.key("sign").value(*m.sign);
  w.key("street_names").begin_array();
  for (const std::string& name : m.street_names) w.string(name);
  w.end_array();
  w.key("time_s").number(m.time_s);
  w.key("type").int64(m.type);
  w.key("verbal_alert");
  write_optional_text(w, m.verbal_alert);
  w.key("verbal_post");
  write_optional_text(w, m.verbal_post);
  w.key("verbal_pre");
  write_optional_text(w, m.verbal_pre);
  w.key("verbal_succinct");
  write_optional_text(w, m.verbal_succinct);
  w.end_object();
}

void write_leg(json::Writer& w, const Leg& leg) {
  w.begin_object();
  w.key("cum").begin_array();
  w.numbers(leg.cum);
  w.end_array();
  w.key("length_m").number(leg.length_m);
  w.key("maneuvers").begin_array();
  for (const Maneuver& m : leg.maneuvers) write_maneuver(w, m);
  w.end_array();
  if (!leg.names.empty()) {
    w.key("names").begin_array();
    for (const NameSpan& s : leg.names)
      w.begin_array().uint64(s.from).uint64(s.to).string(s.name).end_array();
    w.end_array();
  }
  w.key("shape");
  write_shape(w, leg.shape);
  if (!leg.speed_limits.empty()) {
    w.key("speed_limits").begin_array();
    for (const SpeedLimitSpan& s : leg.speed_limits)
      w.begin_array().uint64(s.from).uint64(s.to).optional_number(s.limit).end_array();
    w.end_array();
  }
  w.key("time_s").number(leg.time_s);
  if (!leg.tunnels.empty()) {
    w.key("tunnels").begin_array();
    for (const TunnelSpan& s : leg.tunnels) w.begin_array().uint64(s.from).uint64(s.to).end_array();
    w.end_array();
  }
  w.end_object();
}

std::size_t route_text_size_hint(const Route& r) {
  constexpr std::size_t kBytesPerPoint = 48;
  std::size_t points = 0;
  for (const Leg& leg : r.legs) points += leg.shape.size();
  return 4096 + points * kBytesPerPoint;
}

void write_route(json::Writer& w, const Route& r) {
  w.begin_object();
  w.key("language").string(r.language);
  w.key("legs").begin_array();
  for (const Leg& leg : r.legs) write_leg(w, leg);
  w.end_array();
  w.key("length_m").number(r.length_m);
  w.key("stops");
  write_stops(w, r.stops);
  w.key("time_s").number(r.time_s);
  w.key("traffic");
  if (r.traffic)
    w.value(*r.traffic);
  else
    w.null();
  w.end_object();
}

void write_alternatives(json::Writer& w, const std::vector<AlternativeSummary>& alts) {
  w.begin_array();
  for (const AlternativeSummary& a : alts) {
    w.begin_object();
    w.key("delta_length_m").number(a.delta_length_m);
    w.key("delta_time_s").number(a.delta_time_s);
    w.key("ferry").boolean(a.ferry);
    w.key("highway").boolean(a.highway);
    w.key("index").uint64(a.index);
    w.key("length_m").number(a.length_m);
    w.key("shape");
    write_shape(w, a.shape);
    w.key("time_s").number(a.time_s);
    w.key("toll").boolean(a.toll);
    w.end_object();
  }
  w.end_array();
}

json::Buffer route_parse_text(std::optional<std::string_view> text) {
  constexpr std::string_view kNotJson = "not JSON";
  // The reader expects UTF-8; the export checks it, and so does this entry.
  if (!text || !json::valid_utf8(*text)) return route_parse_error(kNotJson);
  std::optional<json::Document> answer = json::parse_document(*text);
  if (!answer) return route_parse_error(kNotJson);
  Result<Route> route = read_route_answer(answer->root());
  answer.reset();  // the route holds its own copies; give the answer's memory back first
  if (!route) return route_parse_error(route.error());
  json::Buffer out;
  // Room for all of it at once spares copying the text as it grows.
  out.reserve(route_text_size_hint(*route));
  json::Writer w(out);
  write_route(w, *route);
  return out;
}

}  // namespace kelo
