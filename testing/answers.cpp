/*
 * Turns route and match answers, given as plain structs, into the JSON text a service would send.
 * Each helper returns the finished text of one part, and its parent embeds that text unchanged,
 * from maneuvers and edges up to the whole answer. An empty text stands for a part that is absent,
 * and the object builder then drops the key with it. Ready-made JSON supplied in the structs is
 * copied without being checked, so a test can also produce unusual or broken answers. Calls share
 * no state, and the order of the keys is the order of the calls.
 */
#include "testing/answers.h"

#include <string_view>
#include <type_traits>

#include "json/writer.h"

namespace kelo::test {

namespace {

// The members of one JSON object, in the order they are put. (The engine's
// writer wants keys in ascending order; a service writes them in its own.)
class Members {
 public:
  // A member whose value is raw JSON; left out when the text is empty.
  Members& raw(std::string_view key, std::string_view json) {
    // The test has to come before open(), which would otherwise leave a key without a value. It
    // lets callers pass a part that may be absent without a condition of their own.
    if (json.empty()) return *this;
    open(key);
    text_ += json;
    return *this;
  }
  Members& string(std::string_view key, std::string_view s) {
    // An empty string is still written here as a value; text() is the variant that drops it.
    open(key);
    json::write_string(text_, s);
    return *this;
  }
  // Left out when empty.
  Members& text(std::string_view key, std::string_view s) {
    return s.empty() ? *this : string(key, s);
  }
  Members& number(std::string_view key, double d) {
    open(key);
    json::write_double(text_, d);
    return *this;
  }
  Members& integer(std::string_view key, std::int64_t v) {
    open(key);
    json::write_int(text_, v);
    return *this;
  }
  Members& index(std::string_view key, std::size_t v) {
    open(key);
    json::write_uint(text_, v);
    return *this;
  }
  Members& boolean(std::string_view key, bool b) {
    open(key);
    text_ += b ? "true" : "false";
    return *this;
  }
  template <class T>
  Members& optional_number(std::string_view key, const std::optional<T>& v) {
    // Only a missing value drops the key; a value of 0 is written. The branch is chosen at compile
    // time, so integer types never pass through a double.
    if (!v) return *this;
    if constexpr (std::is_floating_point_v<T>)
      return number(key, *v);
    else
      return integer(key, static_cast<std::int64_t>(*v));
  }
  Members& optional_boolean(std::string_view key, const std::optional<bool>& b) {
    // A value of false is written as false, which a reader can tell apart from a missing key.
    return b ? boolean(key, *b) : *this;
  }
  Members& optional_string(std::string_view key, const std::optional<std::string>& s) {
    return s ? string(key, *s) : *this;
  }
  // Raw members, written as they stand.
  Members& more(std::string_view members) {
    // Takes members without the surrounding braces: after "time":5, the text "x":1 gives
    // "time":5,"x":1. The separating comma is added here, so the text must not begin with one.
    if (members.empty()) return *this;
    if (!text_.empty()) text_ += ',';
    text_ += members;
    return *this;
  }
  std::string object() const { return "{" + text_ + "}"; }

