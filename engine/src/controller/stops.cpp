// Stops: approach, arrival, waiting at stops in continuous mode, leaving them
// unfinished, and the host's stop commands.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "controller/controller.h"
#include "core/time_math.h"
#include "geo/geodesy.h"

namespace kelo {

namespace {

// Stops closer than this to each other are served together (one building,
// several deliveries).
constexpr double kSameSpotM = 10.0;
// Where a reopened stop's driver waits: this far before the end of the leg.
constexpr double kWaitBeforeEndM = 100.0;

// A stop's alternative point (an entrance), from its "approach" object.
std::optional<LngLat> portal_of(const NavStop& s) {
  if (!s.approach) return std::nullopt;
  const json::Value* portal = s.approach->find("portal");
  if (!portal) return std::nullopt;
  const json::Value* lng = portal->find("lng");
  const json::Value* lat = portal->find("lat");
  if (!lng || !lat || !lng->is_number() || !lat->is_number()) return std::nullopt;
  return LngLat{*lng->number(), *lat->number()};
}

// Extra distance allowed around a stop (a walk from the parking place).
double walk_margin(const NavStop& s) {
  if (!s.approach) return 0.0;
  const json::Value* w = s.approach->find("walk_m");
  if (!w || !w->is_number()) return 0.0;
  double m = *w->number();
  return std::isfinite(m) && m >= 0.0 ? m : 0.0;
}

bool finished(StopState s) {
  return s == StopState::Done || s == StopState::Skipped;
}

}  // namespace

std::optional<bool> Controller::stops_distinct() const noexcept {
  const std::vector<NavStop>& stops = itinerary.stops;
  try {
    std::unordered_set<std::string_view> seen;
    seen.reserve(stops.size() + itinerary.passed.size());
    for (const NavStop& s : itinerary.passed)
      if (!seen.insert(s.id).second) return false;
    for (std::size_t i = 0; i < stops.size(); ++i) {
      if (!seen.insert(stops[i].id).second) return false;
      if (i >= itinerary.leg_index && finished(stop_state_of(stops[i].id))) return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void Controller::set_stop_state(std::string_view id, StopState s) {
  StopStates& states = itinerary.states;
  auto it = states.find(id);
  if (it == states.end()) {
    states.emplace(std::string(id), StopEntry{false, s});
  } else {
    it->second.state = s;
    it->second.left = false;
  }
}

void Controller::approach_rule(double leg_left_m, Events& out) {
  const std::shared_ptr<const Route>& route = run.route;
  const std::vector<NavStop>& stops = itinerary.stops;
  const std::uint64_t leg_index = itinerary.leg_index;
  if (!route) return;
  std::size_t n = std::min(stops.size(), route->legs.size());
  double d = leg_left_m;
  // Usually nothing is due, and an empty list allocates nothing.
  std::vector<std::pair<std::size_t, double>> due;
  for (std::size_t i = leg_index; i < n; ++i) {
    if (i > leg_index) d += route->legs[i].shape_length();
    const NavStop& s = stops[i];
    // Distance first: most stops are far, and their ids need no looking up.
    if (!(d <= s.approach_m.value_or(options.approach_m))) continue;
    StopState st = stop_state_of(s.id);
    if (st == StopState::Awaiting || finished(st) || itinerary.approached.count(s.id) != 0)
      continue;
    due.emplace_back(i, d);
  }
  for (const auto& [i, dist] : due) {
    const NavStop& s = stops[i];
    itinerary.approached.insert(s.id);
    set_stop_state(s.id, StopState::Approaching);
    out.push_back(ev::Approach{s, i, dist});
  }
}

void Controller::leaving_check(LngLat p, Events& out) {
  const std::vector<NavStop>& stops = itinerary.stops;
  for (std::size_t i = itinerary.leg_index; i < stops.size(); ++i) {
    const NavStop& s = stops[i];
    auto it = itinerary.states.find(s.id);
    if (it == itinerary.states.end() || it->second.state != StopState::Awaiting) return;
    double d = haversine_m(p, s.at);
    if (std::optional<LngLat> portal = portal_of(s)) {
      double dp = haversine_m(p, *portal);
      if (std::isnan(d))
        d = dp;
      else if (!std::isnan(dp))
        d = std::min(d, dp);
    }
    if (it->second.left) continue;
    // Still at the stop. A position that is no number shows nothing: only a
    // measured distance beyond the limit means the vehicle drove away.
    if (!(d > options.left_m + walk_margin(s))) continue;
    it->second.left = true;
    out.push_back(ev::LeftUnfinished{s, d});
  }
}

void Controller::continuous_arrival(Events& out) {
  const std::vector<NavStop>& stops = itinerary.stops;
  std::size_t i = itinerary.leg_index;
  // Returns false when the stop is already finished, which ends the rule.
  auto treat = [&](std::size_t j) {
    const NavStop& s = stops[j];
    auto it = itinerary.states.find(s.id);
    StopEntry e = it == itinerary.states.end() ? StopEntry{} : it->second;
    if (finished(e.state)) return false;
    if (e.state != StopState::Awaiting || e.left) {
      set_stop_state(s.id, StopState::Awaiting);
      out.push_back(ev::Arrive{s, j});
    }
    return true;
  };
  if (!treat(i)) return;
  for (std::size_t j = i + 1; j < stops.size(); ++j) {
    if (!(haversine_m(stops[j].at, stops[i].at) <= kSameSpotM)) break;
    if (!treat(j)) break;
  }
  run.following.slow_since_ms.reset();
}

void Controller::arrival(Events& out) {
  const std::vector<NavStop>& stops = itinerary.stops;
  std::uint64_t& leg_index = itinerary.leg_index;
  const std::shared_ptr<const Route>& route = run.route;
  bool has = leg_index < stops.size();
  if (has) set_stop_state(stops[leg_index].id, StopState::Done);
  out.push_back(
      ev::Arrive{has ? std::optional<NavStop>(stops[leg_index]) : std::nullopt, leg_index});
  ++leg_index;
  run.following.slow_since_ms.reset();
  run.reports.due = true;
  run.offered_faster.reset();
  if (!route || leg_index >= route->legs.size()) {
    // The run is over: an answer still to come would lead back to served
    // stops, and a failed request is not sent again.
    run.following.snap_window.reset();
    run.connection.cancel();
    flush_probes(out);
    set_mode(Mode::Arrived, out);
  } else {
    // The fix that arrived stands at the start of the next leg: progress on
    // it is confirmed there and then, so that the next fix, too, can move it
    // only as far as the vehicle can have come (an outlier or a course still
    // turned towards the stop otherwise carries it far along the new leg).
    run.following.snap_window = SnapWindow{};
    if (last) {
      run.following.snap_window->confirmed_ms = last->time;
      run.following.snap_window->top_speed = last->speed_or_zero();
    }
    announce_leg_start(out);
  }
}

SnapWindow Controller::window_near_leg_end() const {
  // Back where the driver waits: just before the end of the leg.
  const Leg& leg = run.route->legs[itinerary.leg_index];
  double along = leg.shape_length() - kWaitBeforeEndM;
  return window_at(leg, along > 0.0 ? along : 0.0);
}

void Controller::end_run(Events& out) {
  run.following.snap_window.reset();
  run.connection.cancel();
  run.following.slow_since_ms.reset();
  if (mode != Mode::Arrived) {
    flush_probes(out);
    set_mode(Mode::Arrived, out);
  }
}

void Controller::finish_stops(const std::vector<std::string>& ids, StopState target, Events& out) {
  if (mode != Mode::Guiding && mode != Mode::Rerouting) return;
  std::vector<NavStop>& stops = itinerary.stops;
  std::uint64_t& leg_index = itinerary.leg_index;
  const std::size_t first =
      static_cast<std::size_t>(std::min<std::uint64_t>(leg_index, stops.size()));
  // Each id names its first stop among those still to serve. Once finished, a
  // stop's state settles any later mention of its id, so one pass over the
  // stops finds them all, however many ids the host sends.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::unordered_map<std::string_view, std::size_t> first_at;
  for (const std::string& id : ids) first_at.emplace(id, kNone);
  for (std::size_t i = first; i < stops.size() && !first_at.empty(); ++i)
    if (auto it = first_at.find(stops[i].id); it != first_at.end() && it->second == kNone)
      it->second = i;
  // Everything that needs memory is made ready before anything changes: the
  // state entries of the stops named (an entry in its first state, pending,
  // is the same as none), room in the lists the stops move to.
  std::vector<StopEntry*> entry_of(ids.size(), nullptr);
  std::size_t named = 0;
  for (std::size_t j = 0; j < ids.size(); ++j) {
    if (first_at.find(ids[j])->second == kNone) continue;
    entry_of[j] = &itinerary.states.try_emplace(ids[j]).first->second;
    ++named;
  }
  if (named == 0) return;
  reserve_more(itinerary.passed, named);
  // The list is rearranged in place (it never grows), so that a long run's
  // list is not copied into fresh memory; only the finished awaited stops,
  // few, are held aside on their way to the front.
  std::size_t awaited = 0;
  for (const StopEntry* e : entry_of) awaited += e && e->state == StopState::Awaiting ? 1 : 0;
  std::vector<NavStop> front;
  front.reserve(awaited);
  std::vector<std::size_t> to_front;  // finished awaited stops, in the order finished
  to_front.reserve(named);
  std::vector<bool> gone(stops.size() - first, false);
  bool removed = false;
  for (std::size_t j = 0; j < ids.size(); ++j) {
    if (entry_of[j] == nullptr) continue;
    StopEntry& entry = *entry_of[j];
    const std::size_t k = first_at.find(ids[j])->second;
    if (entry.state == StopState::Pending || entry.state == StopState::Approaching) {
      entry = StopEntry{false, target};
      itinerary.passed.push_back(std::move(stops[k]));
      gone[k - first] = true;
      removed = true;
    } else if (entry.state == StopState::Awaiting) {
      entry = StopEntry{false, target};
      to_front.push_back(k);
      gone[k - first] = true;
    }
  }
  bool advanced = !to_front.empty();
  if (removed || advanced) {
    // Finished awaited stops move behind the current leg, in the order they
    // were finished; the others keep their order.
    for (std::size_t k : to_front) front.push_back(std::move(stops[k]));
    std::size_t kept = first;
    for (std::size_t i = first; i < stops.size(); ++i) {
      if (gone[i - first]) continue;
      if (kept != i) stops[kept] = std::move(stops[i]);
      ++kept;
    }
    stops.erase(stops.begin() + static_cast<std::ptrdiff_t>(kept), stops.end());
    // Within the room the gone stops left: no memory is needed.
    stops.insert(stops.begin() + static_cast<std::ptrdiff_t>(first),
                 std::make_move_iterator(front.begin()), std::make_move_iterator(front.end()));
    leg_index = first + to_front.size();
  }
  if (!removed && !advanced) return;
  run.reports.due = true;
  run.offered_faster.reset();
  if (leg_index >= stops.size()) {  // everything served
    end_run(out);
    return;
  }
  const std::optional<PendingRequest>& pending = run.connection.pending();
  bool check_pending = pending && (pending->purpose == RoutePurpose::Reroute ||
                                   pending->purpose == RoutePurpose::TrafficCheck);
  const std::shared_ptr<const Route>& route = run.route;
  if (removed || check_pending) {
    stops_reroute(out);
    return;
  }
  if (!route) return;
  if (leg_index >= route->legs.size()) {
    stops_reroute(out);
    return;
  }
  if (stop_state_of(stops[leg_index].id) != StopState::Awaiting) {
    const Leg& leg = route->legs[leg_index];
    if (!leg.shape.empty() && last &&
        haversine_m(last->position(), leg.shape[0]) > options.left_m) {
      // The vehicle is no longer where the next leg begins.
      stops_reroute(out);
      return;
    }
    run.following.snap_window = SnapWindow{};
    run.following.slow_since_ms.reset();
    run.following.off_route.fixes = 0;
    run.following.off_route.since_ms.reset();
    announce_leg_start(out);
  } else {
    run.following.snap_window = window_near_leg_end();
  }
}

void Controller::stops_reroute(Events& out) {
  if (!last || !run.route) return;
  if (mode != Mode::Guiding && mode != Mode::Rerouting && mode != Mode::Arrived) return;
  last_reroute.reset();
  request_reroute(*last, RerouteReason::StopsChanged, true, out);
}

void Controller::replace_remaining_stops(std::vector<NavStop> next, Events& out) {
  itinerary.distinct = false;
  std::vector<NavStop>& stops = itinerary.stops;
  std::size_t k =
      static_cast<std::size_t>(std::min<std::uint64_t>(itinerary.leg_index, stops.size()));
  std::unordered_set<std::string_view> wanted;
  for (const NavStop& s : next) wanted.insert(s.id);
  for (std::size_t i = k; i < stops.size(); ++i) {
    NavStop& s = stops[i];
    if (wanted.count(s.id)) continue;
    if (!finished(stop_state_of(s.id))) {
      set_stop_state(s.id, StopState::Skipped);
      run.reports.due = true;
    }
    itinerary.passed.push_back(std::move(s));
  }
  std::vector<bool> drop(k);
  for (std::size_t i = 0; i < k; ++i) drop[i] = wanted.count(stops[i].id) != 0;
  stops.resize(k);
  stops.insert(stops.end(), std::make_move_iterator(next.begin()),
               std::make_move_iterator(next.end()));
  settle_remaining(drop, true, out);
  itinerary.distinct = stops_distinct().value_or(false);
}

void Controller::skip_remaining(const std::string& id, std::size_t first, Events& out) {
  // Replacing the stops left by themselves without this id, in place: the
  // ones with the id are skipped, the others stay in order.
  std::vector<NavStop>& stops = itinerary.stops;
  const bool distinct = itinerary.distinct;
#ifdef KELO_CHECK_INVARIANTS
  if (distinct && stops_distinct() == false) std::abort();
#endif
  std::size_t k =
      static_cast<std::size_t>(std::min<std::uint64_t>(itinerary.leg_index, stops.size()));
  // The stops before the first with the id stay where they are.
  std::size_t kept = std::max(k, first);
  for (std::size_t i = kept; i < stops.size(); ++i) {
    if (stops[i].id != id) {
      if (kept != i) stops[kept] = std::move(stops[i]);
      ++kept;
      continue;
    }
    if (!finished(stop_state_of(id))) {
      set_stop_state(id, StopState::Skipped);
      run.reports.due = true;
    }
    itinerary.passed.push_back(std::move(stops[i]));
  }
  stops.resize(kept);
  // Served stops still in the list go when the stops left list their ids
  // (never when the stops are distinct).
  std::vector<bool> drop(k);
  if (k > 0 && !distinct) {
    std::unordered_map<std::string_view, std::vector<std::size_t>> served;
    for (std::size_t i = 0; i < k; ++i) served[stops[i].id].push_back(i);
    for (std::size_t i = k; i < stops.size(); ++i)
      if (auto it = served.find(stops[i].id); it != served.end())
        for (std::size_t j : it->second) drop[j] = true;
  }
  settle_remaining(drop, !distinct, out);
}

void Controller::settle_remaining(const std::vector<bool>& drop, bool look_up, Events& out) {
  std::vector<NavStop>& stops = itinerary.stops;
  std::uint64_t& leg_index = itinerary.leg_index;
  // Stops given again after they were finished are to serve once more.
  std::unordered_set<std::string_view> reopened;
  for (std::size_t i = drop.size(); look_up && i < stops.size(); ++i) {
    const NavStop& s = stops[i];
    if (!finished(stop_state_of(s.id))) continue;
    set_stop_state(s.id, StopState::Pending);
    reopened.insert(s.id);
  }
  if (!reopened.empty())
    std::erase_if(itinerary.passed, [&](const NavStop& p) { return reopened.count(p.id) != 0; });
  // The served stops whose ids come again leave the list; the ones before
  // the first of them stay where they are.
  std::size_t kept =
      static_cast<std::size_t>(std::find(drop.begin(), drop.end(), true) - drop.begin());
  std::size_t dropped = 0;
  if (kept < drop.size()) {
    for (std::size_t i = kept; i < stops.size(); ++i) {
      if (i < drop.size() && drop[i]) continue;
      if (kept != i) stops[kept] = std::move(stops[i]);
      ++kept;
    }
    dropped = stops.size() - kept;
    stops.resize(kept);
  }
  // After arrivals at the ends of legs without stops the leg index may lie
  // beyond the list; the new stops are still the next ones to serve.
  leg_index = drop.size() - dropped;
  if (mode != Mode::Guiding && mode != Mode::Rerouting) return;
  if (leg_index >= stops.size()) {
    // Nothing left to drive to: the run ends here instead of guiding on to
    // stops that no longer exist.
    run.reports.due = true;
    end_run(out);
    return;
  }
  if (last) {
    last_reroute.reset();
    request_reroute(*last, RerouteReason::StopsChanged, true, out);
  }
}

void Controller::apply(const cmd::SetStops& c, Events& out) {
  replace_remaining_stops(c.stops, out);
}

void Controller::apply(const cmd::SkipStop& c, Events& out) {
  const std::string& id = c.id;
  const std::vector<NavStop>& stops = itinerary.stops;
  std::size_t k = itinerary.leg_index;
  while (k < stops.size() && stops[k].id != id) ++k;
  // An id that is not among the stops still to serve names nothing to skip,
  // and is no reason to ask for a new route.
  if (k >= stops.size()) return;
  if (options.continuous && stop_state_of(id) == StopState::Awaiting)
    finish_stops({id}, StopState::Skipped, out);
  else
    skip_remaining(id, k, out);
}

void Controller::apply(const cmd::CompleteStop& c, Events& out) {
  finish_stops({c.id}, StopState::Done, out);
}

void Controller::apply(const cmd::CompleteStops& c, Events& out) {
  finish_stops(c.ids, StopState::Done, out);
}

void Controller::apply(const cmd::ReopenStop& c, Events& out) {
  reopen(c.id, out);
}

void Controller::reopen(std::string_view id, Events& out) {
  if (mode != Mode::Guiding && mode != Mode::Rerouting && mode != Mode::Arrived) return;
  const std::shared_ptr<const Route>& route = run.route;
  if (!route || !finished(stop_state_of(id))) return;
  std::vector<NavStop>& stops = itinerary.stops;
  std::uint64_t& leg_index = itinerary.leg_index;
  std::vector<NavStop>& passed_stops = itinerary.passed;
  std::size_t before = static_cast<std::size_t>(std::min<std::uint64_t>(leg_index, stops.size()));
  std::size_t k = 0;
  while (k < before && stops[k].id != id) ++k;
  bool in_list = k < before;
  const NavStop* found = in_list ? &stops[k] : nullptr;
  if (!found) {
    auto it = std::find_if(passed_stops.begin(), passed_stops.end(),
                           [&](const NavStop& s) { return s.id == id; });
    if (it == passed_stops.end()) return;
    found = &*it;
  }
  NavStop stop = *found;
  bool near = last && haversine_m(last->position(), stop.at) <= options.left_m;
  StopState next = near && options.continuous ? StopState::Awaiting : StopState::Pending;
  set_stop_state(id, next);
  run.offered_faster.reset();
  bool stay = false;
  if (in_list) {
    // Back to the current leg's end: the stops between move one place forward.
    stay = next == StopState::Awaiting && haversine_m(stops[before - 1].at, stop.at) <= kSameSpotM;
    std::rotate(stops.begin() + static_cast<std::ptrdiff_t>(k),
                stops.begin() + static_cast<std::ptrdiff_t>(k + 1),
                stops.begin() + static_cast<std::ptrdiff_t>(before));
    leg_index = before - 1;
  } else {
    std::erase_if(passed_stops, [&](const NavStop& s) { return s.id == id; });
    // Past the end of the list (legs without stops driven) the reopened stop
    // still becomes the next one.
    leg_index = before;
    stops.insert(stops.begin() + static_cast<std::ptrdiff_t>(before), std::move(stop));
  }
  const std::optional<PendingRequest>& pending = run.connection.pending();
  bool check_pending = pending && (pending->purpose == RoutePurpose::Reroute ||
                                   pending->purpose == RoutePurpose::TrafficCheck);
  if (stay && leg_index < route->legs.size() && !check_pending) {
    run.following.snap_window = window_near_leg_end();
    run.following.slow_since_ms.reset();
    if (mode == Mode::Arrived) set_mode(Mode::Guiding, out);
    return;
  }
  stops_reroute(out);
}

}  // namespace kelo
