// The tuning values of one controller. Decoded once from the host's options
// text (or taken as defaults) and never changed afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelo {

enum class PowerMode : std::uint8_t { Full, Saving };

std::string_view power_mode_name(PowerMode m);

struct NavOptions {
  double off_route_m = 40.0;                // beyond this distance a fix is off the route
  std::uint32_t off_route_fixes = 3;        // consecutive off-route fixes before rerouting
  std::uint64_t off_route_ms = 5000;        // length of an off-route run before rerouting
  double against_speed = 3.0;               // driving against the route counts above this (m/s)
  std::uint64_t reroute_gap_ms = 10000;     // least time between two reroute requests
  double pre_seconds = 12.0;                // lead time of the "pre" announcement
  double pre_min_m = 60.0;                  // least lead distance of the "pre" announcement
  double alert_seconds = 60.0;              // lead time of the "alert" announcement
  double alert_min_m = 400.0;               // least lead distance of the "alert" announcement
  double post_min_m = 1000.0;               // least distance to the next maneuver for "post"
  double arrive_m = 50.0;                   // arrival radius (a stop's own value wins)
  double arrive_speed = 2.0;                // below this speed (m/s) the vehicle counts as stopped
  std::uint64_t arrive_ms = 3000;           // how long it must stay slow inside the radius
  std::uint64_t traffic_check_ms = 180000;  // interval of traffic checks
  double faster_by_s = 180.0;               // least saving of a faster route
  double faster_share = 0.1;                // least saving as a share of the time left
  bool auto_traffic_reroute = false;        // take a faster route at once
  bool live_traffic = true;                 // ask the service for live traffic
  bool continuous = false;                  // stops wait for the host to complete them
  double approach_m = 300.0;                // distance of the "approach" event
  double left_m = 150.0;                    // still at a stop within this distance
  double speeding_margin_kph = 5.0;         // margin above the limit before speeding
  std::uint64_t speeding_after_ms = 3000;   // how long above limit plus margin
  std::uint64_t lost_after_ms = 2000;       // without a usable fix this long, the signal is lost
  double lost_accuracy_m = 50.0;            // fixes less accurate than this are not usable
  std::uint64_t lost_decay_ms = 30000;      // decay time of the estimated speed
  double lost_max_m = 2000.0;               // farthest the estimate may advance
  double alternatives_window_m = 300.0;     // alternatives stay on offer this far
  std::uint64_t alternatives_window_ms = 30000;  // and this long
  bool motion = true;                            // use motion-sensor samples
  double motion_rate_hz = 20.0;                  // kept and written back, read by no rule
  bool share_speeds = false;                     // share speed probes unless the answer decides
  std::uint64_t report_every_ms = 60000;         // interval of "report" events
  PowerMode power = PowerMode::Full;             // "saving" enables the calm condition
  double calm_maneuver_m = 1000.0;               // calm: distance to the next maneuver
  double calm_speed = 8.0;                       // calm: least speed (m/s)
  std::uint64_t calm_after_ms = 5000;            // calm: how long before it is in force

  friend bool operator==(const NavOptions&, const NavOptions&) = default;
};

}  // namespace kelo
