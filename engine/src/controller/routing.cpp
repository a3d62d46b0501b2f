// Everything between the controller and the routing service: starting,
// request ids, answers and failures, adopting and installing routes.
#include <algorithm>

#include "controller/controller.h"
#include "core/time_math.h"
#include "json/document.h"
#include "route/reader.h"

namespace kelo {

namespace {

// Below this speed (m/s) a fix's course says little about where the vehicle
// heads, and a route is asked without a heading.
constexpr double kHeadingSpeed = 2.0;

}  // namespace

void Controller::apply(const cmd::Start& c, Events& out) {
  const StartParams& params = c.params;
  begin_run(out);
  trip = Trip{params.costing,
              params.language,
              params.units,
              params.extra,
              canonical_avoid(params.avoid),
              std::min<std::uint8_t>(params.alternatives, 2)};
  itinerary = Itinerary{};
  itinerary.stops = params.stops;
  itinerary.distinct = stops_distinct().value_or(false);
  set_mode(Mode::Loading, out);
  RouteRequest request{params.from,   params.heading, itinerary.stops, trip.costing,
                       trip.language, trip.units,     trip.extra,      trip.alternatives_wanted,
                       trip.avoid};
  ask_route(RoutePurpose::Start, std::nullopt, 0, 0.0, std::move(request), out);
}

void Controller::ask_route(RoutePurpose purpose, std::optional<RerouteReason> reason,
                           std::uint64_t leg_payload, double run_left_payload, RouteRequest request,
                           Events& out) {
  const std::uint64_t id = next_id;
  ev::NeedRoute e;
  e.id = id;
  e.purpose = purpose;
  if (purpose == RoutePurpose::Reroute) e.reason = reason;
  e.request = std::move(request);
  e.session = run.session;
  e.live_traffic = options.live_traffic;
  out.push_back(std::move(e));
  next_id = id + 1;
  run.connection.send(PendingRequest{purpose, reason, leg_payload, run_left_payload, id});
}

RouteRequest Controller::build_request(const Fix& fix) const {
  RouteRequest r;
  if (fix.speed && *fix.speed >= kHeadingSpeed && fix.course) r.heading = fix.course;
  r.from = fix.position();
  const std::vector<NavStop>& stops = itinerary.stops;
  if (itinerary.leg_index < stops.size())
    r.stops.assign(stops.begin() + static_cast<std::ptrdiff_t>(itinerary.leg_index), stops.end());
  r.costing = trip.costing;
  r.language = trip.language;
  r.units = trip.units;
  r.extra = trip.extra;
  r.avoid = trip.avoid;
  r.alternatives = 0;
  return r;
}

void Controller::request_reroute(const Fix& fix, RerouteReason reason, bool forced, Events& out) {
  const std::optional<PendingRequest>& pending = run.connection.pending();
  if (pending && !forced) return;
  if (itinerary.leg_index >= itinerary.stops.size()) return;
  if (pending &&
      (pending->purpose == RoutePurpose::Start || pending->purpose == RoutePurpose::Match))
    return;
  RouteRequest request = build_request(fix);
  // Room for both events first: the mode never changes without its request.
  out.reserve(out.size() + 2);
  last_reroute = fix.time;
  if (mode != Mode::Rerouting) set_mode(Mode::Rerouting, out);
  ask_route(RoutePurpose::Reroute, reason, itinerary.leg_index, 0.0, std::move(request), out);
}

// Leaves the mode alone and does not look at the pending request, which ask_route overwrites. The
// remaining time is stored with the request, so the answer is later compared with the value from
// when it was asked.
void Controller::request_traffic_check(const Fix& fix, Events& out) {
  if (!run.last_progress || itinerary.leg_index >= itinerary.stops.size()) return;
  ask_route(RoutePurpose::TrafficCheck, std::nullopt, itinerary.leg_index,
            run.last_progress->progress.run_left_s, build_request(fix), out);
}

void Controller::apply(const cmd::RouteAnswer& c, Events& out) {
  route_answer_parsed(c.id, c.root(), out);
}

void Controller::route_answer_parsed(std::uint64_t id, json::Node answer, Events& out) {
  const std::optional<PendingRequest>& pending = run.connection.pending();
  if (!pending || pending->id != id) return;  // stale: not waiting for this one
  if (pending->purpose == RoutePurpose::Match) {
    match_answer_parsed(id, answer, out);
    return;
  }
  if (!answer) {
    request_failed(id, out);
    return;
  }
  // The session is kept even when the route turns out to be unusable.
  if (std::optional<std::string_view> s = answer.find("session").string(); s && !s->empty())
    run.session = std::string(*s);
  Result<Route> r = read_route_answer(answer);
  // A route without legs, or whose legs have no shape to follow (an empty or
  // undecodable polyline), reads well but cannot be followed: adopting it
  // would leave guidance with nothing to snap to, so it fails like an
  // unreadable one.
  if (!r || std::none_of(r->legs.begin(), r->legs.end(),
                         [](const Leg& leg) { return leg.shape.size() >= 2; })) {
    request_failed(id, out);
    return;
  }
  adopt_route(std::move(*r), out);
}

void Controller::apply(const cmd::RouteFailed& c, Events& out) {
  request_failed(c.id, out);
}

void Controller::request_failed(std::uint64_t id, Events& out) {
  const std::optional<PendingRequest>& pending = run.connection.pending();
  if (!pending || pending->id != id) return;
  const PendingRequest p = *pending;
  run.connection.close(id);
  switch (p.purpose) {
    case RoutePurpose::Start:
      set_mode(Mode::Failed, out);
      break;
    case RoutePurpose::Reroute:
      if (mode == Mode::Rerouting) set_mode(Mode::Guiding, out);
      failure_rule(retry_kind_of(p.reason.value_or(RerouteReason::OffRoute)), out);
      break;
    case RoutePurpose::TrafficCheck:
      failure_rule(RetryKind::TrafficCheck, out);
      break;
    case RoutePurpose::Match:
      failure_rule(RetryKind::Match, out);
      break;
  }
}

void Controller::failure_rule(RetryKind kind, Events& out) {
  run.connection.failed(kind, now, out);
}

void Controller::adopt_route(Route r, Events& out) {
  const PendingRequest p = *run.connection.pending();
  // The request stays out until its answer is adopted: an answer cut short
  // for want of memory can be handed in again.
  adopt_answer(std::move(r), p, out);
  run.connection.close(p.id);
}

void Controller::adopt_answer(Route r, const PendingRequest& p, Events& out) {
  run.connection.answered(out);
  if (r.probes) run.probes_switch = *r.probes;
  if (r.progress && !*r.progress) run.reports.on = false;
  switch (p.purpose) {
    case RoutePurpose::Start: {
      run.reports.on = r.stops_without_session ? r.progress.value_or(true) : false;
      std::vector<Route> alternatives = std::move(r.alternatives);
      r.alternatives.clear();
      install_route(std::move(r), 0, out);
      if (trip.alternatives_wanted != 0) offer_alternatives(std::move(alternatives), out);
      run.traffic_timer_ms.reset();
      announce_leg_start(out);
      set_mode(Mode::Guiding, out);
      break;
    }
    case RoutePurpose::Reroute:
      if (p.leg_payload != itinerary.leg_index) {
        // Asked before a stop was passed: the route still leads to the stop
        // just served. Ask again from here for the stops still to serve.
        if (last) request_reroute(*last, p.reason.value_or(RerouteReason::OffRoute), true, out);
        break;
      }
      r.alternatives.clear();
      install_route(std::move(r), p.leg_payload, out);
      out.push_back(ev::Reroute{p.reason.value_or(RerouteReason::OffRoute)});
      if (mode == Mode::Rerouting) set_mode(Mode::Guiding, out);
      break;
    case RoutePurpose::TrafficCheck:
      // A check asked before a stop was passed compares a route to a stop
      // already served: it no longer applies.
      if (p.leg_payload != itinerary.leg_index) break;
      r.alternatives.clear();
      faster_route_rule(std::move(r), p.run_left_payload, out);
      break;
    case RoutePurpose::Match:
      break;
  }
}

void Controller::install_route(Route r, std::uint64_t from, Events& out) {
  std::vector<NavStop>& stops = itinerary.stops;
  const std::size_t n = stops.size();
  const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(from, n));
  const bool take_answers_stops = n == 0 && r.stops.size() == r.legs.size();
  // What needs memory comes first; the stops change only when it is there.
  std::vector<NavStop> answers_stops;
  if (take_answers_stops) {
    answers_stops = r.stops;
  } else if (k < n && r.stops.size() == n - k) {
    // Per-stop data the host gave travels to the route's copy and back.
    for (std::size_t i = 0; i < n - k; ++i) {
      NavStop& mine = stops[k + i];
      NavStop& theirs = r.stops[i];
      if (!mine.approach && theirs.approach)
        mine.approach = theirs.approach;
      else if (!theirs.approach && mine.approach)
        theirs.approach = mine.approach;
      if (theirs.extra.empty() && !mine.extra.empty()) theirs.extra = mine.extra;
    }
  }
  std::shared_ptr<const Route> installed = std::make_shared<const Route>(std::move(r));
  std::vector<NavStop>& passed = itinerary.passed;
  reserve_more(passed, k);
  out.reserve(out.size() + 2);
  // Stops that come from the answer, or served ones that are to be served
  // again, may make the stops no longer distinct.
  const bool recheck = take_answers_stops || k < itinerary.leg_index;
  if (recheck) itinerary.distinct = false;
  if (take_answers_stops) {
    stops = std::move(answers_stops);
  } else {
    passed.insert(passed.end(), std::make_move_iterator(stops.begin()),
                  std::make_move_iterator(stops.begin() + static_cast<std::ptrdiff_t>(k)));
    stops.erase(stops.begin(), stops.begin() + static_cast<std::ptrdiff_t>(k));
  }
  itinerary.approached.clear();
  itinerary.leg_index = 0;
  if (recheck) itinerary.distinct = stops_distinct().value_or(false);
  run.following = Following{};
  if (!installed->legs.empty()) run.following.snap_window = SnapWindow{};
  run.offered_faster.reset();
  ++route_generation;
  run.reports.due = true;
  run.route = std::move(installed);
  out.push_back(ev::RouteEv{run.route});
  if (run.alternatives_offer) {
    run.alternatives_offer.reset();
    out.push_back(ev::Alternatives{});
  }
}

void Controller::announce_leg_start(Events& out) {
  const std::shared_ptr<const Route>& route = run.route;
  std::uint64_t leg_index = itinerary.leg_index;
  if (!route || leg_index >= route->legs.size()) return;
  const Leg& leg = route->legs[leg_index];
  if (!leg.maneuvers.empty() && leg.maneuvers[0].verbal_pre)
    out.push_back(ev::AnnouncementEv{
        Announcement{*leg.maneuvers[0].verbal_pre, leg_index, 0, AnnouncementKind::Pre}, route});
}

void Controller::apply(const cmd::SetAvoid& c, Events& out) {
  std::vector<std::string> reduced = canonical_avoid(c.avoid);
  // The reduced forms are compared, so a list that reduces to the current one asks for nothing. A
  // real change is stored even when no reroute follows, and the next request built carries it.
  if (reduced != trip.avoid) {
    trip.avoid = std::move(reduced);
    if (last && (mode == Mode::Guiding || mode == Mode::Rerouting) && run.route) {
      last_reroute.reset();
      request_reroute(*last, RerouteReason::OptionsChanged, true, out);
    }
  }
}

}  // namespace kelo
