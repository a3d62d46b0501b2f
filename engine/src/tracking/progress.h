// Turning a position on the current leg into the figures the driver sees, and
// the JSON of the "progress" event and of the report body.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/value.h"
#include "model/inputs.h"
#include "model/stop_state.h"
#include "route/route.h"
#include "tracking/snap.h"

namespace kelo {

struct ReturnHint {
  double bearing_deg = 0.0;
  double distance_m = 0.0;
  friend bool operator==(const ReturnHint&, const ReturnHint&) = default;
};

struct StopStateEntry {
  std::string id;
  StopState state = StopState::Pending;
  // The id quoted, as its JSON string reads when it needs no escape, made
  // with the id by whoever fills the entry when it fits here: writing the
  // entry on every fix then copies one block of fixed size instead of looking
  // through the id. 0 when not made (the id is then written as any string).
  static constexpr std::size_t kQuotedIdBytes = 40;
  std::uint8_t quoted_id_size = 0;
  char quoted_id[kQuotedIdBytes] = {};
  // The quoted id is the id's own text again: entries are equal by id and
  // state.
  friend bool operator==(const StopStateEntry& a, const StopStateEntry& b) {
    return a.id == b.id && a.state == b.state;
  }
};

struct Progress {
  std::uint64_t leg = 0;
  std::uint64_t maneuver = 0;  // maneuver being driven
  double along_leg_m = 0.0;
  double to_next_maneuver_m = 0.0;  // never negative
  double leg_left_m = 0.0;          // never negative
  double leg_left_s = 0.0;
  double run_left_m = 0.0;
  double run_left_s = 0.0;
  std::vector<double> stop_etas_s;  // to the end of this and every later leg
  Snap snapped;
  std::vector<StopStateEntry> stop_states;  // filled by the controller
  std::optional<json::Value> lanes;         // of the next maneuver
  std::optional<json::Value> sign;          // of the next maneuver
  std::optional<double> speed_limit_kph;
  bool estimated = false;                     // set by the controller
  std::optional<ReturnHint> return_to_route;  // set by the controller
  std::optional<std::string> road_name;       // free-drive road only
  bool calm = false;                          // set by the controller
  friend bool operator==(const Progress&, const Progress&) = default;
};

// What a leg allows to be found by bisection rather than by a scan of the
// whole leg on every fix: maneuvers whose begin indices never decrease, and
// speed-limit spans that follow each other without overlapping. Found once
// for a leg that is followed (leg_order); the default scans.
struct LegOrder {
  bool maneuvers = false;
  bool speed_limits = false;
  friend bool operator==(const LegOrder&, const LegOrder&) = default;
};
LegOrder leg_order(const Leg& leg);

// For each maneuver of the leg, the time of all the maneuvers after it: found
// once for a leg that is followed, so that a fix on a leg of thousands of
// maneuvers does not add them up again.
void times_after(const Leg& leg, std::vector<double>& out);

// Progress on leg `leg` (below the number of legs) of a guided route, written
// into `out` reusing its storage, so that a progress record kept from fix to
// fix costs no allocation. `order` must be leg_order of that leg, or the
// default; `after` times_after of that leg, or empty (the same sums, added
// from the maneuvers themselves).
void progress_on_route(const Route& route, std::uint64_t leg, const Snap& snap, Progress& out,
                       LegOrder order = {}, std::span<const double> after = {});

// Progress on a single leg without maneuvers or times (the free-drive road),
// written into `out` the same way.
void progress_on_road(const Leg& leg, const Snap& snap, Progress& out);

// The progress object (without the event wrapper).
}  // namespace kelo
