// The "route" event written with RapidJSON's writer from the same records, key
// for key in the order our own writer uses: the yardstick for our writer.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <optional>
#include <string>

#include "json/value.h"
#include "route/route.h"

namespace kelo::bench {

using RjWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// With default flags RapidJSON's Double() refuses NaN and infinity and returns false after the
// separator is already out. That result is not looked at here, so such a value goes out as null to
// keep its key or array slot filled.
inline void rj_number(RjWriter& w, double d) {
  if (std::isfinite(d))
    w.Double(d);
  else
    w.Null();
}

inline void rj_key(RjWriter& w, const char* k) {
  w.Key(k);
}

// Recurses once per nesting level, so the depth of the value is the depth of the stack. Each
// accessor is dereferenced only under its own kind, which is what makes the unchecked `*` valid.
inline void rj_value(RjWriter& w, const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null:
      w.Null();
      break;
    case json::Kind::Bool:
      w.Bool(*v.boolean());
      break;
    case json::Kind::Int:
      w.Int64(*v.int_value());
      break;
    // Kept apart from Int because values above 2^63 - 1, such as 9223372036854775808, fit Uint64
    // but not Int64.
    case json::Kind::Uint:
      w.Uint64(*v.uint_value());
      break;
    case json::Kind::Double:
      rj_number(w, *v.double_value());
      break;
    case json::Kind::String:
      // Passing the length keeps a NUL byte inside the text from cutting it short. SizeType is 32
      // bits wide by default, hence the cast.
      w.String(v.string()->data(), static_cast<rapidjson::SizeType>(v.string()->size()));
      break;
    case json::Kind::Array:
      w.StartArray();
      for (const json::Value& e : *v.array()) rj_value(w, e);
      w.EndArray();
      break;
    case json::Kind::Object:
      w.StartObject();
      for (const json::Member& m : *v.object()) {
        w.Key(m.key.data(), static_cast<rapidjson::SizeType>(m.key.size()));
        rj_value(w, m.value);
      }
      w.EndObject();
      break;
  }
}

