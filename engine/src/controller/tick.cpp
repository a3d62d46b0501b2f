// The tick: re-sending failed requests when their delay has passed, dead
// reckoning while fixes are lost (tunnels), and the housekeeping that closes
// ticks and most fixes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "controller/controller.h"
#include "core/time_math.h"
#include "geo/angles.h"
#include "geo/geodesy.h"

namespace kelo {

namespace {

// Work per tick is bounded however long the host waited: at most this many
// 100 ms time steps, or 5 m motion steps.
constexpr int kMaxTimeSteps = 3000;
constexpr int kMaxDistanceSteps = 10000;
constexpr std::int64_t kStepMs = 100;
constexpr double kMotionStepM = 5.0;
// Turning further away than this from the road means the vehicle left it.
constexpr double kHeadingLimitDeg = 45.0;
// Probes are handed over at most this often.
constexpr std::int64_t kProbeFlushMs = 60000;

const TunnelSpan* tunnel_at(const Leg& leg, std::uint64_t seg) {
  for (const TunnelSpan& t : leg.tunnels)
    if (seg >= t.from && (seg < t.to || seg == t.from)) return &t;
  return nullptr;
}

// Where a tunnel ends along the leg: at its last shape point, or, for a span
// that names one shape point only (it covers the segment starting there), at
// the far end of that segment. The leg has at least two shape points.
double tunnel_end_m(const Leg& leg, const TunnelSpan& t) {
  std::uint64_t to = t.to;
  if (to <= t.from && t.from < std::numeric_limits<std::uint64_t>::max()) to = t.from + 1;
  std::size_t last = std::min(leg.shape.size(), leg.cum.size()) - 1;
  return leg.cum[static_cast<std::size_t>(std::min<std::uint64_t>(to, last))];
}

}  // namespace

void Controller::apply(const cmd::Tick& c, Events& out) {
  const std::int64_t t = c.time_ms;
  ticking = true;
  advance_clock(t);
  Connection& conn = run.connection;
  conn.timed(now);
  stamp_alternatives_offer();

  const std::vector<NavStop>& stops = itinerary.stops;
  const std::uint64_t leg_index = itinerary.leg_index;
  if (conn.due(t)) {
    const RetryKind kind = conn.retry().kind;
    if (std::optional<RerouteReason> reason = reroute_reason_of(kind)) {
      if (last && (mode == Mode::Guiding || mode == Mode::Rerouting) && leg_index < stops.size()) {
        last_reroute = last->time;
        ask_route(RoutePurpose::Reroute, *reason, leg_index, 0.0, build_request(*last), out);
        conn.fire();
      }
    } else if (kind == RetryKind::TrafficCheck) {
      if (run.last_progress && last && mode == Mode::Guiding && leg_index < stops.size()) {
        ask_route(RoutePurpose::TrafficCheck, std::nullopt, leg_index,
                  run.last_progress->progress.run_left_s, build_request(*last), out);
        conn.fire();
      }
    } else if (kind == RetryKind::Match) {
      if (mode == Mode::FreeDrive && ask_match(t, out)) conn.fire();
    }
  }

  const std::shared_ptr<const Route>& route = run.route;
  if ((mode == Mode::Guiding || mode == Mode::FreeDrive) && run.last_good_fix &&
      at_least(t, run.last_good_fix->time, options.lost_after_ms) && route &&
      run.following.snap_window && leg_index < route->legs.size() &&
      route->legs[leg_index].shape.size() >= 2)
    estimate_lost(t, out);

  housekeeping(out);
}

void Controller::estimate_lost(std::int64_t t, Events& out) {
  run.calm = CalmWatch{};
  const std::uint64_t leg_index = itinerary.leg_index;
  const Route& route = *run.route;
  const Leg& leg = route.legs[leg_index];
  std::optional<LostEstimate>& lost = run.following.lost;
  const Fix& last_good_fix = *run.last_good_fix;
  LostEstimate e;
  if (lost && lost->leg == leg_index && lost->generation == route_generation) {
    e = *lost;
  } else {
    // From the farthest place matched: the last fixes may have been beside
    // the road and yet moving along it.
    e.along_m = e.start_along_m = run.following.snap_window->farthest_m();
    e.at_ms = e.decay_from_ms = last_good_fix.time;
    e.speed = last_good_fix.speed && *last_good_fix.speed > 0.0 ? *last_good_fix.speed : 0.0;
    e.travelled_used = 0.0;
  }
  e.leg = leg_index;
  e.generation = route_generation;

  bool use_motion = options.motion && motion_fresh(motion, t);
  bool motion_distance = use_motion && motion.mount && motion.speed;
  bool has_heading = use_motion && motion.gain && motion.heading;
  double heading = has_heading ? *motion.heading : 0.0;

  double leg_length = leg.shape_length();
  double max_along = e.start_along_m + options.lost_max_m;
  if (!std::isnan(leg_length)) max_along = std::min(max_along, leg_length);
  double decay_ms = std::max<double>(static_cast<double>(options.lost_decay_ms), 1.0);
  // Turning away from the road stops the estimate where it is.
  auto turned_away = [&](double next) {
    if (!has_heading || !(next > e.along_m)) return false;
    return angle_between(heading, point_at_along(leg, next).bearing_deg) > kHeadingLimitDeg;
  };

  double used_speed = 0.0;
  if (!motion_distance) {
    double factor = 1.0 - static_cast<double>(sat_sub(e.at_ms, e.decay_from_ms)) / decay_ms;
    used_speed = std::max(factor, 0.0) * e.speed;
    for (int steps = 0; e.at_ms < t && steps < kMaxTimeSteps; ++steps) {
      std::int64_t step = std::min<std::int64_t>(sat_sub(t, e.at_ms), kStepMs);
      double step_d = static_cast<double>(step);
      std::uint64_t seg = point_at_along(leg, e.along_m).seg;
      double next;
      if (const TunnelSpan* tunnel = tunnel_at(leg, seg)) {
        // No reception is expected in a tunnel: keep the full speed to its end.
        next = std::min(e.along_m + step_d * e.speed / 1000.0, max_along);
        double tunnel_end = tunnel_end_m(leg, *tunnel);
        if (tunnel_end <= next) {
          next = tunnel_end;
          e.decay_from_ms = sat_add(e.at_ms, step);
        }
        used_speed = e.speed;
      } else {
        // Elsewhere the signal may have been lost for any reason: trust the
        // last speed less and less.
        double elapsed = static_cast<double>(sat_sub(e.at_ms, e.decay_from_ms)) + step_d / 2.0;
        double v = std::max(1.0 - elapsed / decay_ms, 0.0) * e.speed;
        next = std::min(e.along_m + step_d * v / 1000.0, max_along);
        used_speed = v;
        if (v == 0.0) {
          // Come to rest outside a tunnel: the estimate stays here however
          // long the host waits, so it is complete up to t.
          e.at_ms = t;
          break;
        }
      }
      if (turned_away(next)) next = e.along_m;
      e.along_m = std::max(e.along_m, next);
      e.at_ms = sat_add(e.at_ms, step);
    }
  } else {
    double remaining = motion.travelled - e.travelled_used;
    if (!(remaining > 0.0)) remaining = 0.0;
    for (int steps = 0; remaining > 0.0 && steps < kMaxDistanceSteps; ++steps) {
      double d = std::min(remaining, kMotionStepM);
      double next = std::min(e.along_m + d, max_along);
      // At the limit, or turned off the road: the rest of the distance is
      // spent without moving.
      if (!(next > e.along_m) || turned_away(next)) {
        remaining = 0.0;
        break;
      }
      e.along_m = next;
      remaining -= d;
    }
    // What the step limit left is applied at the next tick.
    e.travelled_used = remaining > 0.0 ? motion.travelled - remaining : motion.travelled;
    used_speed = *motion.speed;
  }

  AlongPoint at = point_at_along(leg, e.along_m);
  Snap snap{at.seg, e.along_m, at.point, at.bearing_deg, 0.0, false};
  Progress& p = progress_slot();
  if (mode == Mode::FreeDrive) {
    progress_on_road(leg, snap, p);
  } else {
    route_progress(snap);
  }
  p.estimated = true;
  lost = e;
  out.push_back(ev::ProgressEv{&p});
  if (mode == Mode::Guiding && !held()) {
    for (const Announcement& a :
         announcements_due(run.following.spoken, options, route, p, used_speed))
      out.push_back(ev::AnnouncementEv{a, run.route});
    approach_rule(p.leg_left_m, out);
  }
}

void Controller::housekeeping(Events& out) {
  alternatives_expiry(out);
  if (!now) return;
  ProbeTrack& probes = run.probes;
  if (!sharing()) {
    probes.reset();
    return;
  }
  if (!probes.flush_ms) {
    probes.flush_ms = now;
  } else if (at_least(*now, *probes.flush_ms, kProbeFlushMs)) {
    probes.flush_ms = now;
    if (!probes.released.empty()) {
      out.push_back(ev::Probe{std::move(probes.released)});
      probes.released.clear();
    }
  }
}

}  // namespace kelo
