#include "tracking/reckoning.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/time_math.h"
#include "geo/angles.h"

namespace kelo {

namespace {

// Work per tick is bounded however long the host waited: at most this many
// 100 ms time steps, or 5 m motion steps.
constexpr int kMaxTimeSteps = 3000;
constexpr int kMaxDistanceSteps = 10000;
constexpr std::int64_t kStepMs = 100;
constexpr double kMotionStepM = 5.0;
// Turning further away than this from the road means the vehicle left it.
constexpr double kHeadingLimitDeg = 45.0;

const TunnelSpan* tunnel_at(const Leg& leg, std::uint64_t seg) {
  for (const TunnelSpan& t : leg.tunnels)
    if (seg >= t.from && (seg < t.to || seg == t.from)) return &t;
  return nullptr;
}

// Where a tunnel ends along the leg: at its last shape point, or, for a span
// that names one shape point only (it covers the segment starting there), at
// the far end of that segment. The leg has at least two shape points.
double tunnel_end_m(const Leg& leg, const TunnelSpan& t) {
  std::uint64_t to = t.to;
  if (to <= t.from && t.from < std::numeric_limits<std::uint64_t>::max()) to = t.from + 1;
  std::size_t last = std::min(leg.shape.size(), leg.cum.size()) - 1;
  return leg.cum[static_cast<std::size_t>(std::min<std::uint64_t>(to, last))];
}

}  // namespace

LostEstimate start_estimate(double along_m, const Fix& last_good_fix) {
  LostEstimate e;
  e.along_m = e.start_along_m = along_m;
  e.at_ms = e.decay_from_ms = last_good_fix.time;
  e.speed = last_good_fix.speed && *last_good_fix.speed > 0.0 ? *last_good_fix.speed : 0.0;
  e.travelled_used = 0.0;
  return e;
}

double dead_reckon(LostEstimate& e, const Leg& leg, const MotionState& motion,
                   const NavOptions& options, std::int64_t t) {
  bool use_motion = options.motion && motion_fresh(motion, t);
  bool motion_distance = use_motion && motion.mount && motion.speed;
  bool has_heading = use_motion && motion.gain && motion.heading;
  double heading = has_heading ? *motion.heading : 0.0;

  double leg_length = leg.shape_length();
  double max_along = e.start_along_m + options.lost_max_m;
  if (!std::isnan(leg_length)) max_along = std::min(max_along, leg_length);
  double decay_ms = std::max<double>(static_cast<double>(options.lost_decay_ms), 1.0);
  // Turning away from the road stops the estimate where it is.
  auto turned_away = [&](double next) {
    if (!has_heading || !(next > e.along_m)) return false;
    return angle_between(heading, point_at_along(leg, next).bearing_deg) > kHeadingLimitDeg;
  };

  double used_speed = 0.0;
  if (!motion_distance) {
    double factor = 1.0 - static_cast<double>(sat_sub(e.at_ms, e.decay_from_ms)) / decay_ms;
    used_speed = std::max(factor, 0.0) * e.speed;
    for (int steps = 0; e.at_ms < t && steps < kMaxTimeSteps; ++steps) {
      std::int64_t step = std::min<std::int64_t>(sat_sub(t, e.at_ms), kStepMs);
      double step_d = static_cast<double>(step);
      std::uint64_t seg = point_at_along(leg, e.along_m).seg;
      double next;
      if (const TunnelSpan* tunnel = tunnel_at(leg, seg)) {
        // No reception is expected in a tunnel: keep the full speed to its end.
        next = std::min(e.along_m + step_d * e.speed / 1000.0, max_along);
        double tunnel_end = tunnel_end_m(leg, *tunnel);
        if (tunnel_end <= next) {
          next = tunnel_end;
          e.decay_from_ms = sat_add(e.at_ms, step);
        }
        used_speed = e.speed;
      } else {
        // Elsewhere the signal may have been lost for any reason: trust the
        // last speed less and less.
        double elapsed = static_cast<double>(sat_sub(e.at_ms, e.decay_from_ms)) + step_d / 2.0;
        double v = std::max(1.0 - elapsed / decay_ms, 0.0) * e.speed;
        next = std::min(e.along_m + step_d * v / 1000.0, max_along);
        used_speed = v;
        if (v == 0.0) {
          // Come to rest outside a tunnel: the estimate stays here however
          // long the host waits, so it is complete up to t.
          e.at_ms = t;
          break;
        }
      }
      if (turned_away(next)) next = e.along_m;
      e.along_m = std::max(e.along_m, next);
      e.at_ms = sat_add(e.at_ms, step);
    }
  } else {
    double remaining = motion.travelled - e.travelled_used;
    if (!(remaining > 0.0)) remaining = 0.0;
    for (int steps = 0; remaining > 0.0 && steps < kMaxDistanceSteps; ++steps) {
      double d = std::min(remaining, kMotionStepM);
      double next = std::min(e.along_m + d, max_along);
      // At the limit, or turned off the road: the rest of the distance is
      // spent without moving.
      if (!(next > e.along_m) || turned_away(next)) {
        remaining = 0.0;
        break;
      }
      e.along_m = next;
      remaining -= d;
    }
    // What the step limit left is applied at the next tick.
    e.travelled_used = remaining > 0.0 ? motion.travelled - remaining : motion.travelled;
    used_speed = *motion.speed;
  }

  return used_speed;
}

}  // namespace kelo
