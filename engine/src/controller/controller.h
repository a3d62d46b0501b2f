// The state behind one handle and the operations of every host command.
//
// Each command (controller/commands.h) runs the same cycle: its journal line
// first (when the journal is on), then the operation, which appends events in
// the order it decides them, then the report step (except for motion samples
// and reports off). The state is grouped into the records of
// controller/state.h by the concern that maintains them; tests and the replay
// read and set them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/commands.h"
#include "controller/state.h"
#include "json/buffer.h"
#include "json/document.h"
#include "json/value.h"
#include "model/inputs.h"
#include "model/options.h"
#include "model/stop_state.h"
#include "route/route.h"
#include "tracking/motion.h"
#include "tracking/probes.h"
#include "tracking/progress.h"
#include "tracking/snap.h"
#include "tracking/voice.h"
#include "wire/events.h"
#include "wire/inputs.h"
#include "wire/journal.h"
#include "wire/route_bodies.h"

namespace kelo {

class Controller {
 public:
  explicit Controller(NavOptions options);

  // Runs one host command: its journal line first (when the journal is on),
  // then its operation, which appends events in the order it decides them,
  // then the report step for the commands that have one. `out` may begin
  // with events of earlier commands not yet handed over; they stay. An
  // operation cut short for want of memory leaves no change half made, and
  // its own events are taken back before the failure goes on; when the report
  // step fails, the operation's events stand and the report comes later.
  template <class C>
  void execute(const C& command, Events& out) {
    if (journal_on) write_journal_line(command);
    const std::size_t before = out.size();
    try {
      apply(command, out);
    } catch (...) {
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
      throw;
    }
    if constexpr (C::kReport) report_step(out);
  }

  // ---- journal ----
  void journal(bool on);
  // All lines so far, each ended by a line feed, as a NUL-terminated block of
  // the C heap for the host to free; the controller starts an empty journal.
  // NULL when the block cannot be finished (the lines are kept then).
  char* journal_take();

  // ---- queries (no events, no journal) ----
  void write_stop_states(json::Buffer& out) const;
  void write_stops_left(json::Buffer& out) const;

  StopState stop_state_of(std::string_view id) const { return state_of(itinerary.states, id); }

  const NavOptions options;  // never changed after construction
  Trip trip;
  Itinerary itinerary;
  Run run;

  // ---- kept from run to run
  Mode mode = Mode::Idle;
  std::optional<std::int64_t> now;  // the greatest fix or tick time seen; never moves back
  bool ticking = false;             // the host calls kelo_tick
  std::uint64_t next_id = 1;        // of the next request; ids are never reused
  // Time of the fix that asked the last reroute; none before the first one, and
  // after a change that must not be held back by the gap between reroutes.
  std::optional<std::int64_t> last_reroute;
  std::uint64_t route_generation = 0;  // raised by every route or road installed
  std::optional<Fix> last;             // the last fix, whatever its accuracy
  MotionState motion;
  bool journal_on = false;
  json::Buffer journal_text;     // the lines not taken yet, each ended by a line feed
  json::Buffer journal_scratch;  // where the next line is written, kept for its capacity

 private:
  // ---- the operations of the commands
  void apply(const cmd::Start& c, Events& out);
  void apply(const cmd::StartFreeDrive& c, Events& out);
  void apply(const cmd::Stop& c, Events& out);
  void apply(const cmd::Update& c, Events& out);
  void apply(const cmd::Tick& c, Events& out);
  void apply(const cmd::Motion& c, Events& out);
  void apply(const cmd::RouteAnswer& c, Events& out);
  void apply(const cmd::RouteFailed& c, Events& out);
  void apply(const cmd::MatchAnswer& c, Events& out);
  void apply(const cmd::MatchFailed& c, Events& out);
  void apply(const cmd::SetStops& c, Events& out);
  void apply(const cmd::SetAvoid& c, Events& out);
  void apply(const cmd::SkipStop& c, Events& out);
  void apply(const cmd::CompleteStop& c, Events& out);
  void apply(const cmd::CompleteStops& c, Events& out);
  void apply(const cmd::ReopenStop& c, Events& out);
  void apply(const cmd::AcceptFaster& c, Events& out);
  void apply(const cmd::ChooseAlternative& c, Events& out);
  void apply(const cmd::ReportsOff& c, Events& out);

