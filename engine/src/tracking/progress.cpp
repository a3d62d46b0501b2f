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

std::optional<double> speed_limit_at(const Leg& leg, std::uint64_t seg) {
  // The first covering span decides, even when it carries no limit.
  const SpeedLimitSpan* s = covering_span(leg.speed_limits, seg);
  return s ? s->limit : std::nullopt;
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

void progress_on_route(const Route& route, std::uint64_t leg_index, const Snap& snap,
                       Progress& out) {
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

  // The maneuver being driven is the last one that begins at or before the
  // snapped segment; several maneuvers may begin at the same index.
  std::size_t e = 0;
  for (std::size_t k = 0; k < m.size(); ++k)
    if (m[k].begin_shape_index <= snap.seg) e = k;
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
    leg_left_s = r * m[e].time_s;
    for (std::size_t k = e + 1; k < m.size(); ++k) leg_left_s += m[k].time_s;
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
  out.speed_limit_kph = speed_limit_at(leg, snap.seg);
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
  out.speed_limit_kph = speed_limit_at(leg, snap.seg);
  if (const NameSpan* s = covering_span(leg.names, snap.seg))
    out.road_name = s->name;  // assigns into a name already held
  else
    out.road_name.reset();
}

}  // namespace kelo
