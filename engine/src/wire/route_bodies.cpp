#include "wire/route_bodies.h"

#include <algorithm>

#include "core/round.h"
#include "wire/inputs.h"

namespace kelo {

namespace {

// The service takes at most two alternative routes.
constexpr std::uint8_t kMaxAlternatives = 2;

// Services want the heading as a whole number of degrees; it is not reduced
// modulo 360.
json::Value rounded_heading(double heading) {
  return json::Value(round_to_int(heading));
}

json::Value alternatives_count(const RouteRequest& r) {
  return json::Value(std::int64_t{std::min(r.alternatives, kMaxAlternatives)});
}

// {"lat", "lng"} of the start, with the rounded heading when known.
json::Object from_object(const RouteRequest& r) {
  json::Object from;
  json::set(from, "lat", r.from.lat);
  json::set(from, "lng", r.from.lng);
  if (r.heading) json::set(from, "heading", rounded_heading(*r.heading));
  return from;
}

void set_strings(const RouteRequest& r, json::Object& body) {
  json::set(body, "costing", r.costing);
  json::set(body, "language", r.language);
  json::set(body, "units", r.units);
}

// The caller's keys replace whatever the body already holds under their names.
void merge_extra(const json::Object& extra, json::Object& body) {
  for (const json::Member& m : extra) json::set(body, m.key, m.value);
}

// The object under `key`, made an empty object first when it is missing or
// holds something else.
json::Object& object_at(json::Object& o, std::string_view key) {
  json::Value* v = json::find(o, key);
  if (v == nullptr || !v->is_object()) v = &json::set(o, key, json::Object{});
  return *v->object();
}

// Avoidance for the spath back end, which knows only four road kinds and takes
// them as switches of the costing model.
void add_spath_avoidance(const RouteRequest& r, json::Object& body) {
  if (r.avoid.empty()) return;
  json::Object& entry = object_at(object_at(body, "costing_options"), r.costing);
  for (const std::string& word : r.avoid) {
    if (word == "tolls") {
      json::set(entry, "use_tolls", 0);
    } else if (word == "highways") {
      json::set(entry, "use_highways", 0);
    } else if (word == "ferries") {
      json::set(entry, "use_ferry", 0);
    } else if (word == "unpaved") {
      json::set(entry, "exclude_unpaved", true);
    }
  }
}

}  // namespace

void add_common_route_keys(const RouteRequest& r, json::Object& body) {
  json::set(body, "turn_lanes", true);
  json::set(body, "nav_attributes", true);
  if (r.alternatives > 0) json::set(body, "alternatives", alternatives_count(r));
  if (!r.avoid.empty()) {
    json::Array words(r.avoid.begin(), r.avoid.end());
    json::set(body, "avoid", std::move(words));
  }
}

json::Value build_superroute_body(const RouteRequest& r) {
  json::Object body;
  json::set(body, "from", from_object(r));
  json::set(body, "language", r.language);
  json::set(body, "units", r.units);
  if (!r.stops.empty()) {
    json::Array stops;
    stops.reserve(r.stops.size());
    for (const NavStop& s : r.stops) {
      json::Object stop;
      json::set(stop, "lat", s.at.lat);
      json::set(stop, "lng", s.at.lng);
      stops.emplace_back(std::move(stop));
    }
    json::set(body, "stops", std::move(stops));
  }
  add_common_route_keys(r, body);
  return body;
}

json::Value build_open_body(const RouteRequest& r, const std::optional<std::string>& session,
                            bool live_traffic) {
  json::Object body;
  json::set(body, "from", from_object(r));
  json::Array stops;
  stops.reserve(r.stops.size());
  for (const NavStop& s : r.stops) {
    json::Object stop;
    json::set(stop, "lat", s.at.lat);
    json::set(stop, "lng", s.at.lng);
    json::set(stop, "id", s.id);
    stops.emplace_back(std::move(stop));
  }
  json::set(body, "stops", std::move(stops));
  set_strings(r, body);
  json::set(body, "traffic", live_traffic ? "live" : "none");
  merge_extra(r.extra, body);
  if (session) json::set(body, "session", *session);
  add_common_route_keys(r, body);
  return body;
}

json::Value build_spath_body(const RouteRequest& r) {
  json::Object body;
  json::Array locations;
  locations.reserve(r.stops.size() + 1);
  json::Object start;
  json::set(start, "lat", r.from.lat);
  json::set(start, "lon", r.from.lng);
  json::set(start, "type", "break");
  if (r.heading) {
    json::set(start, "heading", rounded_heading(*r.heading));
    json::set(start, "heading_tolerance", 45);
  }
  locations.emplace_back(std::move(start));
  for (const NavStop& s : r.stops) {
    json::Object loc;
    json::set(loc, "lat", s.at.lat);
    json::set(loc, "lon", s.at.lng);
    json::set(loc, "type", "break");
    locations.emplace_back(std::move(loc));
  }
  json::set(body, "locations", std::move(locations));
  set_strings(r, body);
  json::set(body, "directions_type", "instructions");
  merge_extra(r.extra, body);
  json::set(body, "turn_lanes", true);
  json::set(body, "nav_attributes", true);
  if (r.alternatives > 0 && r.stops.size() == 1) {
    json::set(body, "alternates", alternatives_count(r));
  }
  add_spath_avoidance(r, body);
  return body;
}

void write_route_request(json::Writer& w, const RouteRequest& r) {
  w.begin_object();
  w.key("alternatives").int64(r.alternatives);
  w.key("avoid").begin_array();
  for (const std::string& word : r.avoid) w.string(word);
  w.end_array();
  w.key("costing").string(r.costing);
  w.key("extra").begin_object();
  for (const json::Member& m : r.extra) w.key(m.key).value(m.value);
  w.end_object();
  w.key("from");
  write_lnglat(w, r.from);
  w.key("heading").optional_number(r.heading);
  w.key("language").string(r.language);
  w.key("stops");
  write_stops(w, r.stops);
  w.key("units").string(r.units);
  w.end_object();
}

}  // namespace kelo