  // ---- command cycle (cycle.cpp) ----
  void report_step(Events& out);
  // The start of a run (guidance, free drive) and the host's stop: hands over
  // the probes and begins the run's state afresh.
  void begin_run(Events& out);
  void flush_probes(Events& out);
  bool sharing() const { return run.probes_switch ? *run.probes_switch : options.share_speeds; }
  void advance_clock(std::int64_t t);
  void stamp_alternatives_offer();
  void set_mode(Mode m, Events& out);

  // ---- routing (routing.cpp) ----
  void ask_route(RoutePurpose purpose, std::optional<RerouteReason> reason,
                 std::uint64_t leg_payload, double run_left_payload, RouteRequest request,
                 Events& out);
  RouteRequest build_request(const Fix& fix) const;
  void request_reroute(const Fix& fix, RerouteReason reason, bool forced, Events& out);
  void request_traffic_check(const Fix& fix, Events& out);
  void route_answer_parsed(std::uint64_t id, json::Node answer, Events& out);
  void request_failed(std::uint64_t id, Events& out);
  void failure_rule(RetryKind kind, Events& out);
  void adopt_route(Route route, Events& out);
  void adopt_answer(Route route, const PendingRequest& p, Events& out);
  void install_route(Route route, std::uint64_t from, Events& out);
  void announce_leg_start(Events& out);

  // ---- position pipeline (position.cpp) ----
  void run_update(const Fix& fix, Events& out);
  bool held() const;
  void off_route_count_step(const Fix& fix, bool turned, const std::optional<Fix>& previous,
                            Events& out);
  void speeding_rule(const Fix& fix, std::optional<double> limit_kph, Events& out);
  void calm_rule(const Fix& fix, bool good, Progress& progress);
  void arrival_rule(const Fix& fix, const Progress& progress, Events& out);
  void traffic_timer(const Fix& fix, Events& out);
  void fill_stop_states(Progress& p) const;
  std::optional<double> motion_heading(std::int64_t t, bool good) const;
  // Snapping to the current leg, a leg without a line of its own included.
  std::optional<Snap> snap_on_leg(const Leg& leg, const Fix& fix);
  // The kept progress record, marked for the current route, to compute into.
  Progress& progress_slot();
  // Progress on the current leg of the route, computed into the kept record
  // with its stop states filled.
  Progress& route_progress(const Snap& snap);

  // ---- stops (stops.cpp) ----
  void set_stop_state(std::string_view id, StopState s);
  void approach_rule(double leg_left_m, Events& out);
  void leaving_check(LngLat p, Events& out);
  void continuous_arrival(Events& out);
  void arrival(Events& out);
  void finish_stops(const std::vector<std::string>& ids, StopState target, Events& out);
  void stops_reroute(Events& out);
  void replace_remaining_stops(std::vector<NavStop> next, Events& out);
  // `first`: where the first stop with the id is among the stops left.
  void skip_remaining(const std::string& id, std::size_t first, Events& out);
  // The end of replacing the stops left, which already follow the served
  // stops in the list: the served ones marked in `drop` leave it.
  // `look_up`: whether the stops left may hold ids already finished, which are
  // to be served once more (false only when the stops are distinct).
  void settle_remaining(const std::vector<bool>& drop, bool look_up, Events& out);
  // Whether the stops are distinct (see Itinerary::distinct), found by
  // looking at every one; not known when there is no memory to look (then
  // the commands look up every stop, as for stops that are not distinct).
  std::optional<bool> stops_distinct() const noexcept;
  void reopen(std::string_view id, Events& out);
  void end_run(Events& out);
  SnapWindow window_near_leg_end() const;

  // ---- tick and housekeeping (tick.cpp) ----
  void estimate_lost(std::int64_t t, Events& out);
  void housekeeping(Events& out);

  // ---- offers (offers.cpp) ----
  void faster_route_rule(Route r, double checked_s, Events& out);
  void offer_alternatives(std::vector<Route> alternatives, Events& out);
  ev::Alternatives alternatives_event() const;
  void alternatives_expiry(Events& out);
  void choose(std::uint32_t index, Events& out);

  // ---- free drive (free_drive.cpp) ----
  void free_drive_update(const Fix& fix, bool good, Events& out);
  bool ask_match(std::int64_t t, Events& out);
  void match_answer_parsed(std::uint64_t id, json::Node answer, Events& out);
  void match_failure(std::uint64_t id, Events& out);

  // ---- journal (journal.cpp) ----
  template <class C>
  void write_journal_line(const C& command) {
    journal_scratch.clear();
    JournalLine line(journal_scratch, C::kName, C::kOwnTime, now);
    command.write(line);
    line.finish();
    journal_scratch.push_back('\n');
    journal_text.append(journal_scratch.view());
  }
};

}  // namespace kelo
