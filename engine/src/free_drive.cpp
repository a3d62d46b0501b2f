#include "free_drive.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "route/geodesy.h"
#include "route/reader.h"

namespace kelo {

namespace {

// Ahead points closer than this to the last matched point repeat it.
constexpr double kSamePointM = 1.0;

// A shape index of a matched edge: only a non-negative integer written
// without fraction or exponent counts.
std::optional<std::uint64_t> edge_index(const json::Value& edge, std::string_view key) {
  const json::Value* v = edge.find(key);
  if (v == nullptr) return std::nullopt;
  if (const std::uint64_t* u = v->uint_value()) return *u;
  if (const std::int64_t* i = v->int_value(); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}

std::vector<LngLat> part_shape(const json::Value* part) {
  const json::Value* shape = part ? part->find("shape") : nullptr;
  const std::string* text = shape ? shape->string() : nullptr;
  if (text == nullptr) return {};
  return decode_polyline(*text, 6);
}

void read_matched_edges(const json::Value& matched, Leg& leg) {
  const json::Value* edges = matched.find("edges");
  if (edges == nullptr || !edges->is_array()) return;
  for (const json::Value& edge : *edges->array()) {
    std::uint64_t b = edge_index(edge, "begin_shape_index").value_or(0);
    std::uint64_t e = edge_index(edge, "end_shape_index").value_or(b);
    if (e < b) continue;
    if (const json::Value* names = edge.find("names"); names && names->array()) {
      const json::Array& list = *names->array();
      if (!list.empty() && list.front().string())
        leg.names.push_back(NameSpan{b, e, *list.front().string()});
    }
    SpeedLimitSpan limit{b, e, std::nullopt};
    if (const json::Value* v = edge.find("speed_limit")) {
      std::optional<double> kph = v->number();
      if (kph && *kph > 0.0) limit.limit = *kph;
    }
    leg.speed_limits.push_back(limit);
    if (const json::Value* t = edge.find("tunnel"); t && t->boolean() && *t->boolean())
      leg.tunnels.push_back(TunnelSpan{b, e});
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
std::optional<std::pair<std::uint64_t, std::uint64_t>> shift_span(const RawSpan& s, const Join& j) {
  if (s.to <= j.nearest) return std::nullopt;
  std::uint64_t base = s.from > j.nearest ? s.from : j.nearest;
  // base < start only when the nearest point was a dropped near-duplicate:
  // the span then starts at the last matched point.
  std::uint64_t from = base >= j.start ? add_saturating(base - j.start, j.matched) : j.matched - 1;
  std::uint64_t to = add_saturating(s.to - j.start, j.matched);
  return std::pair{from, to};
}

void read_ahead_spans(const json::Value& ahead, const Join& join, Leg& leg) {
  for (const RawSpan& s : read_spans(ahead.find("names"))) {
    if (s.value == nullptr || !s.value->string()) continue;
    if (auto r = shift_span(s, join))
      leg.names.push_back(NameSpan{r->first, r->second, *s.value->string()});
  }
  const json::Value* attributes = ahead.find("attributes");
  const json::Value* limits = attributes ? attributes->find("speed_limits") : nullptr;
  for (const RawSpan& s : read_spans(limits)) {
    auto r = shift_span(s, join);
    if (!r) continue;
    SpeedLimitSpan span{r->first, r->second, std::nullopt};
    if (s.value != nullptr) {
      std::optional<double> kph = s.value->number();
      if (kph && *kph > 0.0) span.limit = *kph;
    }
    leg.speed_limits.push_back(span);
  }
  const json::Value* tunnels = attributes ? attributes->find("tunnels") : nullptr;
  for (const RawSpan& s : read_spans(tunnels)) {
    if (auto r = shift_span(s, join)) leg.tunnels.push_back(TunnelSpan{r->first, r->second});
  }
}

}  // namespace

Result<RoadAhead> read_match_answer(const json::Value& answer) {
  const json::Value* matched = answer.find("matched");
  if (matched != nullptr && !matched->is_object()) matched = nullptr;
  const json::Value* ahead = answer.find("ahead");
  if (ahead != nullptr && !ahead->is_object()) ahead = nullptr;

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

  if (matched != nullptr) read_matched_edges(*matched, leg);
  if (ahead != nullptr) read_ahead_spans(*ahead, join, leg);

  if (join.matched > 0) road.matched_end_m = leg.cum[static_cast<std::size_t>(join.matched - 1)];
  return road;
}

}  // namespace kelo
