// The per-fix pipeline while guiding: snapping, progress, speeding, the
// off-route decision, announcements, the calm rule, arrival and the traffic
// check timer. This runs for every position fix, so it allocates nothing in
// the steady state: progress is computed into the record the controller keeps.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "controller/controller.h"

#include "core/time_math.h"
#include "geo/angles.h"
#include "geo/geodesy.h"
#include "json/writer.h"

namespace kelo {

namespace {

// A fix's heading further than this from the road's bearing means the
// vehicle has turned off it: the off-route run counts at once.
constexpr double kTurnedOffDeg = 30.0;
// Calm driving, once in force, ends only this far (m/s) below calm_speed, so
// that a speed around the threshold does not switch it on and off.
constexpr double kCalmHysteresis = 2.0;
// Within this distance (m) of the leg's end the vehicle has arrived whatever
// its speed.
constexpr double kAtLegEndM = 3.0;

}  // namespace

bool Controller::held() const {
  const std::vector<NavStop>& stops = itinerary.stops;
  if (!options.continuous || itinerary.leg_index >= stops.size()) return false;
  auto it = itinerary.states.find(stops[itinerary.leg_index].id);
  return it != itinerary.states.end() && it->second.state == StopState::Awaiting &&
         !it->second.left;
}

std::optional<double> Controller::motion_heading(std::int64_t t, bool good) const {
  if (!options.motion || !good || !motion_fresh(motion, t) || !motion.gain || !motion.heading)
    return std::nullopt;
  return motion.heading;
}

void Controller::fill_stop_states(Progress& p) const {
  const std::vector<NavStop>& stops = itinerary.stops;
  const std::uint64_t leg_index = itinerary.leg_index;
  std::size_t remaining = leg_index < stops.size() ? stops.size() - leg_index : 0;
  std::size_t n = std::min(p.stop_etas_s.size(), remaining);
  p.stop_states.resize(n);
  // Without any entry every stop is pending: no id needs looking up.
  const bool all_pending = itinerary.states.empty();
  for (std::size_t i = 0; i < n; ++i) {
    const NavStop& s = stops[leg_index + i];
    StopStateEntry& e = p.stop_states[i];
    // From fix to fix the entries usually hold these very ids already.
    if (e.id != s.id || e.quoted_id_size == 0) {
      e.id = s.id;  // assignment reuses the string's storage
      e.quoted_id_size = 0;
      if (s.id.size() + 2 <= StopStateEntry::kQuotedIdBytes && !json::has_escape(s.id)) {
        e.quoted_id[0] = '"';
        if (!s.id.empty()) std::memcpy(e.quoted_id + 1, s.id.data(), s.id.size());
        e.quoted_id[s.id.size() + 1] = '"';
        e.quoted_id_size = static_cast<std::uint8_t>(s.id.size() + 2);
      }
    }
    e.state = all_pending ? StopState::Pending : stop_state_of(s.id);
  }
}

Progress& Controller::route_progress(const Snap& snap) {
  Progress& p = progress_slot();
  // The stop entries keep their id strings from fix to fix: measuring starts
  // from an empty list, so the old one is set aside and refilled in place.
  std::vector<StopStateEntry> entries;
  entries.swap(p.stop_states);
  const std::uint64_t leg_index = itinerary.leg_index;
  std::optional<FollowedLegOrder>& known = run.following.leg_order;
  if (!known || known->generation != route_generation || known->leg != leg_index) {
    const std::vector<Leg>& legs = run.route->legs;
    known = FollowedLegOrder{route_generation,
                             leg_index,
                             leg_index < legs.size() ? leg_order(legs[leg_index]) : LegOrder{},
                             {}};
    if (leg_index < legs.size()) times_after(legs[leg_index], known->times_after);
  }
  progress_on_route(*run.route, leg_index, snap, p, known->order, known->times_after);
  p.stop_states.swap(entries);
  fill_stop_states(p);
  return p;
}

std::optional<Snap> Controller::snap_on_leg(const Leg& leg, const Fix& fix) {
  SnapWindow& window = *run.following.snap_window;
  // Only a match within the off-route distance confirms progress: one farther
  // away is a fix the vehicle is not known to have reached. A vehicle within
  // that distance of the road just behind the window is on its route there.
  const double confirm_m = options.off_route_m;
  if (leg.shape.size() >= 2) return snap_to_leg(window, leg, fix, confirm_m, true);
  // A leg without a line to follow (an answer may carry one among usable
  // legs) is measured as a leg of length zero: at its one point, or, without
  // any, at the stop it leads to or where the legs around it end and begin.
  std::optional<LngLat> at;
  const std::vector<Leg>& legs = run.route->legs;
  const std::uint64_t leg_index = itinerary.leg_index;
  if (!leg.shape.empty()) {
    at = leg.shape.front();
  } else if (leg_index < itinerary.stops.size()) {
    at = itinerary.stops[leg_index].at;
  } else {
    for (std::size_t i = leg_index; i-- > 0 && !at;)
      if (!legs[i].shape.empty()) at = legs[i].shape.back();
    for (std::size_t i = leg_index + 1; i < legs.size() && !at; ++i)
      if (!legs[i].shape.empty()) at = legs[i].shape.front();
  }
  if (!at) return std::nullopt;
  Leg point;
  point.shape = {*at, *at};
  point.cum = {0.0, 0.0};
  return snap_to_leg(window, point, fix, confirm_m);
}

Progress& Controller::progress_slot() {
  std::optional<LastProgress>& last_progress = run.last_progress;
  if (!last_progress) last_progress.emplace();
  last_progress->generation = route_generation;
  return last_progress->progress;
}

void Controller::apply(const cmd::Update& c, Events& out) {
  run_update(c.fix, out);
}

void Controller::run_update(const Fix& fix, Events& out) {
  Following& following = run.following;
  bool good = !fix.accuracy || *fix.accuracy <= options.lost_accuracy_m;
  // While the position is being estimated, an inaccurate fix would only
  // disturb the estimate: it is ignored entirely.
  if (!good && following.lost) return;
  advance_clock(fix.time);
  run.connection.timed(now);
  stamp_alternatives_offer();
  std::optional<Fix> previous = last;
  last = fix;
  std::optional<double> heading = motion_heading(fix.time, good);
  const std::shared_ptr<const Route>& route = run.route;
  const std::uint64_t leg_index = itinerary.leg_index;

  if (good) {
    motion_fix_input(motion, fix.time, fix.speed, fix.course);
    run.last_good_fix = fix;
    if (sharing() && (mode == Mode::Guiding || mode == Mode::Rerouting || mode == Mode::FreeDrive))
      probe_position(run.probes, fix.position());
    std::optional<LostEstimate> estimate = std::move(following.lost);
    following.lost.reset();
    if (estimate && route && following.snap_window && estimate->leg == leg_index &&
        estimate->generation == route_generation && leg_index < route->legs.size())
      adjust_window_after_estimate(*following.snap_window, route->legs[leg_index],
                                   estimate->along_m);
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
  if (!route || !following.snap_window || leg_index >= route->legs.size()) return;
  const Leg& leg = route->legs[leg_index];
  const std::vector<NavStop>& stops = itinerary.stops;

  std::optional<Snap> snap = snap_on_leg(leg, fix);
  if (!snap) {
    run.calm = CalmWatch{};
    if (options.continuous && leg_index < stops.size() &&
        stop_state_of(stops[leg_index].id) == StopState::Awaiting) {
      if (!itinerary.states[stops[leg_index].id].left) leaving_check(fix.position(), out);
      if (!held()) off_route_count_step(fix, false, previous, out);
    }
    return;
  }

  Progress& p = route_progress(*snap);
  out.push_back(ev::ProgressEv{&p});

  if (good) speeding_rule(fix, p.speed_limit_kph, out);
  if (options.continuous && leg_index < stops.size()) {
    auto it = itinerary.states.find(stops[leg_index].id);
    if (it != itinerary.states.end() && it->second.state == StopState::Awaiting && !it->second.left)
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
      if (!run.connection.online()) {
        // Offline no new route can come: show the way back to the route.
        if (auto n = nearest_on_shape(leg.shape, snap->seg, fix.position())) {
          p.return_to_route = ReturnHint{n->bearing_deg, n->distance_m};
          if (!following.off_route.hint_sent) {
            following.off_route.hint_sent = true;
            out.push_back(ev::ReturnToRoute{n->bearing_deg, n->distance_m});
          }
        }
      }
      run.calm = CalmWatch{};
      bool turned = heading && angle_between(*heading, snap->bearing) > kTurnedOffDeg;
      off_route_count_step(fix, turned, previous, out);
      housekeeping(out);
      return;
    }
  }

  following.off_route = OffRouteRun{};
  if (good && sharing())
    probe_sample(run.probes, fix.time, fix.accuracy, fix.speed, fix.course.value_or(snap->bearing),
                 snap->point);
  if (!is_held) {
    for (const Announcement& a : announcements_due(following.spoken, options, *route, p, speed))
      out.push_back(ev::AnnouncementEv{a, route});
    approach_rule(p.leg_left_m, out);
  }
  calm_rule(fix, good, p);
  arrival_rule(fix, p, out);
  traffic_timer(fix, out);
  housekeeping(out);
}

void Controller::off_route_count_step(const Fix& fix, bool turned,
                                      const std::optional<Fix>& previous, Events& out) {
  OffRouteRun& run_off = run.following.off_route;
  if (run_off.fixes < UINT32_MAX) ++run_off.fixes;
  if (!run_off.since_ms) run_off.since_ms = fix.time;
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
  bool due = run_off.fixes >= fixes_needed && at_least(fix.time, *run_off.since_ms, time_needed) &&
             (!last_reroute || at_least(fix.time, *last_reroute, options.reroute_gap_ms));
  if (!due) return;
  if (run.connection.tick_sends_retry(ticking)) {
    // The host ticks and a retry is waiting: the tick sends the reroute.
    run.connection.retry_as(RetryKind::OffRoute);
    return;
  }
  request_reroute(fix, RerouteReason::OffRoute, false, out);
}

void Controller::speeding_rule(const Fix& fix, std::optional<double> limit_kph, Events& out) {
  SpeedingWatch& speeding = run.speeding;
  if (fix.speed && limit_kph) {
    double v = *fix.speed * 3.6;
    double limit = *limit_kph;
    if (v > limit + options.speeding_margin_kph) {
      if (!speeding.since_ms) speeding.since_ms = fix.time;
      if (speeding.on || !at_least(fix.time, *speeding.since_ms, options.speeding_after_ms)) return;
      speeding.on = true;
      out.push_back(ev::Speeding{limit, v});
      return;
    }
    if (v > limit) {
      // Above the limit but within the margin: neither starts nor ends speeding.
      speeding.since_ms.reset();
      return;
    }
  }
  speeding.since_ms.reset();
  if (speeding.on) {
    speeding.on = false;
    out.push_back(ev::SpeedingEnded{});
  }
}

void Controller::calm_rule(const Fix& fix, bool good, Progress& p) {
  CalmWatch& calm = run.calm;
  double threshold = options.calm_speed - (calm.on ? kCalmHysteresis : 0.0);
  if (!good || !(fix.speed_or_zero() > threshold) || options.power != PowerMode::Saving ||
      p.to_next_maneuver_m <= options.calm_maneuver_m) {
    calm = CalmWatch{};
    return;
  }
  // Only then the stops: the states of a long run's stops are many (one for
  // every stop served), and stops are seldom approached or awaited, so a look
  // over the entries (no hashing) says whether any remaining stop's id is
  // worth looking up.
  bool stop_near = false;
  const std::vector<NavStop>& stops = itinerary.stops;
  bool any_near = false;
  for (const auto& [id, entry] : itinerary.states) {
    if (entry.state == StopState::Approaching || entry.state == StopState::Awaiting) {
      any_near = true;
      break;
    }
  }
  for (std::size_t i = itinerary.leg_index; any_near && i < stops.size(); ++i) {
    StopState s = stop_state_of(stops[i].id);
    if (s == StopState::Approaching || s == StopState::Awaiting) {
      stop_near = true;
      break;
    }
  }
  if (stop_near) {
    calm = CalmWatch{};
    return;
  }
  if (!calm.since_ms) calm.since_ms = fix.time;
  calm.on = at_least(fix.time, *calm.since_ms, options.calm_after_ms);
  if (calm.on) p.calm = true;
}

void Controller::arrival_rule(const Fix& fix, const Progress& p, Events& out) {
  const std::vector<NavStop>& stops = itinerary.stops;
  const std::uint64_t leg_index = itinerary.leg_index;
  std::optional<std::int64_t>& slow_since_ms = run.following.slow_since_ms;
  bool has_next = leg_index < stops.size();
  double radius =
      has_next && stops[leg_index].arrive_m ? *stops[leg_index].arrive_m : options.arrive_m;
  bool awaiting = has_next && stop_state_of(stops[leg_index].id) == StopState::Awaiting;
  bool is_held = held();
  double left = p.leg_left_m;
  // At the very end of the leg the vehicle has arrived whatever its speed,
  // where the window confirmed it came that far. A fix farther ahead than the
  // vehicle can have come confirms nothing: an outlier thrown past the end of
  // the leg (it projects onto its last point) or onto the stop itself, with
  // the vehicle still well before the stop, is no arrival. Without a fix
  // speed, or right after an estimated stretch, nothing says how far the
  // vehicle can have come, and every match near its fix confirms.
  const std::optional<SnapWindow>& window = run.following.snap_window;
  bool confirmed = window && !(window->along_m < p.along_leg_m);
  bool decided = !is_held && left <= kAtLegEndM && p.along_leg_m > 0.0 && confirmed;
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
  std::optional<std::int64_t>& timer = run.traffic_timer_ms;
  if (!timer) timer = fix.time;
  if (at_least(fix.time, *timer, options.traffic_check_ms) &&
      run.connection.update_may_send(ticking)) {
    timer = fix.time;
    request_traffic_check(fix, out);
  }
}

}  // namespace kelo
