#include "route/reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "geo/geodesy.h"
#include "geo/polyline.h"
#include "json/document.h"

namespace kelo {

namespace {

constexpr double kMetresPerMile = 1609.344;
constexpr double kMetresPerKilometre = 1000.0;

// Alternatives may carry alternatives of their own. A parsed text cannot nest
// them deeper than the JSON reader's bracket limit allows; the depth is capped
// here as well, so that the reader stays bounded whatever that limit.
constexpr int kMaxAlternativeDepth = 64;

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// The reader is written over a view of the parsed answer (a document Node):
// a missing key gives nothing, and every test on nothing is false.

// Integers the service writes as plain JSON integers (order ids, stop
// numbers, maneuver types, shape indices) are taken exactly when they fit, so
// that large ids keep every digit. Numbers written with a fraction or an
// exponent are truncated toward zero and saturate at the type's bounds; NaN
// gives 0. The caller has checked that `v` is a number.
template <class V>
std::int64_t number_as_i64(const V& v) {
  if (std::optional<std::int64_t> i = v.int_value()) return *i;
  if (std::optional<std::uint64_t> u = v.uint_value()) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return *u > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(*u);
  }
  double d = v.number().value_or(0.0);
  if (std::isnan(d)) return 0;
  if (d >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (d < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// As above for unsigned targets: negative values give 0.
template <class V>
std::uint64_t number_as_u64(const V& v) {
  if (std::optional<std::uint64_t> u = v.uint_value()) return *u;
  if (std::optional<std::int64_t> i = v.int_value())
    return *i < 0 ? 0 : static_cast<std::uint64_t>(*i);
  double d = v.number().value_or(0.0);
  if (!(d > 0.0)) return 0;  // negatives, zero and NaN
  if (d >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

// The number under `key`, or `fallback` when the key is missing or holds
// something else.
template <class V>
double number_or(const V& obj, std::string_view key, double fallback) {
  return obj.find(key).number().value_or(fallback);
}

template <class V>
bool is_true(const V& obj, std::string_view key) {
  return obj.find(key).boolean().value_or(false);
}

// A verbal text counts only when it says something.
template <class V>
std::optional<std::string> spoken_text(const V& m, std::string_view key) {
  std::optional<std::string_view> s = m.find(key).string();
  if (!s || s->empty()) return std::nullopt;
  return std::string(*s);
}

template <class V>
std::optional<json::Value> non_null_copy(const V& m, std::string_view key) {
  const V v = m.find(key);
  if (!v || v.is_null()) return std::nullopt;
  return v.to_value();
}

// Toll, highway and ferry use as the maneuvers of a leg report them.
struct RoadUse {
  bool toll = false;
  bool highway = false;
  bool ferry = false;
};

template <class V>
Maneuver read_maneuver(const V& m, double unit_m, RoadUse& use) {
  Maneuver out;
  if (!m.is_object()) return out;
  if (const V v = m.find("type"); v.is_number()) out.type = number_as_i64(v);
  if (std::optional<std::string_view> s = m.find("instruction").string()) out.instruction = *s;
  out.verbal_alert = spoken_text(m, "verbal_transition_alert_instruction");
  out.verbal_pre = spoken_text(m, "verbal_pre_transition_instruction");
  out.verbal_post = spoken_text(m, "verbal_post_transition_instruction");
  out.verbal_succinct = spoken_text(m, "verbal_succinct_transition_instruction");
  if (const V v = m.find("begin_shape_index"); v.is_number())
    out.begin_shape_index = number_as_u64(v);
  if (const V v = m.find("end_shape_index"); v.is_number()) out.end_shape_index = number_as_u64(v);
  out.length_m = number_or(m, "length", 0.0) * unit_m;
  out.time_s = number_or(m, "time", 0.0);
  if (const V names = m.find("street_names"); names.is_array()) {
    for (const V name : names.elements()) {
      if (std::optional<std::string_view> s = name.string()) out.street_names.emplace_back(*s);
    }
  }
  if (const V v = m.find("bearing_after")) out.bearing_after = v.number();
  out.lanes = non_null_copy(m, "lanes");
  out.sign = non_null_copy(m, "sign");
  use.toll = use.toll || is_true(m, "toll");
  use.highway = use.highway || is_true(m, "highway");
  use.ferry = use.ferry || is_true(m, "ferry");
  return out;
}

// Reads one leg; `use` collects what its maneuvers report.
template <class V>
Result<Leg> read_leg(const V& l, double unit_m, RoadUse& use) {
  std::optional<std::string_view> shape = l.find("shape").string();
  if (!shape) return Result<Leg>::failure("a leg without its shape");
  Leg leg;
  leg.shape = decode_polyline(*shape, 6);
  leg.cum.reserve(leg.shape.size());
  compute_cum(leg.shape, leg.cum);

  if (const V ms = l.find("maneuvers"); ms.is_array()) {
    leg.maneuvers.reserve(ms.size());
    for (const V m : ms.elements()) leg.maneuvers.push_back(read_maneuver(m, unit_m, use));
  }

  const V summary = l.find("summary");
  if (summary) {
    leg.length_m = number_or(summary, "length", 0.0) * unit_m;
    leg.time_s = number_or(summary, "time", 0.0);
  }

  if (const V attributes = l.find("attributes")) {
    for (const SpanOf<V>& s : read_spans(attributes.find("speed_limits"))) {
      SpeedLimitSpan span{s.from, s.to, std::nullopt};
      std::optional<double> limit = s.value.number();
      if (limit && *limit > 0.0) span.limit = *limit;
      leg.speed_limits.push_back(span);
    }
    for (const SpanOf<V>& s : read_spans(attributes.find("tunnels")))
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
template <class V>
bool trip_flag(const V& summary, std::string_view key, bool from_maneuvers) {
  return summary.find(key).boolean().value_or(from_maneuvers);
}

template <class V>
Result<Route> read_trip_document(const V& answer, int depth) {
  V trip = answer.find("trip");
  if (!trip || trip.is_null()) trip = answer;
  if (!trip.is_object()) return Result<Route>::failure("no trip");

  std::optional<std::string_view> units = trip.find("units").string();
  const double unit_m = units && *units == "miles" ? kMetresPerMile : kMetresPerKilometre;

  const V legs = trip.find("legs");
  if (!legs.is_array()) return Result<Route>::failure("no legs");

  Route route;
  RoadUse any_use;
  route.legs.reserve(legs.size());
  for (const V l : legs.elements()) {
    RoadUse use;
    Result<Leg> leg = read_leg(l, unit_m, use);
    if (!leg) return Result<Route>::failure(leg.error());
    route.legs.push_back(std::move(*leg));
    any_use.toll = any_use.toll || use.toll;
    any_use.highway = any_use.highway || use.highway;
    any_use.ferry = any_use.ferry || use.ferry;
  }

  const V summary = trip.find("summary");
  route.has_toll = trip_flag(summary, "has_toll", any_use.toll);
  route.has_highway = trip_flag(summary, "has_highway", any_use.highway);
  route.has_ferry = trip_flag(summary, "has_ferry", any_use.ferry);
  if (summary) {
    route.length_m = number_or(summary, "length", 0.0) * unit_m;
    route.time_s = number_or(summary, "time", 0.0);
  }

  if (route.legs.size() == 1) {
    Leg& only = route.legs.front();
    only.has_toll = only.has_toll || route.has_toll;
    only.has_highway = only.has_highway || route.has_highway;
    only.has_ferry = only.has_ferry || route.has_ferry;
  }

  V alternatives = answer.find("alternatives");
  if (!alternatives.is_array()) alternatives = answer.find("alternates");
  if (alternatives.is_array() && depth < kMaxAlternativeDepth) {
    for (const V a : alternatives.elements()) {
      if (!a.is_object()) continue;
      Result<Route> alt = read_trip_document(a, depth + 1);
      if (alt && !alt->legs.empty()) route.alternatives.push_back(std::move(*alt));
    }
  }

  route.probes = answer.find("probes").boolean();
  route.progress = answer.find("progress").boolean();
  if (const V traffic = trip.find("traffic"); traffic.is_object())
    route.traffic = traffic.to_value();
  if (std::optional<std::string_view> language = trip.find("language").string())
    route.language = *language;
  return route;
}

void append_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// One stop the answer lists; `k` counts the listed stops from 1.
template <class V>
Result<NavStop> read_listed_stop(const V& s, std::uint64_t k) {
  NavStop stop;
  if (const V ids = s.find("order_ids"); ids.is_array()) {
    for (const V id : ids.elements()) {
      if (id.is_number()) stop.order_ids.push_back(number_as_i64(id));
    }
  }
  if (std::optional<bool> end = s.find("end").boolean()) stop.is_end = *end;

  std::optional<double> lat = s.find("lat").number();
  if (!lat) return Result<NavStop>::failure("a stop without lat");
  std::optional<double> lng = s.find("lng").number();
  if (!lng) return Result<NavStop>::failure("a stop without lng");
  stop.at = LngLat{*lng, *lat};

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

  if (const V n = s.find("stop_number"); n.is_number()) stop.stop_number = number_as_i64(n);
  if (const V a = s.find("approach"); a.is_object()) stop.approach = a.to_value();
  if (const V e = s.find("extra"); e.is_object()) stop.extra = std::move(*e.to_value().object());
  return stop;
}

template <class V>
Result<Route> read_answer(const V& answer) {
  Result<Route> route = read_trip_document(answer, 0);
  if (!route) return route;
  const V stops = answer.find("stops");
  if (!stops.is_array()) return route;

  const V session = answer.find("session");
  route->stops_without_session = !session || session.is_null();
  route->stops.reserve(stops.size());
  std::uint64_t k = 0;
  for (const V s : stops.elements()) {
    Result<NavStop> stop = read_listed_stop(s, ++k);
    if (!stop) return Result<Route>::failure(stop.error());
    route->stops.push_back(std::move(*stop));
  }
  return route;
}

template <class V>
std::vector<SpanOf<V>> spans_of(const V& v) {
  std::vector<SpanOf<V>> out;
  if (!v.is_array()) return out;
  for (const V e : v.elements()) {
    if (!e.is_array() || e.size() < 2) continue;
    auto it = e.elements().begin();
    const V a = *it;
    const V b = *++it;
    if (!a.is_number() || !b.is_number()) continue;
    double da = *a.number();
    double db = *b.number();
    if (da < 0.0 || da > db) continue;
    // Exact integers can differ where their doubles agree; the spans keep
    // from <= to in their own terms as well.
    std::uint64_t from = number_as_u64(a);
    std::uint64_t to = number_as_u64(b);
    if (from > to) continue;
    out.push_back(SpanOf<V>{from, to, e.size() >= 3 ? *++it : V()});
  }
  return out;
}

}  // namespace

Result<Route> read_route_answer(json::Node answer) {
  return read_answer(answer);
}

std::vector<SpanOf<json::Node>> read_spans(json::Node v) {
  return spans_of(v);
}

}  // namespace kelo
