#include "route/reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "route/geodesy.h"

namespace kelo {

namespace {

constexpr double kMetresPerMile = 1609.344;
constexpr double kMetresPerKilometre = 1000.0;

// Alternatives may carry alternatives of their own. A parsed text cannot nest
// them deeper than the JSON reader's bracket limit allows; values built in
// memory could, so the depth is capped here as well.
constexpr int kMaxAlternativeDepth = 64;

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// Integers the service writes as plain JSON integers (order ids, stop
// numbers, maneuver types, shape indices) are taken exactly when they fit, so
// that large ids keep every digit. Numbers written with a fraction or an
// exponent are truncated toward zero and saturate at the type's bounds; NaN
// gives 0. The caller has checked that `v` is a number.
std::int64_t number_as_i64(const json::Value& v) {
  if (const std::int64_t* i = v.int_value()) return *i;
  if (const std::uint64_t* u = v.uint_value()) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return *u > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(*u);
  }
  double d = *v.number();
  if (std::isnan(d)) return 0;
  if (d >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (d < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// As above for unsigned targets: negative values give 0.
std::uint64_t number_as_u64(const json::Value& v) {
  if (const std::uint64_t* u = v.uint_value()) return *u;
  if (const std::int64_t* i = v.int_value()) return *i < 0 ? 0 : static_cast<std::uint64_t>(*i);
  double d = *v.number();
  if (!(d > 0.0)) return 0;  // negatives, zero and NaN
  if (d >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

// The number under `key`, or `fallback` when the key is missing or holds
// something else.
double number_or(const json::Value* obj, std::string_view key, double fallback) {
  const json::Value* v = obj ? obj->find(key) : nullptr;
  if (v == nullptr) return fallback;
  std::optional<double> d = v->number();
  return d ? *d : fallback;
}

bool is_true(const json::Value* obj, std::string_view key) {
  const json::Value* v = obj ? obj->find(key) : nullptr;
  const bool* b = v ? v->boolean() : nullptr;
  return b != nullptr && *b;
}

std::optional<bool> boolean_at(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  const bool* b = v ? v->boolean() : nullptr;
  if (b == nullptr) return std::nullopt;
  return *b;
}

// A verbal text counts only when it says something.
std::optional<std::string> spoken_text(const json::Value& m, std::string_view key) {
  const json::Value* v = m.find(key);
  const std::string* s = v ? v->string() : nullptr;
  if (s == nullptr || s->empty()) return std::nullopt;
  return *s;
}

std::optional<json::Value> non_null_copy(const json::Value& m, std::string_view key) {
  const json::Value* v = m.find(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return *v;
}

// Toll, highway and ferry use as the maneuvers of a leg report them.
struct RoadUse {
  bool toll = false;
  bool highway = false;
  bool ferry = false;
};

Maneuver read_maneuver(const json::Value& m, double unit_m, RoadUse& use) {
  Maneuver out;
  if (!m.is_object()) return out;
  if (const json::Value* v = m.find("type"); v && v->is_number()) out.type = number_as_i64(*v);
  if (const json::Value* v = m.find("instruction"); v && v->string())
    out.instruction = *v->string();
  out.verbal_alert = spoken_text(m, "verbal_transition_alert_instruction");
  out.verbal_pre = spoken_text(m, "verbal_pre_transition_instruction");
  out.verbal_post = spoken_text(m, "verbal_post_transition_instruction");
  out.verbal_succinct = spoken_text(m, "verbal_succinct_transition_instruction");
  if (const json::Value* v = m.find("begin_shape_index"); v && v->is_number())
    out.begin_shape_index = number_as_u64(*v);
  if (const json::Value* v = m.find("end_shape_index"); v && v->is_number())
    out.end_shape_index = number_as_u64(*v);
  out.length_m = number_or(&m, "length", 0.0) * unit_m;
  out.time_s = number_or(&m, "time", 0.0);
  if (const json::Value* v = m.find("street_names"); v && v->array()) {
    for (const json::Value& name : *v->array()) {
      if (const std::string* s = name.string()) out.street_names.push_back(*s);
    }
  }
  if (const json::Value* v = m.find("bearing_after")) out.bearing_after = v->number();
  out.lanes = non_null_copy(m, "lanes");
  out.sign = non_null_copy(m, "sign");
  use.toll = use.toll || is_true(&m, "toll");
  use.highway = use.highway || is_true(&m, "highway");
  use.ferry = use.ferry || is_true(&m, "ferry");
  return out;
}

// Reads one leg; `use` collects what its maneuvers report.
Result<Leg> read_leg(const json::Value& l, double unit_m, RoadUse& use) {
  const json::Value* shape = l.find("shape");
  if (shape == nullptr || !shape->is_string())
    return Result<Leg>::failure("a leg without its shape");
  Leg leg;
  leg.shape = decode_polyline(*shape->string(), 6);
  leg.cum.reserve(leg.shape.size());
  compute_cum(leg.shape, leg.cum);

  if (const json::Value* ms = l.find("maneuvers"); ms && ms->array()) {
    leg.maneuvers.reserve(ms->array()->size());
    for (const json::Value& m : *ms->array())
      leg.maneuvers.push_back(read_maneuver(m, unit_m, use));
  }

  const json::Value* summary = l.find("summary");
  if (summary != nullptr) {
    leg.length_m = number_or(summary, "length", 0.0) * unit_m;
    leg.time_s = number_or(summary, "time", 0.0);
  }

  if (const json::Value* attributes = l.find("attributes")) {
    for (const RawSpan& s : read_spans(attributes->find("speed_limits"))) {
      SpeedLimitSpan span{s.from, s.to, std::nullopt};
      if (s.value != nullptr) {
        std::optional<double> limit = s.value->number();
        if (limit && *limit > 0.0) span.limit = *limit;
      }
      leg.speed_limits.push_back(span);
    }
    for (const RawSpan& s : read_spans(attributes->find("tunnels")))
      leg.tunnels.push_back(TunnelSpan{s.from, s.to});
  }

  // A summary saying false does not outweigh a maneuver saying true.
  leg.has_toll = is_true(summary, "has_toll") || use.toll;
  leg.has_highway = is_true(summary, "has_highway") || use.highway;
  leg.has_ferry = is_true(summary, "has_ferry") || use.ferry;
  return leg;
}

// The trip summary's word is final when it gives one; otherwise the maneuvers
// of all legs decide.
bool trip_flag(const json::Value* summary, std::string_view key, bool from_maneuvers) {
  const json::Value* v = summary ? summary->find(key) : nullptr;
  const bool* b = v ? v->boolean() : nullptr;
  return b ? *b : from_maneuvers;
}

Result<Route> read_trip_document(const json::Value& answer, int depth) {
  const json::Value* trip = answer.find("trip");
  if (trip == nullptr || trip->is_null()) trip = &answer;
  if (!trip->is_object()) return Result<Route>::failure("no trip");

  const json::Value* units = trip->find("units");
  const std::string* unit_text = units ? units->string() : nullptr;
  const double unit_m = unit_text && *unit_text == "miles" ? kMetresPerMile : kMetresPerKilometre;

  const json::Value* legs = trip->find("legs");
  if (legs == nullptr || !legs->is_array()) return Result<Route>::failure("no legs");

  Route route;
  RoadUse any_use;
  route.legs.reserve(legs->array()->size());
  for (const json::Value& l : *legs->array()) {
    RoadUse use;
    Result<Leg> leg = read_leg(l, unit_m, use);
    if (!leg) return Result<Route>::failure(leg.error());
    route.legs.push_back(std::move(*leg));
    any_use.toll = any_use.toll || use.toll;
    any_use.highway = any_use.highway || use.highway;
    any_use.ferry = any_use.ferry || use.ferry;
  }

  const json::Value* summary = trip->find("summary");
  route.has_toll = trip_flag(summary, "has_toll", any_use.toll);
  route.has_highway = trip_flag(summary, "has_highway", any_use.highway);
  route.has_ferry = trip_flag(summary, "has_ferry", any_use.ferry);
  if (summary != nullptr) {
    route.length_m = number_or(summary, "length", 0.0) * unit_m;
    route.time_s = number_or(summary, "time", 0.0);
  }

  if (route.legs.size() == 1) {
    Leg& only = route.legs.front();
    only.has_toll = only.has_toll || route.has_toll;
    only.has_highway = only.has_highway || route.has_highway;
    only.has_ferry = only.has_ferry || route.has_ferry;
  }

  const json::Value* alternatives = answer.find("alternatives");
  if (alternatives == nullptr || !alternatives->is_array())
    alternatives = answer.find("alternates");
  if (alternatives != nullptr && alternatives->is_array() && depth < kMaxAlternativeDepth) {
    for (const json::Value& a : *alternatives->array()) {
      if (!a.is_object()) continue;
      Result<Route> alt = read_trip_document(a, depth + 1);
      if (alt && !alt->legs.empty()) route.alternatives.push_back(std::move(*alt));
    }
  }

  route.probes = boolean_at(answer, "probes");
  route.progress = boolean_at(answer, "progress");
  if (const json::Value* traffic = trip->find("traffic"); traffic && traffic->is_object())
    route.traffic = *traffic;
  if (const json::Value* language = trip->find("language"); language && language->string())
    route.language = *language->string();
  return route;
}

void append_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// One stop the answer lists; `k` counts the listed stops from 1.
Result<NavStop> read_listed_stop(const json::Value& s, std::uint64_t k) {
  NavStop stop;
  if (const json::Value* ids = s.find("order_ids"); ids && ids->array()) {
    for (const json::Value& id : *ids->array()) {
      if (id.is_number()) stop.order_ids.push_back(number_as_i64(id));
    }
  }
  if (const json::Value* end = s.find("end"); end && end->boolean()) stop.is_end = *end->boolean();

  const json::Value* lat = s.find("lat");
  if (lat == nullptr || !lat->is_number()) return Result<NavStop>::failure("a stop without lat");
  const json::Value* lng = s.find("lng");
  if (lng == nullptr || !lng->is_number()) return Result<NavStop>::failure("a stop without lng");
  stop.at = LngLat{*lng->number(), *lat->number()};

  if (stop.is_end) {
    stop.id = "end";
  } else if (!stop.order_ids.empty()) {
    for (std::size_t i = 0; i < stop.order_ids.size(); ++i) {
      if (i > 0) stop.id.push_back(',');
      append_i64(stop.id, stop.order_ids[i]);
    }
  } else {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, k);
    stop.id = "stop-";
    stop.id.append(buf, r.ptr);
  }

  if (const json::Value* n = s.find("stop_number"); n && n->is_number())
    stop.stop_number = number_as_i64(*n);
  if (const json::Value* a = s.find("approach"); a && a->is_object()) stop.approach = *a;
  if (const json::Value* e = s.find("extra"); e && e->object()) stop.extra = *e->object();
  return stop;
}

}  // namespace

Result<Route> read_route(const json::Value& answer) {
  return read_trip_document(answer, 0);
}

Result<Route> read_route_answer(const json::Value& answer) {
  Result<Route> route = read_route(answer);
  if (!route) return route;
  const json::Value* stops = answer.find("stops");
  if (stops == nullptr || !stops->is_array()) return route;

  const json::Value* session = answer.find("session");
  route->stops_without_session = session == nullptr || session->is_null();
  route->stops.reserve(stops->array()->size());
  std::uint64_t k = 0;
  for (const json::Value& s : *stops->array()) {
    Result<NavStop> stop = read_listed_stop(s, ++k);
    if (!stop) return Result<Route>::failure(stop.error());
    route->stops.push_back(std::move(*stop));
  }
  return route;
}

std::vector<LngLat> decode_polyline(std::string_view text, int precision) {
  // Every value ends at a byte of 94 or less and a point takes two values, so
  // counting the terminators sizes the result exactly.
  std::size_t terminators = 0;
  for (char c : text) terminators += static_cast<unsigned char>(c) <= 94 ? 1 : 0;
  std::vector<LngLat> points;
  points.reserve(terminators / 2);

  const double scale = std::pow(10.0, static_cast<double>(precision));
  const std::size_t n = text.size();
  std::size_t i = 0;

  // Reads one value starting at i; false when the text ends before it does.
  // Chunks past the 64th bit contribute nothing; the arithmetic is unsigned
  // so that any text decodes without overflow.
  auto read_value = [&](std::uint64_t& out) {
    std::uint64_t bits = 0;
    unsigned shift = 0;
    for (;;) {
      if (i >= n) return false;
      unsigned byte = static_cast<unsigned char>(text[i++]);
      if (shift < 64) {
        bits |= static_cast<std::uint64_t>((byte + 1) & 31u) << shift;
        shift += 5;
      }
      if (byte <= 94) break;
    }
    // Zig-zag decoding: an arithmetic shift right by one, then XOR with the
    // negated lowest bit.
    std::uint64_t shifted = (bits >> 1) | (bits & (std::uint64_t{1} << 63));
    out = shifted ^ (std::uint64_t{0} - (bits & 1u));
    return true;
  };

  std::uint64_t lat = 0;
  std::uint64_t lng = 0;
  while (i < n) {
    std::uint64_t dlat = 0;
    std::uint64_t dlng = 0;
    if (!read_value(dlat) || i >= n) break;
    if (!read_value(dlng)) break;
    lat += dlat;  // running sums wrap around
    lng += dlng;
    points.push_back(LngLat{static_cast<double>(static_cast<std::int64_t>(lng)) / scale,
                            static_cast<double>(static_cast<std::int64_t>(lat)) / scale});
  }
  return points;
}

std::vector<RawSpan> read_spans(const json::Value* v) {
  std::vector<RawSpan> out;
  const json::Array* spans = v ? v->array() : nullptr;
  if (spans == nullptr) return out;
  for (const json::Value& e : *spans) {
    const json::Array* span = e.array();
    if (span == nullptr || span->size() < 2) continue;
    const json::Value& a = (*span)[0];
    const json::Value& b = (*span)[1];
    if (!a.is_number() || !b.is_number()) continue;
    double da = *a.number();
    double db = *b.number();
    if (da < 0.0 || da > db) continue;
    // Exact integers can differ where their doubles agree; the spans keep
    // from <= to in their own terms as well.
    std::uint64_t from = number_as_u64(a);
    std::uint64_t to = number_as_u64(b);
    if (from > to) continue;
    out.push_back(RawSpan{from, to, span->size() >= 3 ? &(*span)[2] : nullptr});
  }
  return out;
}

}  // namespace kelo
