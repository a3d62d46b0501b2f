#include "tracking/snap.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "core/dmath.h"
#include "core/time_math.h"
#include "geo/angles.h"
#include "geo/geodesy.h"

namespace kelo {

namespace {

// A course that differs from the road by more than this is not the road's
// direction at all: such a candidate gets a flat penalty that only a much
// nearer or much better aligned segment can outweigh.
constexpr double kTurnedAwayDeg = 100.0;
constexpr double kTurnedAwayPenaltyM = 1000.0;
// Below the flat penalty every degree of difference costs a quarter metre,
// so a well aligned segment a little farther away beats a crossing street.
constexpr double kPenaltyMPerDeg = 0.25;
// Beyond this the vehicle is moving the opposite way of the route.
constexpr double kAgainstDeg = 120.0;
// How fast progress may be confirmed to advance: twice the fix speed, and at
// least this (m/s), beyond the confirming distance itself. A fix speed is a
// good measure of the movement; twice it leaves room for a speed that lags.
constexpr double kLeastAdvanceMps = 2.0;

// Points of a leg that can be measured: a shape point needs its cumulative
// distance too. Both lists have the same length for every leg the reader
// builds.
std::size_t measured_points(const Leg& leg) {
  return leg.shape.size() < leg.cum.size() ? leg.shape.size() : leg.cum.size();
}

// The last index i < n with cum[i] <= x, 0 when there is none. cum is
// non-decreasing, so a bisection finds it; written by hand so that NaN values
// give a defined (if meaningless) answer.
std::size_t last_at_or_below(const std::vector<double>& cum, std::size_t n, double x) {
  std::size_t lo = 0;  // entries before lo are <= x
  std::size_t hi = n;  // entries from hi on are not
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (cum[mid] <= x)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo > 0 ? lo - 1 : 0;
}

// Whether a match at `along` lies no farther ahead of the confirmed progress
// than the vehicle can have come since it was confirmed (at the highest speed
// any fix gave since, this one's included).
bool can_advance(const SnapWindow& w, const Fix& fix, double along) {
  // Without a fix speed (or right after an estimated stretch) nothing says
  // how far the vehicle went.
  if (!w.confirmed_ms || w.slack_m > 0.0 || !fix.speed) return true;
  const std::int64_t gap_ms = sat_sub(fix.time, *w.confirmed_ms);
  const double gap_s = gap_ms > 0 ? static_cast<double>(gap_ms) / 1000.0 : 0.0;
  const double fix_speed = fix.speed_or_zero();
  const double v = 2.0 * (fix_speed > w.top_speed ? fix_speed : w.top_speed);
  const double speed = v > kLeastAdvanceMps ? v : kLeastAdvanceMps;
  return along - w.along_m <= 0.5 * w.back_m + gap_s * speed;
}

}  // namespace

double BearingMemo::of(LngLat a, LngLat b, std::size_t j) {
  // Compared bit for bit, so that a remembered bearing is exactly the one
  // computing it again would give (0.0 and -0.0 are different inputs).
  const std::uint64_t bits[4] = {
      std::bit_cast<std::uint64_t>(a.lng), std::bit_cast<std::uint64_t>(a.lat),
      std::bit_cast<std::uint64_t>(b.lng), std::bit_cast<std::uint64_t>(b.lat)};
  Entry& e = entries_[j % entries_.size()];
  if (!e.used || std::memcmp(e.bits, bits, sizeof bits) != 0) {
    std::memcpy(e.bits, bits, sizeof bits);
    e.bearing = initial_bearing_deg(a, b);
    e.used = true;
  }
  return e.bearing;
}

std::optional<Snap> snap_to_leg(SnapWindow& window, const Leg& leg, const Fix& fix,
                                double confirm_m, bool look_behind) {
  const std::size_t n = measured_points(leg);
  if (n < 2) return std::nullopt;

  // The course says something about the road only while the vehicle moves;
  // standing still, the phone's course is noise.
  const bool use_course =
      fix.course && std::isfinite(*fix.course) && fix.speed_or_zero() >= window.course_min_speed;

  const double back_limit = window.along_m - window.back_m;
  const double reach = window.farthest_m();
  const double ahead_limit = reach + window.ahead_m + window.slack_m;

  std::size_t first = window.seg < n - 1 ? static_cast<std::size_t>(window.seg) : n - 1;
  while (first > 0 && leg.cum[first] > back_limit) --first;
  if (first >= n - 1) return std::nullopt;

  const LngLat p = fix.position();
  const double cos_p = dmath::cos(p.lat * kDegToRad);
  double best_score = std::numeric_limits<double>::infinity();
  std::optional<Snap> best;
  // The best candidate among the segments from `from` that start no later
  // than ahead_limit (and, behind the window, before hi), whose along
  // distance lies in [lo, hi).
  auto scan = [&](std::size_t from, double lo, double hi, bool behind) {
    for (std::size_t j = from;
         j + 1 < n && leg.cum[j] <= ahead_limit && !(behind && leg.cum[j] >= hi); ++j) {
      const LngLat a = leg.shape[j];
      const LngLat b = leg.shape[j + 1];
      const Projection pr = project_on_segment(p, a, b, cos_p);
      const double along = leg.cum[j] + pr.t * (leg.cum[j + 1] - leg.cum[j]);
      if (along < lo || along >= hi) continue;
      // A candidate that cannot come nearer than the best score needs no
      // exact distance (the score is never below the distance).
      if (best && haversine_lower_bound_sq(p, pr.point, cos_p) >= best_score * best_score) continue;
      const double off = haversine_m(p, pr.point);
      // The course penalty is never negative: a candidate no nearer than the
      // best score so far cannot win, and its bearing need not be computed.
      if (!(off < best_score)) continue;
      const double bearing = window.bearings.of(a, b, j);
      double score = off;
      bool against = false;
      if (use_course) {
        const double d = angle_between(*fix.course, bearing);
        score += d > kTurnedAwayDeg ? kTurnedAwayPenaltyM : kPenaltyMPerDeg * d;
        against = d > kAgainstDeg;
      }
      // Strictly smaller only: of two equal candidates the earlier passage wins.
      if (score < best_score) {
        best_score = score;
        best = Snap{j, along, pr.point, bearing, off, against};
      }
    }
  };
  const double inf = std::numeric_limits<double>::infinity();
  scan(first, back_limit, inf, false);
  if (!best) return std::nullopt;
  // The window's progress leads the vehicle by the noise of the fixes that
  // confirmed it: standing at a stop, a position that wanders ratchets it
  // forward fix by fix. When the best match in the window is then farther
  // from the fix than a vehicle on the road can be, while the road just
  // behind the window (another look-back's length) lies within that
  // distance, the vehicle is there: it is matched there, as a look-back
  // match that moves nothing.
  if (look_behind && !(best->off_m <= confirm_m) && window.back_m > 0.0) {
    const std::optional<Snap> ahead = best;
    best.reset();
    best_score = inf;
    std::size_t from = first;
    const double lo = back_limit - window.back_m;
    while (from > 0 && leg.cum[from] > lo) --from;
    scan(from, lo, back_limit, true);
    if (!best || !(best->off_m <= confirm_m)) {
      best = ahead;
    } else {
      if (fix.speed_or_zero() > window.top_speed) window.top_speed = fix.speed_or_zero();
      window.seg = best->seg;
      window.slack_m = 0.0;
      return best;
    }
  }

  // Progress only moves forward through matches; a look-back match keeps the
  // farthest position reached. Only a match near its fix confirms progress
  // (a NaN distance confirms nothing); any match extends the look-ahead.
  const double speed = fix.speed_or_zero();
  if (best->off_m <= confirm_m && can_advance(window, fix, best->along_m)) {
    if (best->along_m > window.along_m) window.along_m = best->along_m;
    window.confirmed_ms = fix.time;
    window.top_speed = speed;
  } else if (speed > window.top_speed) {
    window.top_speed = speed;
  }
  if (best->along_m > reach) window.reach_m = best->along_m;
  window.seg = best->seg;
  window.slack_m = 0.0;
  return best;
}

SnapWindow window_at(const Leg& leg, double along_m) {
  SnapWindow w;
  // A position that is not a number cannot be searched from: start at the
  // beginning of the leg rather than with a window that never matches.
  w.along_m = std::isnan(along_m) ? 0.0 : along_m;
  w.reach_m = w.along_m;
  const std::size_t n = measured_points(leg);
  if (n >= 2) {
    std::size_t seg = last_at_or_below(leg.cum, n, w.along_m);
    w.seg = seg < n - 2 ? seg : n - 2;
  }
  return w;
}

void adjust_window_after_estimate(SnapWindow& window, const Leg& leg, double estimated_along_m) {
  const double a = window.along_m;
  const double e = std::isnan(estimated_along_m) ? a : estimated_along_m;
  const double lo = e < a ? e : a;
  const double hi = e < a ? a : e;
  // Search from the nearer of the two positions, never before the leg start.
  window.along_m = lo > 0.0 ? lo : 0.0;
  window.reach_m = window.along_m;
  const std::size_t n = measured_points(leg);
  std::size_t seg = n > 0 ? last_at_or_below(leg.cum, n, window.along_m) : 0;
  const std::size_t cap = n >= 2 ? n - 2 : 0;
  window.seg = seg < cap ? seg : cap;
  // Reach the farther one too: the estimate may have run ahead of the
  // vehicle or fallen behind it.
  const double gap = hi - lo;
  window.slack_m = gap > 0.0 ? gap : 0.0;
}

}  // namespace kelo
