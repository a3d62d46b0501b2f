// The records the controller's state is made of. Each groups the fields one
// concern maintains, with their initial values where they are declared, so
// that starting a concern afresh is one assignment of a fresh record and a new
// field needs one edit: its declaration.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "controller/connection.h"
#include "json/value.h"
#include "model/inputs.h"
#include "model/stop_state.h"
#include "route/route.h"
#include "tracking/probes.h"
#include "tracking/progress.h"
#include "tracking/reckoning.h"
#include "tracking/snap.h"
#include "tracking/voice.h"
#include "wire/events.h"

namespace kelo {

// ---- watching the fixes

// A run of consecutive fixes off the route.
struct OffRouteRun {
  std::uint32_t fixes = 0;
  std::optional<std::int64_t> since_ms;  // the run's first fix
  bool hint_sent = false;                // "return_to_route" was emitted in this run
};

// Speeding: above the limit plus margin for long enough.
struct SpeedingWatch {
  std::optional<std::int64_t> since_ms;
  bool on = false;  // a "speeding" event is in force
};

// Calm driving (power saving): fast, far from maneuvers and stops, for long enough.
struct CalmWatch {
  std::optional<std::int64_t> since_ms;
  bool on = false;
};

// Reports of the remaining drive times.
struct ReportSchedule {
  bool on = false;
  bool due = false;  // the next report comes regardless of the interval
  std::optional<std::int64_t> last_ms;
};

struct LastProgress {
  Progress progress;
  std::uint64_t generation = 0;
};

// ---- offers

struct FasterOffer {
  Route route;
  double saves_s = 0.0;
};

struct AlternativesOffer {
  std::optional<std::int64_t> offered_at_ms;
  std::vector<Leg> legs;
};

// ---- free drive

enum class MatchState : std::uint8_t { Waiting, Asked };

struct FreeDriveState {
  MatchState match = MatchState::Waiting;
  std::int64_t last_ask_ms = 0;
  FreeDriveParams params;
  std::deque<Fix> trace;  // recent good fixes, oldest first
  bool off_road_asked = false;
};

// ---- the run

// What the host asked the run with; every route request repeats it.
struct Trip {
  std::string costing = kDefaultCosting;
  std::string language = kDefaultLanguage;
  std::string units = kDefaultUnits;
  json::Object extra;
  std::vector<std::string> avoid;  // reduced to the known words
  std::uint8_t alternatives_wanted = 0;
};

using StopIdSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

// Room for `more` further stops, and half as many again, so that
// stops passed a few at a time over a long run do not move the whole list
// each time.
inline void reserve_more(std::vector<NavStop>& v, std::size_t more) {
  const std::size_t needed = v.size() + more;
  if (needed > v.capacity()) v.reserve(needed + needed / 2);
}

// The stops of a run and how far it got. They outlive the run's end: the stop
// queries still list them after a stop command.
struct Itinerary {
  std::vector<NavStop> stops;  // still to serve, in order; stops[leg_index] ends the current leg
  std::uint64_t leg_index = 0;
  std::vector<NavStop> passed;  // taken off the front when a route begins at a later stop
  StopStates states;
  StopIdSet approached;  // "approach" was emitted on the current route
  // No id is given to two stops (served, still to serve or passed) and no
  // stop still to serve is done or skipped. Then finishing a stop changes the
  // state of that stop alone, so skipping one need not look up the state of
  // every other stop left (a delivery run may hold 100,000). False when not
  // known; found again whenever stops come from outside.
  bool distinct = false;
};

// How the leg being followed can be searched (found once, not on every fix),
// for the route generation and leg it was found for.
struct FollowedLegOrder {
  std::uint64_t generation = 0;
  std::uint64_t leg = 0;
  LegOrder order;
  // For each maneuver, the time of those after it (times_after): every fix
  // needs the time of those still ahead, and a long leg has thousands.
  std::vector<double> times_after;
};

// Following the current route (or the free-drive road): begins afresh with
// every route installed.
struct Following {
  std::optional<SnapWindow> snap_window;
  SpokenMemory spoken;
  OffRouteRun off_route;
  std::optional<std::int64_t> slow_since_ms;  // slow inside the arrival radius since
  std::optional<LostEstimate> lost;
  std::optional<FollowedLegOrder> leg_order;  // of the leg being followed
};

// Everything one guided run or free drive builds up: begins afresh when
// guidance or free drive starts, and when the host stops.
struct Run {
  std::shared_ptr<const Route> route;  // the followed route, shared with "route" events
  Following following;
  std::optional<LastProgress> last_progress;
  Connection connection;
  std::optional<std::string> session;  // the services' session, sent back with every request
  std::optional<Fix> last_good_fix;
  SpeedingWatch speeding;
  CalmWatch calm;
  std::optional<std::int64_t> traffic_timer_ms;  // start of the traffic-check interval
  ProbeTrack probes;
  std::optional<bool> probes_switch;  // the answer's say; the option decides without it
  ReportSchedule reports;
  std::optional<FasterOffer> offered_faster;
  std::optional<AlternativesOffer> alternatives_offer;
  std::optional<FreeDriveState> free_drive;
};

}  // namespace kelo
