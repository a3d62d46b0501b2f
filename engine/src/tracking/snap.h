// Matching a fix to one segment of the current leg. The search only looks at
// a window around the last known progress, so a route that passes the same
// place twice is matched to the right passage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "model/inputs.h"
#include "route/route.h"

namespace kelo {

// The bearings of the segments matched lately. From one fix to the next the
// vehicle is usually on the same few segments, and a bearing costs a dozen
// trigonometric evaluations. Remembering is not part of a window's value: two
// windows that differ only in what they remember compare equal.
class BearingMemo {
 public:
  // initial_bearing_deg(a, b), of segment j of the leg.
  double of(LngLat a, LngLat b, std::size_t j);
  friend bool operator==(const BearingMemo&, const BearingMemo&) { return true; }

 private:
  struct Entry {
    std::uint64_t bits[4] = {};  // a.lng, a.lat, b.lng, b.lat, bit for bit
    double bearing = 0.0;
    bool used = false;
  };
  std::array<Entry, 4> entries_;
};

struct SnapWindow {
  double ahead_m = 500.0;         // how far beyond along_m a segment may start
  double back_m = 30.0;           // how far behind along_m a match may lie
  double course_min_speed = 2.0;  // m/s from which the fix course takes part
  // Progress along the leg: the largest along distance of a match that lay
  // near its fix (within the confirming distance snap_to_leg is given). A
  // match farther from its fix than a vehicle on the road can be is no proof
  // of progress: a noisy fix, a course turned away at a stop, or a corner
  // cut by the error would otherwise carry the window ahead of the vehicle,
  // which then never matches behind it again.
  double along_m = 0.0;
  // The largest along distance of any match, near or far. The look-ahead is
  // measured from here, so that a vehicle that leaves the road and comes
  // back to it far ahead is still found where it rejoins.
  double reach_m = 0.0;
  // The time of the fix that last confirmed progress. A match confirms
  // progress only as far ahead as the vehicle can have come since then: a
  // fix thrown onto a later part of a winding route (a street behind the
  // corner, the way back of a loop) is not where the vehicle is.
  std::optional<std::int64_t> confirmed_ms;
  // The highest fix speed (m/s) since then, that fix's own included. A fix
  // speed tells the speed at that moment: a vehicle that brakes to a halt
  // at a stop gives 0 m/s for a second in which it still came some metres.
  double top_speed = 0.0;
  std::uint64_t seg = 0;  // segment of the last match; the search starts there
  double slack_m = 0.0;   // extra look-ahead after an estimated stretch
  BearingMemo bearings;
  // The farthest along distance matched, near or far.
  double farthest_m() const { return reach_m > along_m ? reach_m : along_m; }
  friend bool operator==(const SnapWindow&, const SnapWindow&) = default;
};

struct Snap {
  std::uint64_t seg = 0;  // matched segment (index of its start point)
  double along_m = 0.0;   // distance along the leg of the snapped point
  LngLat point;           // the snapped point
  double bearing = 0.0;   // direction of the segment, [0, 360)
  double off_m = 0.0;     // distance from the fix to the snapped point
  bool against = false;   // the fix course points more than 120 degrees away
  friend bool operator==(const Snap&, const Snap&) = default;
};

// Matches the fix inside the window; on a match the window moves forward:
// its look-ahead always, its progress only when the match lies within
// confirm_m of the fix (the distance within which a vehicle counts as on the
// road; without one every match confirms). With look_behind, a fix whose
// best match is farther than confirm_m is matched on the road just behind
// the window when that lies within confirm_m (see snap.cpp).
std::optional<Snap> snap_to_leg(SnapWindow& window, const Leg& leg, const Fix& fix,
                                double confirm_m = std::numeric_limits<double>::infinity(),
                                bool look_behind = false);

// A window that starts in the middle of a leg: the start values with along_m
// and the segment holding it.
SnapWindow window_at(const Leg& leg, double along_m);

// Before the first real fix after an estimated stretch: widen the window so it
// covers both the last matched and the estimated position.
void adjust_window_after_estimate(SnapWindow& window, const Leg& leg, double estimated_along_m);

}  // namespace kelo
