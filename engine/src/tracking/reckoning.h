// Dead reckoning: where the vehicle is estimated along the leg while fixes
// are lost (a tunnel, a bad signal), from the last speed or from the motion
// sensors.
#pragma once

#include <cstdint>

#include "model/inputs.h"
#include "model/options.h"
#include "route/route.h"
#include "tracking/motion.h"

namespace kelo {

// The estimate so far, kept from tick to tick while fixes are lost.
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

// The estimate begun at `along_m` (the farthest place matched) when the last
// usable fix was taken, with its speed.
LostEstimate start_estimate(double along_m, const Fix& last_good_fix);

// Advances `e` along `leg` up to `t`: by the sensors' distance when fresh
// motion samples give one, otherwise by the last speed, kept to the end of a
// tunnel and decaying elsewhere. Never further than lost_max_m from where it
// started nor past the leg's end, and never on while the sensors' heading
// turns away from the road. Work is bounded however long the host waited;
// what is left is done by the next call. Returns the speed used (m/s).
double dead_reckon(LostEstimate& e, const Leg& leg, const MotionState& motion,
                   const NavOptions& options, std::int64_t t);

}  // namespace kelo
