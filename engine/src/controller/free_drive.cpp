// Free drive: following the road without a route, learned from map matching
// of the recent fixes.
#include <algorithm>

#include "controller/controller.h"
#include "core/time_math.h"
#include "json/reader.h"
#include "route/road_ahead.h"
#include "wire/match_body.h"

namespace kelo {

namespace {

// Fixes enter the trace at most once a second and stay for 30 seconds: enough
// for the matching service to recognise the road, small enough to send often.
constexpr std::int64_t kTraceSpacingMs = 1000;
constexpr std::int64_t kTraceWindowMs = 30000;
// How often the road is asked for again while driving on it.
constexpr std::int64_t kMatchEveryMs = 5000;
// The window starts this far before where the vehicle was when the fixes were sent.
constexpr double kRoadWindowBackM = 100.0;

}  // namespace

void Controller::apply(const cmd::StartFreeDrive& c, Events& out) {
  begin_run(out);
  itinerary = Itinerary{};
  trip.costing = c.params.costing;
  trip.language = c.params.language;
  trip.units = c.params.units;
  run.free_drive = FreeDriveState{MatchState::Waiting, 0, c.params, {}, false};
  set_mode(Mode::FreeDrive, out);
}

void Controller::free_drive_update(const Fix& fix, bool good, Events& out) {
  if (!run.free_drive) return;
  FreeDriveState& fd = *run.free_drive;
  const std::shared_ptr<const Route>& route = run.route;
  std::optional<SnapWindow>& snap_window = run.following.snap_window;
  if (good && (fd.trace.empty() || sat_sub(fix.time, fd.trace.back().time) >= kTraceSpacingMs))
    fd.trace.push_back(fix);
  while (!fd.trace.empty() && sat_sub(fix.time, fd.trace.front().time) > kTraceWindowMs)
    fd.trace.pop_front();

  bool road = route && snap_window && !route->legs.empty();
  bool on_road = false;
  if (road) {
    const Leg& leg = route->legs.front();
    std::optional<Snap> snap = snap_to_leg(*snap_window, leg, fix, options.off_route_m);
    if (snap && snap->off_m <= options.off_route_m) {
      on_road = true;
      Progress& p = progress_slot();
      progress_on_road(leg, *snap, p);
      out.push_back(ev::ProgressEv{&p});
      if (good) {
        speeding_rule(fix, p.speed_limit_kph, out);
        if (sharing())
          probe_sample(run.probes, fix.time, fix.accuracy, fix.speed,
                       fix.course.value_or(snap->bearing), snap->point);
      }
    }
  }
  if (!on_road && run.speeding.on) {
    run.speeding = SpeedingWatch{};
    out.push_back(ev::SpeedingEnded{});
  }

  if (!run.connection.update_may_send(ticking)) return;
  bool off_installed_road = road && !on_road;
  if (fd.match == MatchState::Waiting) {
    if (off_installed_road && !fd.off_road_asked) fd.off_road_asked = true;
    ask_match(fix.time, out);
    return;
  }
  bool waited = at_least(fix.time, fd.last_ask_ms, kMatchEveryMs);
  if (!off_installed_road) {
    if (waited) ask_match(fix.time, out);
  } else if (!fd.off_road_asked) {
    // Just left the road: ask at once where the vehicle is now.
    fd.off_road_asked = true;
    ask_match(fix.time, out);
  } else if (waited) {
    ask_match(fix.time, out);
  }
}

bool Controller::ask_match(std::int64_t t, Events& out) {
  std::optional<FreeDriveState>& free_drive = run.free_drive;
  if (!free_drive || free_drive->trace.size() < 2) return false;
  json::Value body = build_match_body(free_drive->trace, free_drive->params, run.session);
  const std::uint64_t id = next_id;
  out.push_back(ev::NeedMatch{id, std::move(body)});
  next_id = id + 1;
  run.connection.send(PendingRequest{RoutePurpose::Match, std::nullopt, 0, 0.0, id});
  free_drive->match = MatchState::Asked;
  free_drive->last_ask_ms = t;
  return true;
}

void Controller::apply(const cmd::MatchAnswer& c, Events& out) {
  match_answer_parsed(c.id, c.root(), out);
}

void Controller::match_answer_parsed(std::uint64_t id, json::Node answer, Events& out) {
  Connection& conn = run.connection;
  const std::optional<PendingRequest>& pending = conn.pending();
  if (!pending || pending->purpose != RoutePurpose::Match || pending->id != id) return;
  std::optional<RoadAhead> road;
  if (answer) {
    Result<RoadAhead> r = read_match_answer(answer);
    if (r) road = std::move(*r);
  }
  if (!road) {
    match_failure(id, out);
    return;
  }
  conn.close(id);
  if (std::optional<std::string_view> s = answer.find("session").string(); s && !s->empty())
    run.session = std::string(*s);
  if (std::optional<bool> p = answer.find("probes").boolean()) run.probes_switch = *p;
  conn.answered(out);
  if (mode != Mode::FreeDrive) return;  // a late answer: nothing to follow
  Route r;
  r.legs.push_back(std::move(road->leg));
  r.length_m = r.legs.front().shape_length();
  r.language = trip.language;
  double along = road->matched_end_m - kRoadWindowBackM;
  run.following.snap_window = window_at(r.legs.front(), along > 0.0 ? along : 0.0);
  run.route = std::make_shared<const Route>(std::move(r));
  itinerary.leg_index = 0;
  run.following.lost.reset();
  ++route_generation;
  if (run.free_drive) run.free_drive->off_road_asked = false;
}

void Controller::apply(const cmd::MatchFailed& c, Events& out) {
  match_failure(c.id, out);
}

void Controller::match_failure(std::uint64_t id, Events& out) {
  const std::optional<PendingRequest>& pending = run.connection.pending();
  if (!pending || pending->purpose != RoutePurpose::Match || pending->id != id) return;
  run.connection.close(id);
  failure_rule(RetryKind::Match, out);
}

}  // namespace kelo