 private:
  // The comma goes before a member and not after it, so no trailing comma is possible. Keys are
  // not remembered: one put twice appears twice.
  void open(std::string_view key) {
    if (!text_.empty()) text_ += ',';
    json::write_string(text_, key);
    text_ += ':';
  }
  // The members so far, without the outer braces; being empty is what marks the next member as the
  // first.
  std::string text_;
};

// A JSON array of the items, each written by `write`.
template <class T, class F>
std::string array(const std::vector<T>& items, F write) {
  // Calls write once per item, in order. No items give "[]", which is not an empty text, so
  // callers that want the key left out must test the list themselves.
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += write(items[i]);
  }
  return out + "]";
}

std::string string_array(const std::vector<std::string>& items) {
  return array(items, [](const std::string& s) {
    std::string out;
    json::write_string(out, s);
    return out;
  });
}

// The result carries its own quotes and is never empty, so the shape key is present even for a
// shape without points.
std::string shape_text(const std::vector<LngLat>& shape) {
  std::string out;
  // A polyline may hold a backslash, which a JSON string escapes.
  json::write_string(out, encode_polyline(shape));
  return out;
}

std::string maneuver_text(const AnswerManeuver& m) {
  Members o;
  o.optional_number("type", m.type)
      .text("instruction", m.instruction)
      .text("verbal_transition_alert_instruction", m.alert)
      .text("verbal_succinct_transition_instruction", m.succinct)
      .text("verbal_pre_transition_instruction", m.pre)
      .text("verbal_post_transition_instruction", m.post);
  // Tested here because an empty list would come back as "[]" and raw() would keep it.
  if (!m.street_names.empty()) o.raw("street_names", string_array(m.street_names));
  o.optional_number("bearing_before", m.bearing_before)
      .optional_number("bearing_after", m.bearing_after)
      .number("time", m.time_s)
      .optional_number("length", m.length)
      .optional_number("cost", m.cost)
      .index("begin_shape_index", m.begin);
  // A set end index of 0 is written; only an unset one is left out.
  if (m.end) o.index("end_shape_index", *m.end);
  // Here false means no key at all, unlike the optional booleans in the summary.
  if (m.highway) o.boolean("highway", true);
  if (m.toll) o.boolean("toll", true);
  return o.raw("lanes", m.lanes).raw("sign", m.sign).more(m.more).object();
}

std::string attributes_text(const AnswerAttributes& a) {
  // Ready-made text replaces the attributes entirely, and the spans are then ignored.
  if (!a.raw.empty()) return a.raw;
  // Returns an empty text and not "{}", so that the parent leaves the attributes key out.
  if (a.speed_limits.empty() && a.tunnels.empty()) return "";
  Members o;
  if (!a.speed_limits.empty()) {
    // Each span has three elements whether or not a limit is known: 0 to 4 at 50 gives [0,4,50],
    // and without a limit [0,4,null].
    o.raw("speed_limits", array(a.speed_limits, [](const LimitSpan& s) {
            std::string out = "[";
            json::write_uint(out, s.from);
            out += ',';
            json::write_uint(out, s.to);
            out += ',';
            if (s.kph)
              json::write_int(out, *s.kph);
            else
              out += "null";
            return out + "]";
          }));
  }
  if (!a.tunnels.empty()) {
    o.raw("tunnels", array(a.tunnels, [](const IndexSpan& s) {
            std::string out = "[";
            json::write_uint(out, s.from);
            out += ',';
            json::write_uint(out, s.to);
            return out + "]";
          }));
  }
  return o.object();
}

// The summary of a leg or a trip.
template <class T>
std::string summary_text(const T& of, double time_s) {
  // Works for legs and trips because both have fields of the same names. The time is passed in
  // separately, since a trip may leave its own unset.
  Members o;
  return o.optional_boolean("has_time_restrictions", of.has_time_restrictions)
      .optional_boolean("has_toll", of.has_toll)
      .optional_boolean("has_highway", of.has_highway)
      .optional_boolean("has_ferry", of.has_ferry)
      .number("time", time_s)
      .number("length", of.length)
      .optional_number("cost", of.cost)
      .object();
}

std::string leg_text(const AnswerLeg& leg) {
  Members o;
  // Ready-made maneuvers win over the list. With neither, the key is still written, with an empty
  // array.
  o.raw("maneuvers",
        leg.raw_maneuvers.empty() ? array(leg.maneuvers, maneuver_text) : leg.raw_maneuvers);
  return o.raw("summary", summary_text(leg, leg.time_s))
      .raw("attributes", attributes_text(leg.attributes))
      .raw("shape", shape_text(leg.shape))
      .more(leg.more)
      .object();
}

std::string trip_text(const AnswerTrip& trip) {
  Members o;
  if (!trip.locations.empty()) {
    // array() hands over no index, so the counter lives outside the lambda and is captured by
    // reference. It relies on the items being written in order, which numbers the locations 0, 1,
    // 2.
    std::size_t index = 0;
    o.raw("locations", array(trip.locations, [&index](const AnswerLocation& l) {
            Members m;
            return m.string("type", "break")
                .number("lat", l.at.lat)
                .number("lon", l.at.lng)
                .text("street", l.street)
                .index("original_index", index++)
                .object();
          }));
  }
  // The legs' times are added up as the default: legs of 60 and 90 give 150. A time set on the
  // trip wins, even 0, so a test can make the two disagree. The length is not derived this way and
  // comes from the trip.
  double time_s = 0.0;
  for (const AnswerLeg& leg : trip.legs) time_s += leg.time_s;
  return o.raw("legs", array(trip.legs, leg_text))
      .raw("summary", summary_text(trip, trip.time_s.value_or(time_s)))
      .text("status_message", trip.status_message)
      .optional_number("status", trip.status)
      .string("units", trip.units)
      .text("language", trip.language)
      .raw("traffic", trip.traffic)
      .more(trip.more)
      .object();
}

std::string stop_text(const AnswerStop& s) {
  Members o;
  // The longitude key is "lng" here but "lon" in the trip's locations.
  o.number("lat", s.at.lat).number("lng", s.at.lng);
  if (s.end) o.boolean("end", true);
  if (!s.order_ids.empty()) {
    // The ids are written as bare numbers, so 7 and 8 give [7,8].
    o.raw("order_ids", array(s.order_ids, [](std::int64_t id) {
            std::string out;
            json::write_int(out, id);
            return out;
          }));
  }
  return o.optional_number("stop_number", s.stop_number)
      .raw("approach", s.approach)
      .raw("extra", s.extra)
      .more(s.more)
      .object();
}

std::string spans_text(const std::vector<NameSpan>& names) {
  // Each span becomes a mixed array such as [0,5,"Main"], with the name escaped.
  return array(names, [](const NameSpan& n) {
    std::string out = "[";
    json::write_uint(out, n.from);
    out += ',';
    json::write_uint(out, n.to);
    out += ',';
    json::write_string(out, n.name);
    return out + "]";
  });
}

std::string edge_text(const MatchEdge& e) {
  Members o;
  // Both indices are always written; names, limit and tunnel appear only when they hold something.
  o.index("begin_shape_index", e.begin).index("end_shape_index", e.end);
  if (!e.names.empty()) o.raw("names", string_array(e.names));
  o.optional_number("speed_limit", e.speed_limit);
  if (e.tunnel) o.boolean("tunnel", true);
  return o.more(e.more).object();
}

}  // namespace

