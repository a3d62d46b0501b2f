#include "tracking/progress.h"

#include <cstddef>

namespace kelo {

namespace {

// max(0, x), with NaN counted as 0: a distance left is never negative.
double non_negative(double x) {
  return x > 0.0 ? x : 0.0;
}

// Distance along the leg at shape index i. Maneuver indices come unchecked
// from the routing answer, so an index past the shape means its last point.
double position_of(const std::vector<double>& cum, std::uint64_t i) {
  if (cum.empty()) return 0.0;
  const std::size_t last = cum.size() - 1;
  return i < last ? cum[static_cast<std::size_t>(i)] : cum[last];
}

// Span rule shared by speed limits and names: a span covers the segments
// from <= seg < max(to, from + 1), so a span with from == to still covers
// segment `from`. Written without from + 1, which would wrap at the top.
template <class Span>
bool covers(const Span& s, std::uint64_t seg) {
  return s.from <= seg && (seg < s.to || seg == s.from);
}

template <class Span>
const Span* covering_span(const std::vector<Span>& spans, std::uint64_t seg) {
  for (const Span& s : spans)
    if (covers(s, seg)) return &s;
  return nullptr;
}

// The same for spans that follow each other without overlapping: only the
// last span starting at or before seg can cover it.
template <class Span>
const Span* covering_span_ordered(const std::vector<Span>& spans, std::uint64_t seg) {
  std::size_t lo = 0;  // spans before lo start at or before seg
  std::size_t hi = spans.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (spans[mid].from <= seg)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo > 0 && covers(spans[lo - 1], seg) ? &spans[lo - 1] : nullptr;
}

std::optional<double> speed_limit_at(const Leg& leg, std::uint64_t seg, bool ordered) {
  // The first covering span decides, even when it carries no limit.
  const SpeedLimitSpan* s =
      ordered ? covering_span_ordered(leg.speed_limits, seg) : covering_span(leg.speed_limits, seg);
  return s ? s->limit : std::nullopt;
}

// Each span ends (at max(to, from + 1)) at or before the next one starts.
template <class Span>
bool spans_follow(const std::vector<Span>& spans) {
  for (std::size_t i = 1; i < spans.size(); ++i) {
    const Span& s = spans[i - 1];
    const std::uint64_t next = spans[i].from;
    if (!(s.from < next && s.to <= next)) return false;
  }
  return true;
}

// The maneuver being driven: the last one that begins at or before the
// snapped segment (several may begin at the same index), 0 when none does.
std::size_t maneuver_at(const std::vector<Maneuver>& m, std::uint64_t seg, bool ordered) {
  if (!ordered) {
    std::size_t e = 0;
    for (std::size_t k = 0; k < m.size(); ++k)
      if (m[k].begin_shape_index <= seg) e = k;
    return e;
  }
  std::size_t lo = 0;  // maneuvers before lo begin at or before seg
  std::size_t hi = m.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (m[mid].begin_shape_index <= seg)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo > 0 ? lo - 1 : 0;
}

// The fields the controller fills in are cleared; their vectors keep their
// storage.
void clear_controller_fields(Progress& out) {
  out.stop_states.clear();
  out.return_to_route.reset();
  out.estimated = false;
  out.calm = false;
}

}  // namespace

// The time of the maneuvers after k, added from the last one back, so that
// each sum is the one after it plus one time: the same bits whether they are
// kept for every maneuver or added on the spot.
void times_after(const Leg& leg, std::vector<double>& out) {
  const std::vector<Maneuver>& m = leg.maneuvers;
  out.assign(m.size(), 0.0);
  for (std::size_t k = m.size(); k-- > 1;) out[k - 1] = out[k] + m[k].time_s;
}

LegOrder leg_order(const Leg& leg) {
  LegOrder order;
  order.maneuvers = true;
  for (std::size_t k = 1; k < leg.maneuvers.size(); ++k)
    if (leg.maneuvers[k].begin_shape_index < leg.maneuvers[k - 1].begin_shape_index)
      order.maneuvers = false;
  order.speed_limits = spans_follow(leg.speed_limits);
  return order;
}

void progress_on_route(const Route& route, std::uint64_t leg_index, const Snap& snap, Progress& out,
                       LegOrder order, std::span<const double> after) {
  clear_controller_fields(out);
  out.leg = leg_index;
  out.snapped = snap;
  out.road_name.reset();
  out.stop_etas_s.clear();
  const double a = snap.along_m;
  out.along_leg_m = a;

  if (leg_index >= route.legs.size()) {
    // Not a leg of this route: nothing to measure.
    out.maneuver = 0;
    out.to_next_maneuver_m = out.leg_left_m = out.leg_left_s = 0.0;
    out.run_left_m = out.run_left_s = 0.0;
    out.lanes.reset();
    out.sign.reset();
    out.speed_limit_kph.reset();
    return;
  }

  const Leg& leg = route.legs[static_cast<std::size_t>(leg_index)];
  const std::vector<double>& c = leg.cum;
  const std::vector<Maneuver>& m = leg.maneuvers;

  const std::size_t e = maneuver_at(m, snap.seg, order.maneuvers);
  out.maneuver = e;

  const bool has_next = e + 1 < m.size();
  const double next = has_next ? position_of(c, m[e + 1].begin_shape_index) : leg.shape_length();
  const double start = m.empty() ? 0.0 : position_of(c, m[e].begin_shape_index);

  // Time left on the current maneuver in proportion to the distance left on it.
  double r = 0.0;
  if (next - start > 0.0) {
    double x = (next - a) / (next - start);
    r = x > 1.0 ? 1.0 : (x > 0.0 ? x : 0.0);
  }
  double leg_left_s = 0.0;
  if (!m.empty()) {
    double later = 0.0;
    if (after.size() == m.size())
      later = after[e];
    else
      for (std::size_t k = m.size(); k-- > e + 1;) later += m[k].time_s;
    leg_left_s = r * m[e].time_s + later;
  }
  out.leg_left_s = leg_left_s;
  if (c.empty()) {
    // A leg without shape has no positions: nothing is left to drive on it.
    out.leg_left_m = 0.0;
    out.to_next_maneuver_m = 0.0;
  } else {
    out.leg_left_m = non_negative(c.back() - a);
    out.to_next_maneuver_m = non_negative(next - a);
  }

  // Later legs: distances from their shapes, times from their summaries.
  double run_m = out.leg_left_m;
  double run_s = out.leg_left_s;
  out.stop_etas_s.push_back(run_s);
  for (std::size_t i = static_cast<std::size_t>(leg_index) + 1; i < route.legs.size(); ++i) {
    run_s += route.legs[i].time_s;
    out.stop_etas_s.push_back(run_s);
    run_m += route.legs[i].shape_length();
  }
  out.run_left_m = run_m;
  out.run_left_s = run_s;

  // Copy-assignment keeps the storage of a value already held.
  if (has_next) {
    out.lanes = m[e + 1].lanes;
    out.sign = m[e + 1].sign;
  } else {
    out.lanes.reset();
    out.sign.reset();
  }
  out.speed_limit_kph = speed_limit_at(leg, snap.seg, order.speed_limits);
}

void progress_on_road(const Leg& leg, const Snap& snap, Progress& out) {
  clear_controller_fields(out);
  const double a = snap.along_m;
  const double d = leg.cum.empty() ? 0.0 : non_negative(leg.cum.back() - a);
  out.leg = 0;
  out.maneuver = 0;
  out.along_leg_m = a;
  out.to_next_maneuver_m = d;
  out.leg_left_m = d;
  out.run_left_m = d;
  out.leg_left_s = 0.0;
  out.run_left_s = 0.0;
  out.stop_etas_s.clear();
  out.snapped = snap;
  out.lanes.reset();
  out.sign.reset();
  out.speed_limit_kph = speed_limit_at(leg, snap.seg, false);
  if (const NameSpan* s = covering_span(leg.names, snap.seg))
    out.road_name = s->name;  // assigns into a name already held
  else
    out.road_name.reset();
}

}  // namespace kelo
