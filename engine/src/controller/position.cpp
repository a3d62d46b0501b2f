// The per-fix pipeline while guiding: snapping, progress, speeding, the
// off-route decision, announcements, the calm rule, arrival and the traffic
// check timer. This runs for every position fix, so it allocates nothing in
// the steady state: progress is computed into the record the controller keeps.
#include <algorithm>
#include <cmath>

#include "controller/controller.h"
#include "core/time_math.h"
#include "geo/angles.h"
#include "geo/geodesy.h"

namespace kelo {

bool Controller::held() const {
  if (!options.continuous || leg_index >= stops.size()) return false;
  auto it = stop_states.find(stops[leg_index].id);
  return it != stop_states.end() && it->second.state == StopState::Awaiting && !it->second.left;
}

std::optional<double> Controller::motion_heading(std::int64_t t, bool good) const {
  if (!options.motion || !good || !motion_fresh(motion, t) || !motion.gain || !motion.heading)
    return std::nullopt;
  return motion.heading;
}

void Controller::fill_stop_states(Progress& p) const {
  std::size_t remaining = leg_index < stops.size() ? stops.size() - leg_index : 0;
  std::size_t n = std::min(p.stop_etas_s.size(), remaining);
  p.stop_states.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const NavStop& s = stops[leg_index + i];
    p.stop_states[i].id = s.id;  // assignment reuses the string's storage
    p.stop_states[i].state = stop_state_of(s.id);
  }
}

Progress& Controller::route_progress(const Snap& snap) {
  Progress& p = progress_slot();
  // The stop entries keep their id strings from fix to fix: measuring starts
  // from an empty list, so the old one is set aside and refilled in place.
  std::vector<StopStateEntry> entries;
  entries.swap(p.stop_states);
  progress_on_route(*route, leg_index, snap, p);
  p.stop_states.swap(entries);
  fill_stop_states(p);
  return p;
}

Progress& Controller::progress_slot() {
  if (!last_progress) last_progress.emplace();
  last_progress->generation = route_generation;
  return last_progress->progress;
}

void Controller::update(const Fix& fix, Events& out) {
  journal_call("fix", true, [&] { return json::Object{{"fix", fix_value(fix)}}; });
  run_update(fix, out);
  report_step(out);
}

void Controller::run_update(const Fix& fix, Events& out) {
  bool good = !fix.accuracy || *fix.accuracy <= options.lost_accuracy_m;
  // While the position is being estimated, an inaccurate fix would only
  // disturb the estimate: it is ignored entirely.
  if (!good && lost) return;
  advance_clock(fix.time);
  time_untimed_retry();
  stamp_alternatives_offer();
  std::optional<Fix> previous = last;
  last = fix;
  std::optional<double> heading = motion_heading(fix.time, good);

  if (good) {
    motion_fix_input(motion, fix.time, fix.speed, fix.course);
    last_good_fix = fix;
    if (sharing() && (mode == Mode::Guiding || mode == Mode::Rerouting || mode == Mode::FreeDrive))
      probe_position(probes, fix.position());
    std::optional<LostEstimate> estimate = std::move(lost);
    lost.reset();
    if (estimate && route && snap_window && estimate->leg == leg_index &&
        estimate->generation == route_generation && leg_index < route->legs.size())
      adjust_window_after_estimate(*snap_window, route->legs[leg_index], estimate->along_m);
  }

  if (mode == Mode::FreeDrive) {
    free_drive_update(fix, good, out);
    housekeeping(out);
    return;
  }
  if (mode != Mode::Guiding) {
    housekeeping(out);
    return;
  }
  if (!route || !snap_window || leg_index >= route->legs.size()) return;
  const Leg& leg = route->legs[leg_index];

  std::optional<Snap> snap = snap_to_leg(*snap_window, leg, fix);
  if (!snap) {
    calm = false;
    calm_since_ms.reset();
    if (options.continuous && leg_index < stops.size() &&
        stop_state_of(stops[leg_index].id) == StopState::Awaiting) {
      if (!stop_states[stops[leg_index].id].left) leaving_check(fix.position(), out);
      if (!held()) off_route_count_step(fix, false, previous, out);
    }
    return;
  }

  Progress& p = route_progress(*snap);
  out.push_back(ev::ProgressEv{&p});

  if (good) speeding_rule(fix, p.speed_limit_kph, out);
  if (options.continuous && leg_index < stops.size()) {
    auto it = stop_states.find(stops[leg_index].id);
    if (it != stop_states.end() && it->second.state == StopState::Awaiting && !it->second.left)
      leaving_check(fix.position(), out);
  }
  bool is_held = held();
  double speed = fix.speed_or_zero();

  if (!is_held) {
    // On the route: close enough, and not driving against it at speed. A NaN
    // distance counts as off the route.
    bool on_route =
        snap->off_m <= options.off_route_m && !(snap->against && speed > options.against_speed);
    if (!on_route) {
      if (!online) {
        // Offline no new route can come: show the way back to the route.
        if (auto n = nearest_on_shape(leg.shape, snap->seg, fix.position())) {
          p.return_to_route = ReturnHint{n->bearing_deg, n->distance_m};
          if (!return_hint_sent) {
            return_hint_sent = true;
            out.push_back(ev::ReturnToRoute{n->bearing_deg, n->distance_m});
          }
        }
      }
      calm = false;
      calm_since_ms.reset();
      bool turned = heading && angle_between(*heading, snap->bearing) > 30.0;
      off_route_count_step(fix, turned, previous, out);
      housekeeping(out);
      return;
    }
  }

  return_hint_sent = false;
  off_route_count = 0;
  off_route_since_ms.reset();
  if (good && sharing())
    probe_sample(probes, fix.time, fix.accuracy, fix.speed, fix.course.value_or(snap->bearing),
                 snap->point);
  if (!is_held) {
    for (Announcement& a : announcements_due(spoken, options, *route, p, speed))
      out.push_back(ev::AnnouncementEv{std::move(a)});
    approach_rule(p.leg_left_m, out);
  }
  calm_rule(fix, good, p);
  arrival_rule(fix, p, out);
  traffic_timer(fix, out);
  housekeeping(out);
}

