// The state behind one handle and the operations of every host command.
//
// Each command runs the same cycle: its journal line first (when the journal
// is on), then the operation, which appends events in the order it decides
// them, then the report step (except for motion samples and reports off).
// Fields are grouped by the concern that maintains them; tests and the replay
// tool read and set them directly.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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

// Far enough in the past that the first reroute is never held back by the gap.
inline constexpr std::int64_t kLongAgoMs = -1099511627776;

struct PendingRequest {
  RoutePurpose purpose = RoutePurpose::Start;
  std::optional<RerouteReason> reason;  // for reroutes
  std::uint64_t leg_payload = 0;        // reroutes and traffic checks: the leg index when asked
  double run_left_payload = 0.0;        // traffic check: run_left_s of the checked route
  std::uint64_t id = 0;
};

enum class RetryState : std::uint8_t { None, Untimed, Timed };

// Kinds 0 to 4 are reroutes with that reason; then traffic checks and matches.
inline constexpr std::uint8_t kRetryTrafficCheck = 5;
inline constexpr std::uint8_t kRetryMatch = 6;

struct Retry {
  RetryState state = RetryState::None;
  std::int64_t at_ms = 0;
  std::uint64_t failures = 0;
  bool fired = false;
  std::uint8_t kind = 0;
};

// Dead reckoning while fixes are lost.
struct LostEstimate {
  std::uint64_t leg = 0;
  std::uint64_t generation = 0;
  double along_m = 0.0;
  double start_along_m = 0.0;      // the last matched position
  std::int64_t at_ms = 0;          // advanced up to this time
  std::int64_t decay_from_ms = 0;  // the speed decays from here
  double speed = 0.0;              // m/s
  double travelled_used = 0.0;     // motion distance already applied
};

struct FasterOffer {
  Route route;
  double saves_s = 0.0;
};

struct AlternativesOffer {
  std::optional<std::int64_t> offered_at_ms;
  std::vector<Leg> legs;
};

enum class MatchState : std::uint8_t { Waiting, Asked };

struct FreeDriveState {
  MatchState match = MatchState::Waiting;
  std::int64_t last_ask_ms = 0;
  FreeDriveParams params;
  std::deque<Fix> trace;  // recent good fixes, oldest first
  bool off_road_asked = false;
};

struct LastProgress {
  Progress progress;
  std::uint64_t generation = 0;
};

class Controller {
 public:
  explicit Controller(NavOptions options);

  // ---- commands; each appends its events to `out` ----
  void start(const StartParams& params, Events& out);
  void start_free_drive(const FreeDriveParams& params, Events& out);
  void stop(Events& out);
  void update(const Fix& fix, Events& out);
  void tick(std::int64_t t, Events& out);
  void motion_sample(std::int64_t t, double yaw_rate, double acc_x, double acc_y);
  void route_answer(std::uint64_t id, std::string_view text, Events& out);
  void route_failed(std::uint64_t id, Events& out);
  void match_answer(std::uint64_t id, std::string_view text, Events& out);
  void match_failed(std::uint64_t id, Events& out);
  void set_stops(const std::vector<NavStop>& stops, Events& out);
  void set_avoid(const std::vector<std::string>& words, Events& out);
  void skip_stop(std::string_view id, Events& out);
  void complete_stop(std::string_view id, Events& out);
  void complete_stops(const std::vector<std::string>& ids, Events& out);
  void reopen_stop(std::string_view id, Events& out);
  void accept_faster(Events& out);
  void choose_alternative(std::uint32_t index, Events& out);
  void reports_off(Events& out);

  // ---- journal ----
  void journal(bool on);
  std::string journal_take();

  // ---- queries (no events, no journal) ----
  void write_stop_states(std::string& out) const;
  void write_stops_left(std::string& out) const;

  StopState stop_state_of(std::string_view id) const { return state_of(stop_states, id); }

  // ---- configuration and session ----
  NavOptions options;
  std::string costing = "auto";
  std::string language = "en-US";
  std::string units = "kilometers";
  json::Object extra;
  std::vector<std::string> avoid;
  std::uint8_t alternatives_wanted = 0;
  std::optional<std::string> session;
  bool journal_on = false;
  std::vector<std::string> journal_lines;

  // ---- mode, clock and connection ----
  Mode mode = Mode::Idle;
  std::optional<std::int64_t> now;
  bool ticking = false;
  bool online = true;
  std::uint64_t next_id = 1;
  std::optional<PendingRequest> pending;
  Retry retry;
  std::int64_t last_reroute = kLongAgoMs;

  // ---- route and position along it ----
  std::shared_ptr<const Route> route;
  std::uint64_t route_generation = 0;
  std::optional<SnapWindow> snap_window;
  std::optional<LastProgress> last_progress;
  std::vector<NavStop> stops;
  std::uint64_t leg_index = 0;
  std::vector<NavStop> passed_stops;
  StopStates stop_states;
  std::unordered_set<std::string, StringHash, std::equal_to<>> approached;
  SpokenMemory spoken;

  // ---- fixes, timers and flags of the position pipeline ----
  std::optional<Fix> last;
  std::optional<Fix> last_good_fix;
  std::uint32_t off_route_count = 0;
  std::optional<std::int64_t> off_route_since_ms;
  bool return_hint_sent = false;
  std::optional<std::int64_t> slow_since_ms;
  std::optional<std::int64_t> traffic_timer_ms;
  std::optional<std::int64_t> speeding_since_ms;
  bool speeding = false;
  std::optional<std::int64_t> calm_since_ms;
  bool calm = false;
  std::optional<LostEstimate> lost;
  MotionState motion;
  ProbeTrack probes;
  std::optional<bool> probes_switch;

  // ---- offers and reports ----
  std::optional<FasterOffer> offered_faster;
  std::optional<AlternativesOffer> alternatives_offer;
  bool reports_on = false;
  bool report_due = false;
  std::optional<std::int64_t> last_report_ms;
  std::optional<FreeDriveState> free_drive;

 private:
  // ---- command cycle (cycle.cpp) ----
  void report_step(Events& out);
  void reset_guidance();
  void flush_probes(Events& out);
  bool sharing() const { return probes_switch ? *probes_switch : options.share_speeds; }
  void advance_clock(std::int64_t t);
  void time_untimed_retry();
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
  void failure_rule(std::uint8_t kind, Events& out);
  void adopt_route(Route route, Events& out);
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
  void replace_remaining_stops(const std::vector<NavStop>& next, Events& out);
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
  // Appends the command's line when the journal is on; `input` builds the
  // command's input keys only then.
  template <class F>
  void journal_call(std::string_view call, bool own_time, F&& input) {
    if (journal_on) write_journal_line(call, own_time, input());
  }
  void write_journal_line(std::string_view call, bool own_time, json::Object input);
};

}  // namespace kelo
