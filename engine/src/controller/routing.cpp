// Everything between the controller and the routing service: starting,
// request ids, answers and failures, adopting and installing routes.
#include <algorithm>

#include "controller/controller.h"
#include "core/time_math.h"
#include "json/document.h"
#include "route/reader.h"

namespace kelo {

std::int64_t backoff_ms(std::uint64_t failures);

void Controller::start(const StartParams& params, Events& out) {
  journal_call("start", false, [&] {
    return json::Object{{"params", start_params_value(params)}};
  });
  session.reset();
  flush_probes(out);
  reset_guidance();
  alternatives_wanted = std::min<std::uint8_t>(params.alternatives, 2);
  avoid = canonical_avoid(params.avoid);
  stops = params.stops;
  costing = params.costing;
  language = params.language;
  units = params.units;
  extra = params.extra;
  offered_faster.reset();
  stop_states.clear();
  passed_stops.clear();
  approached.clear();
  leg_index = 0;
  set_mode(Mode::Loading, out);
  RouteRequest request{params.from, params.heading,      stops, costing, language, units,
                       extra,       alternatives_wanted, avoid};
  ask_route(RoutePurpose::Start, std::nullopt, 0, 0.0, std::move(request), out);
  report_step(out);
}

void Controller::ask_route(RoutePurpose purpose, std::optional<RerouteReason> reason,
                           std::uint64_t leg_payload, double run_left_payload, RouteRequest request,
                           Events& out) {
  std::uint64_t id = next_id++;
  pending = PendingRequest{purpose, reason, leg_payload, run_left_payload, id};
  ev::NeedRoute e;
  e.id = id;
  e.purpose = purpose;
  if (purpose == RoutePurpose::Reroute) e.reason = reason;
  e.request = std::move(request);
  e.session = session;
  e.live_traffic = options.live_traffic;
  out.push_back(std::move(e));
}

RouteRequest Controller::build_request(const Fix& fix) const {
  RouteRequest r;
  if (fix.speed && *fix.speed >= 2.0 && fix.course) r.heading = fix.course;
  r.from = fix.position();
  if (leg_index < stops.size())
    r.stops.assign(stops.begin() + static_cast<std::ptrdiff_t>(leg_index), stops.end());
  r.costing = costing;
  r.language = language;
  r.units = units;
  r.extra = extra;
  r.avoid = avoid;
  r.alternatives = 0;
  return r;
}

void Controller::request_reroute(const Fix& fix, RerouteReason reason, bool forced, Events& out) {
  if (pending && !forced) return;
  if (leg_index >= stops.size()) return;
  if (pending &&
      (pending->purpose == RoutePurpose::Start || pending->purpose == RoutePurpose::Match))
    return;
  last_reroute = fix.time;
  if (mode != Mode::Rerouting) set_mode(Mode::Rerouting, out);
  ask_route(RoutePurpose::Reroute, reason, leg_index, 0.0, build_request(fix), out);
}

void Controller::request_traffic_check(const Fix& fix, Events& out) {
  if (!last_progress || leg_index >= stops.size()) return;
  ask_route(RoutePurpose::TrafficCheck, std::nullopt, leg_index, last_progress->progress.run_left_s,
            build_request(fix), out);
}

void Controller::route_answer(std::uint64_t id, std::string_view text, Events& out) {
  // The answer is read once into the route and dropped: a document holds it
  // in a few blocks. Only the journal keeps it, as a value of its own.
  std::optional<json::Document> answer = json::parse_document(text);
  if (answer)
    journal_call("route_answer", false, [&] {
      return json::Object{{"answer", answer->root().to_value()}, {"id", id}};
    });
  else
    journal_call("route_answer", false, [&] {
      return json::Object{{"id", id}, {"text", std::string(text)}};
    });
  route_answer_parsed(id, answer ? answer->root() : json::Node(), out);
  report_step(out);
}

void Controller::route_answer_parsed(std::uint64_t id, json::Node answer, Events& out) {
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
    session = std::string(*s);
  Result<Route> r = read_route_answer(answer);
  // A route without legs reads well but cannot be followed: adopting it would
  // leave guidance with nothing to snap to, so it fails like an unreadable one.
  if (!r || r->legs.empty()) {
    request_failed(id, out);
    return;
  }
  adopt_route(std::move(*r), out);
}

void Controller::route_failed(std::uint64_t id, Events& out) {
  journal_call("route_failed", false, [&] { return json::Object{{"id", id}}; });
  request_failed(id, out);
  report_step(out);
}

void Controller::request_failed(std::uint64_t id, Events& out) {
  if (!pending || pending->id != id) return;
  PendingRequest p = *pending;
  pending.reset();
  switch (p.purpose) {
    case RoutePurpose::Start:
      set_mode(Mode::Failed, out);
      break;
    case RoutePurpose::Reroute:
      if (mode == Mode::Rerouting) set_mode(Mode::Guiding, out);
      failure_rule(static_cast<std::uint8_t>(p.reason.value_or(RerouteReason::OffRoute)), out);
      break;
    case RoutePurpose::TrafficCheck:
      failure_rule(kRetryTrafficCheck, out);
      break;
    case RoutePurpose::Match:
      failure_rule(kRetryMatch, out);
      break;
  }
}

void Controller::failure_rule(std::uint8_t kind, Events& out) {
  std::uint64_t failures = (online || retry.state == RetryState::None)
                               ? 0
                               : std::min<std::uint64_t>(retry.failures, 1000) + 1;
  if (online) {
    online = false;
    out.push_back(ev::Connection{false});
  }
  if (now) {
    retry.state = RetryState::Timed;
    retry.at_ms = sat_add(*now, backoff_ms(failures));
  } else {
    retry.state = RetryState::Untimed;  // the next fix or tick times it
  }
  retry.failures = failures;
  retry.fired = false;
  retry.kind = kind;
}

void Controller::adopt_route(Route r, Events& out) {
  PendingRequest p = *pending;
  pending.reset();
  retry.state = RetryState::None;
  if (!online) {
    online = true;
    out.push_back(ev::Connection{true});
  }
  if (r.probes) probes_switch = *r.probes;
  if (r.progress && !*r.progress) reports_on = false;
  switch (p.purpose) {
    case RoutePurpose::Start: {
      reports_on = r.stops_without_session ? r.progress.value_or(true) : false;
      std::vector<Route> alternatives = std::move(r.alternatives);
      r.alternatives.clear();
      install_route(std::move(r), 0, out);
      if (alternatives_wanted != 0) offer_alternatives(std::move(alternatives), out);
      traffic_timer_ms.reset();
      announce_leg_start(out);
      set_mode(Mode::Guiding, out);
      break;
    }
    case RoutePurpose::Reroute:
      r.alternatives.clear();
      install_route(std::move(r), p.leg_payload, out);
      out.push_back(ev::Reroute{p.reason.value_or(RerouteReason::OffRoute)});
      if (mode == Mode::Rerouting) set_mode(Mode::Guiding, out);
      break;
    case RoutePurpose::TrafficCheck:
      // A check asked before a stop was passed compares a route to a stop
      // already served: it no longer applies.
      if (p.leg_payload != leg_index) break;
      r.alternatives.clear();
      faster_route_rule(std::move(r), p.run_left_payload, out);
      break;
    case RoutePurpose::Match:
      break;
  }
}

void Controller::install_route(Route r, std::uint64_t from, Events& out) {
  std::size_t n = stops.size();
  if (n == 0 && r.stops.size() == r.legs.size()) {
    stops = r.stops;
  } else {
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(from, n));
    passed_stops.insert(passed_stops.end(), std::make_move_iterator(stops.begin()),
                        std::make_move_iterator(stops.begin() + static_cast<std::ptrdiff_t>(k)));
    stops.erase(stops.begin(), stops.begin() + static_cast<std::ptrdiff_t>(k));
    if (!stops.empty() && r.stops.size() == stops.size()) {
      // Per-stop data the host gave travels to the route's copy and back.
      for (std::size_t i = 0; i < stops.size(); ++i) {
        NavStop& mine = stops[i];
        NavStop& theirs = r.stops[i];
        if (!mine.approach && theirs.approach)
          mine.approach = theirs.approach;
        else if (!theirs.approach && mine.approach)
          theirs.approach = mine.approach;
        if (theirs.extra.empty() && !mine.extra.empty()) theirs.extra = mine.extra;
      }
    }
  }
  approached.clear();
  leg_index = 0;
  snap_window = r.legs.empty() ? std::nullopt : std::optional<SnapWindow>(SnapWindow{});
  spoken.clear();
  off_route_count = 0;
  off_route_since_ms.reset();
  slow_since_ms.reset();
  offered_faster.reset();
  lost.reset();
  return_hint_sent = false;
  ++route_generation;
  report_due = true;
  route = std::make_shared<const Route>(std::move(r));
  out.push_back(ev::RouteEv{route});
  if (alternatives_offer) {
    alternatives_offer.reset();
    out.push_back(ev::Alternatives{});
  }
}

void Controller::announce_leg_start(Events& out) {
  if (!route || leg_index >= route->legs.size()) return;
  const Leg& leg = route->legs[leg_index];
  if (!leg.maneuvers.empty() && leg.maneuvers[0].verbal_pre)
    out.push_back(ev::AnnouncementEv{
        Announcement{*leg.maneuvers[0].verbal_pre, leg_index, 0, AnnouncementKind::Pre}});
}

void Controller::set_avoid(const std::vector<std::string>& words, Events& out) {
  journal_call("set_avoid", false, [&] { return json::Object{{"avoid", strings_value(words)}}; });
  std::vector<std::string> reduced = canonical_avoid(words);
  if (reduced != avoid) {
    avoid = std::move(reduced);
    if (last && (mode == Mode::Guiding || mode == Mode::Rerouting) && route) {
      last_reroute = kLongAgoMs;
      request_reroute(*last, RerouteReason::OptionsChanged, true, out);
    }
  }
  report_step(out);
}

}  // namespace kelo
