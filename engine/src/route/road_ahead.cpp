#include "route/road_ahead.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geo/geodesy.h"
#include "geo/polyline.h"
#include "route/reader.h"

namespace kelo {

namespace {

// Ahead points closer than this to the last matched point repeat it.
constexpr double kSamePointM = 1.0;

// The answer is read through a view of the parsed document (a json::Node): a
// missing key gives nothing, and every test on nothing is false.

// A shape index of a matched edge: only a non-negative integer written
// without fraction or exponent counts.
template <class V>
std::optional<std::uint64_t> edge_index(const V& edge, std::string_view key) {
  const V v = edge.find(key);
  if (std::optional<std::uint64_t> u = v.uint_value()) return *u;
  if (std::optional<std::int64_t> i = v.int_value(); i && *i >= 0)
    return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}

template <class V>
std::vector<LngLat> part_shape(const V& part) {
  std::optional<std::string_view> text = part.find("shape").string();
  if (!text) return {};
  return decode_polyline(*text, 6);
}

template <class V>
void read_matched_edges(const V& matched, Leg& leg) {
  const V edges = matched.find("edges");
  for (const V edge : edges.elements()) {
    std::uint64_t b = edge_index(edge, "begin_shape_index").value_or(0);
    std::uint64_t e = edge_index(edge, "end_shape_index").value_or(b);
    if (e < b) continue;
    if (const V names = edge.find("names"); names.is_array() && names.size() > 0) {
      if (std::optional<std::string_view> first = (*names.elements().begin()).string())
        leg.names.push_back(NameSpan{b, e, std::string(*first)});
    }
    SpeedLimitSpan limit{b, e, std::nullopt};
    std::optional<double> kph = edge.find("speed_limit").number();
    if (kph && *kph > 0.0) limit.limit = *kph;
    leg.speed_limits.push_back(limit);
    if (edge.find("tunnel").boolean().value_or(false)) leg.tunnels.push_back(TunnelSpan{b, e});
  }
}

// Where the ahead part joins the matched part: ahead points before `start`
// are dropped, and an ahead index i becomes i - start + matched in the joined
// shape.
struct Join {
  std::uint64_t nearest = 0;  // the ahead point nearest to the last matched point
  std::uint64_t start = 0;    // the first ahead point kept
  std::uint64_t matched = 0;  // number of matched points
};

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Moves an ahead span into the joined shape; nothing when it ends at or
// before the join.
template <class V>
std::optional<std::pair<std::uint64_t, std::uint64_t>> shift_span(const SpanOf<V>& s,
                                                                  const Join& j) {
  if (s.to <= j.nearest) return std::nullopt;
  std::uint64_t base = s.from > j.nearest ? s.from : j.nearest;
  // base < start only when the nearest point was a dropped near-duplicate:
  // the span then starts at the last matched point.
  std::uint64_t from = base >= j.start ? add_saturating(base - j.start, j.matched) : j.matched - 1;
  std::uint64_t to = add_saturating(s.to - j.start, j.matched);
  return std::pair{from, to};
}

template <class V>
void read_ahead_spans(const V& ahead, const Join& join, Leg& leg) {
  for (const SpanOf<V>& s : read_spans(ahead.find("names"))) {
    std::optional<std::string_view> name = s.value.string();
    if (!name) continue;
    if (auto r = shift_span(s, join))
      leg.names.push_back(NameSpan{r->first, r->second, std::string(*name)});
  }
  const V attributes = ahead.find("attributes");
  for (const SpanOf<V>& s : read_spans(attributes.find("speed_limits"))) {
    auto r = shift_span(s, join);
    if (!r) continue;
    SpeedLimitSpan span{r->first, r->second, std::nullopt};
    std::optional<double> kph = s.value.number();
    if (kph && *kph > 0.0) span.limit = *kph;
    leg.speed_limits.push_back(span);
  }
  for (const SpanOf<V>& s : read_spans(attributes.find("tunnels"))) {
    if (auto r = shift_span(s, join)) leg.tunnels.push_back(TunnelSpan{r->first, r->second});
  }
}

template <class V>
Result<RoadAhead> read_road(const V& answer) {
  V matched = answer.find("matched");
  if (!matched.is_object()) matched = V();
  V ahead = answer.find("ahead");
  if (!ahead.is_object()) ahead = V();

  std::vector<LngLat> driven = part_shape(matched);
  std::vector<LngLat> expected = part_shape(ahead);
  if (driven.size() + expected.size() < 2) return Result<RoadAhead>::failure("no road");

  Join join;
  join.matched = driven.size();
  if (!driven.empty() && !expected.empty()) {
    const LngLat last = driven.back();
    double best = haversine_m(last, expected[0]);
    for (std::size_t i = 1; i < expected.size(); ++i) {
      double d = haversine_m(last, expected[i]);
      if (d < best) {
        best = d;
        join.nearest = i;
      }
    }
    join.start = best < kSamePointM ? join.nearest + 1 : join.nearest;
  }

  RoadAhead road;
  Leg& leg = road.leg;
  std::size_t kept = expected.size() - static_cast<std::size_t>(join.start);
  if (kept == 0) {
    leg.shape = std::move(driven);
  } else if (driven.empty()) {
    leg.shape = std::move(expected);
  } else {
    leg.shape.reserve(driven.size() + kept);
    leg.shape.insert(leg.shape.end(), driven.begin(), driven.end());
    leg.shape.insert(leg.shape.end(), expected.begin() + static_cast<std::ptrdiff_t>(join.start),
                     expected.end());
  }
  leg.cum.reserve(leg.shape.size());
  compute_cum(leg.shape, leg.cum);

  if (matched) read_matched_edges(matched, leg);
  if (ahead) read_ahead_spans(ahead, join, leg);

  if (join.matched > 0) road.matched_end_m = leg.cum[static_cast<std::size_t>(join.matched - 1)];
  return road;
}

}  // namespace

Result<RoadAhead> read_match_answer(json::Node answer) {
  return read_road(answer);
}

}  // namespace kelo