void Controller::off_route_count_step(const Fix& fix, bool turned,
                                      const std::optional<Fix>& previous, Events& out) {
  if (off_route_count < UINT32_MAX) ++off_route_count;
  if (!off_route_since_ms) off_route_since_ms = fix.time;
  std::uint64_t fixes_needed = options.off_route_fixes;
  std::uint64_t time_needed = options.off_route_ms;
  if (turned) {
    // A sharp turn away from the route: one fix fewer, and the time already
    // gone since the previous fix counts.
    fixes_needed = options.off_route_fixes > 2 ? options.off_route_fixes - 1 : 1;
    std::int64_t gap = previous ? sat_sub(fix.time, previous->time) : 0;
    std::uint64_t g = gap > 0 ? static_cast<std::uint64_t>(gap) : 0;
    time_needed = time_needed > g ? time_needed - g : 0;
  }
  bool due = off_route_count >= fixes_needed &&
             at_least(fix.time, *off_route_since_ms, time_needed) &&
             at_least(fix.time, last_reroute, options.reroute_gap_ms);
  if (!due) return;
  if (!online && ticking && retry.state != RetryState::None) {
    // The host ticks and a retry is waiting: the tick sends the reroute.
    retry.kind = static_cast<std::uint8_t>(RerouteReason::OffRoute);
    return;
  }
  request_reroute(fix, RerouteReason::OffRoute, false, out);
}

void Controller::speeding_rule(const Fix& fix, std::optional<double> limit_kph, Events& out) {
  if (fix.speed && limit_kph) {
    double v = *fix.speed * 3.6;
    double limit = *limit_kph;
    if (v > limit + options.speeding_margin_kph) {
      if (!speeding_since_ms) speeding_since_ms = fix.time;
      if (speeding || !at_least(fix.time, *speeding_since_ms, options.speeding_after_ms)) return;
      speeding = true;
      out.push_back(ev::Speeding{limit, v});
      return;
    }
    if (v > limit) {
      // Above the limit but within the margin: neither starts nor ends speeding.
      speeding_since_ms.reset();
      return;
    }
  }
  speeding_since_ms.reset();
  if (speeding) {
    speeding = false;
    out.push_back(ev::SpeedingEnded{});
  }
}

void Controller::calm_rule(const Fix& fix, bool good, Progress& p) {
  double threshold = options.calm_speed - (calm ? 2.0 : 0.0);
  bool stop_near = false;
  for (std::size_t i = leg_index; i < stops.size(); ++i) {
    StopState s = stop_state_of(stops[i].id);
    if (s == StopState::Approaching || s == StopState::Awaiting) {
      stop_near = true;
      break;
    }
  }
  if (stop_near || !good || !(fix.speed_or_zero() > threshold) ||
      options.power != PowerMode::Saving || p.to_next_maneuver_m <= options.calm_maneuver_m) {
    calm_since_ms.reset();
    calm = false;
    return;
  }
  if (!calm_since_ms) calm_since_ms = fix.time;
  calm = at_least(fix.time, *calm_since_ms, options.calm_after_ms);
  if (calm) p.calm = true;
}

void Controller::arrival_rule(const Fix& fix, const Progress& p, Events& out) {
  bool has_next = leg_index < stops.size();
  double radius =
      has_next && stops[leg_index].arrive_m ? *stops[leg_index].arrive_m : options.arrive_m;
  bool awaiting = has_next && stop_state_of(stops[leg_index].id) == StopState::Awaiting;
  bool is_held = held();
  double left = p.leg_left_m;
  bool decided = !is_held && left <= 3.0 && p.along_leg_m > 0.0;
  bool slow = fix.speed_or_zero() < options.arrive_speed;
  if (left <= radius && slow && !is_held) {
    if (!slow_since_ms) slow_since_ms = fix.time;
    if (at_least(fix.time, *slow_since_ms, options.arrive_ms)) decided = true;
  } else {
    slow_since_ms.reset();
  }
  if (!decided) return;
  if (has_next && options.continuous)
    continuous_arrival(out);
  else if (!awaiting)
    arrival(out);
}

void Controller::traffic_timer(const Fix& fix, Events& out) {
  if (!traffic_timer_ms) traffic_timer_ms = fix.time;
  if (at_least(fix.time, *traffic_timer_ms, options.traffic_check_ms) && !pending &&
      (online || !ticking || retry.state == RetryState::None)) {
    traffic_timer_ms = fix.time;
    request_traffic_check(fix, out);
  }
}

}  // namespace kelo
