// The tick: re-sending failed requests when their delay has passed, dead
// reckoning while fixes are lost (tunnels), and the housekeeping that closes
// ticks and most fixes.
#include <algorithm>
#include <cstdint>

#include "controller/controller.h"
#include "core/time_math.h"
#include "geo/geodesy.h"

namespace kelo {

namespace {

// Probes are handed over at most this often.
constexpr std::int64_t kProbeFlushMs = 60000;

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
  // A new estimate starts from the farthest place matched: the last fixes may
  // have been beside the road and yet moving along it.
  LostEstimate e =
      lost && lost->leg == leg_index && lost->generation == route_generation
          ? *lost
          : start_estimate(run.following.snap_window->farthest_m(), *run.last_good_fix);
  e.leg = leg_index;
  e.generation = route_generation;

  double used_speed = dead_reckon(e, leg, motion, options, t);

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