std::string to_text(const RouteAnswer& answer) {
  Members o;
  o.raw("trip", trip_text(answer.trip));
  // Stops that are set but empty give "[]", while unset ones leave the key out. Alternatives have
  // no such distinction: an empty list is left out.
  if (answer.stops) o.raw("stops", array(*answer.stops, stop_text));
  o.optional_string("session", answer.session)
      .optional_boolean("probes", answer.probes)
      .optional_boolean("progress", answer.progress);
  if (!answer.alternatives.empty()) {
    // Each alternative is a complete answer written by this same function, so it has its own trip
    // and may itself hold alternatives.
    o.raw("alternatives",
          array(answer.alternatives, [](const RouteAnswer& a) { return to_text(a); }));
  }
  return o.text("id", answer.id).more(answer.more).object();
}

std::string route_answer(std::vector<AnswerLeg> legs) {
  // Every field but the legs keeps its default, so the trip's time is the sum over the legs unless
  // that default sets one.
  return to_text(RouteAnswer{.trip = {.legs = std::move(legs)}});
}

std::string to_text(const MatchAnswer& answer) {
  Members o;
  // A part that is set is written even when its shape has no points; only an unset one drops its
  // key. The same holds for the part ahead.
  if (const std::optional<MatchedPart>& m = answer.matched) {
    Members part;
    part.raw("shape", shape_text(m->shape));
    if (!m->edges.empty()) part.raw("edges", array(m->edges, edge_text));
    o.raw("matched", part.more(m->more).object());
  }
  if (const std::optional<AheadPart>& a = answer.ahead) {
    Members part;
    part.raw("shape", shape_text(a->shape));
    if (!a->names.empty()) part.raw("names", spans_text(a->names));
    // The attributes follow the same rule as those of a leg: without spans or ready-made text the
    // key is missing.
    o.raw("ahead", part.raw("attributes", attributes_text(a->attributes)).more(a->more).object());
  }
  return o.optional_string("session", answer.session)
      .optional_boolean("probes", answer.probes)
      .more(answer.more)
      .object();
}

}  // namespace kelo::test