inline void rj_text(RjWriter& w, const std::string& s) {
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

// Absent text still gets its key, with null as the value; an empty string is written as "" and so
// stays distinct from absent.
inline void rj_optional_text(RjWriter& w, const std::optional<std::string>& s) {
  if (s)
    rj_text(w, *s);
  else
    w.Null();
}

// Keys are put in alphabetical order by hand, here and in the leg, stop and route objects. A new
// field has to be inserted at its sorted place, not appended, or the output no longer lines up key
// for key.
inline void rj_maneuver(RjWriter& w, const Maneuver& m) {
  w.StartObject();
  rj_key(w, "bearing_after");
  if (m.bearing_after)
    rj_number(w, *m.bearing_after);
  else
    w.Null();
  rj_key(w, "begin_shape_index");
  w.Uint64(m.begin_shape_index);
  rj_key(w, "end_shape_index");
  w.Uint64(m.end_shape_index);
  rj_key(w, "instruction");
  rj_text(w, m.instruction);
  // Lanes and sign lose their key altogether when absent, unlike bearing_after and the verbal
  // texts, which turn into null.
  if (m.lanes) {
    rj_key(w, "lanes");
    rj_value(w, *m.lanes);
  }
  rj_key(w, "length_m");
  rj_number(w, m.length_m);
  if (m.sign) {
    rj_key(w, "sign");
    rj_value(w, *m.sign);
  }
  rj_key(w, "street_names");
  w.StartArray();
  for (const std::string& s : m.street_names) rj_text(w, s);
  w.EndArray();
  rj_key(w, "time_s");
  rj_number(w, m.time_s);
  rj_key(w, "type");
  w.Int64(m.type);
  rj_key(w, "verbal_alert");
  rj_optional_text(w, m.verbal_alert);
  rj_key(w, "verbal_post");
  rj_optional_text(w, m.verbal_post);
  rj_key(w, "verbal_pre");
  rj_optional_text(w, m.verbal_pre);
  rj_key(w, "verbal_succinct");
  rj_optional_text(w, m.verbal_succinct);
  w.EndObject();
}

// The names, speed_limits and tunnels keys appear only when their lists have entries, while cum,
// maneuvers and shape are written even as []. Spans are positional arrays, from and to first, so
// the order of the calls is the format.
inline void rj_leg(RjWriter& w, const Leg& leg) {
  w.StartObject();
  rj_key(w, "cum");
  w.StartArray();
  for (double c : leg.cum) rj_number(w, c);
  w.EndArray();
  rj_key(w, "length_m");
  rj_number(w, leg.length_m);
  rj_key(w, "maneuvers");
  w.StartArray();
  for (const Maneuver& m : leg.maneuvers) rj_maneuver(w, m);
  w.EndArray();
  if (!leg.names.empty()) {
    rj_key(w, "names");
    w.StartArray();
    for (const NameSpan& s : leg.names) {
      w.StartArray();
      w.Uint64(s.from);
      w.Uint64(s.to);
      rj_text(w, s.name);
      w.EndArray();
    }
    w.EndArray();
  }
  rj_key(w, "shape");
  w.StartArray();
  // Points are pairs with the longitude first, unlike a stop's "at", which is an object with named
  // members.
  for (const LngLat& p : leg.shape) {
    w.StartArray();
    rj_number(w, p.lng);
    rj_number(w, p.lat);
    w.EndArray();
  }
  w.EndArray();
  if (!leg.speed_limits.empty()) {
    rj_key(w, "speed_limits");
    w.StartArray();
    for (const SpeedLimitSpan& s : leg.speed_limits) {
      w.StartArray();
      w.Uint64(s.from);
      w.Uint64(s.to);
      // An unknown limit keeps its slot as null, so a span has three elements either way, for
      // example [0,40,null].
      if (s.limit)
        rj_number(w, *s.limit);
      else
        w.Null();
      w.EndArray();
    }
    w.EndArray();
  }
  rj_key(w, "time_s");
  rj_number(w, leg.time_s);
  if (!leg.tunnels.empty()) {
    rj_key(w, "tunnels");
    w.StartArray();
    for (const TunnelSpan& s : leg.tunnels) {
      w.StartArray();
      w.Uint64(s.from);
      w.Uint64(s.to);
      w.EndArray();
    }
    w.EndArray();
  }
  w.EndObject();
}

inline void rj_stop(RjWriter& w, const NavStop& s) {
  w.StartObject();
  if (s.approach) {
    rj_key(w, "approach");
    rj_value(w, *s.approach);
  }
  if (s.approach_m) {
    rj_key(w, "approach_m");
    rj_number(w, *s.approach_m);
  }
  if (s.arrive_m) {
    rj_key(w, "arrive_m");
    rj_number(w, *s.arrive_m);
  }
  rj_key(w, "at");
  w.StartObject();
  rj_key(w, "lat");
  rj_number(w, s.at.lat);
  rj_key(w, "lng");
  rj_number(w, s.at.lng);
  w.EndObject();
  if (!s.extra.empty()) {
    rj_key(w, "extra");
    w.StartObject();
    // The extra members stay in their own nested object, so a key there cannot clash with the
    // stop's own. They are a bare member list rather than a json::Value, so rj_value() can take
    // only the values.
    for (const json::Member& m : s.extra) {
      w.Key(m.key.data(), static_cast<rapidjson::SizeType>(m.key.size()));
      rj_value(w, m.value);
    }
    w.EndObject();
  }
  rj_key(w, "id");
  rj_text(w, s.id);
  rj_key(w, "is_end");
  w.Bool(s.is_end);
  rj_key(w, "order_ids");
  w.StartArray();
  for (std::int64_t id : s.order_ids) w.Int64(id);
  w.EndArray();
  rj_key(w, "stop_number");
  if (s.stop_number)
    w.Int64(*s.stop_number);
  else
    w.Null();
  w.EndObject();
}

// The events array holding the one "route" event.
inline void rj_route_event(RjWriter& w, const Route& r) {
  // This array is the root value, and a RapidJSON writer accepts one root. Writing a second event
  // with the same writer needs a Reset() first.
  w.StartArray();
  w.StartObject();
  rj_key(w, "route");
  w.StartObject();
  rj_key(w, "language");
  rj_text(w, r.language);
  rj_key(w, "legs");
  w.StartArray();
  for (const Leg& leg : r.legs) rj_leg(w, leg);
  w.EndArray();
  rj_key(w, "length_m");
  rj_number(w, r.length_m);
  rj_key(w, "stops");
  w.StartArray();
  for (const NavStop& s : r.stops) rj_stop(w, s);
  w.EndArray();
  rj_key(w, "time_s");
  rj_number(w, r.time_s);
  rj_key(w, "traffic");
  if (r.traffic)
    rj_value(w, *r.traffic);
  else
    w.Null();
  w.EndObject();
  rj_key(w, "type");
  w.String("route");
  w.EndObject();
  w.EndArray();
}

}  // namespace kelo::bench
