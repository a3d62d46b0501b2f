// Fusing the phone's motion sensors with the fixes: a heading and a speed
// between fixes, learning the gyroscope's bias, gain and sign, and the angle
// at which the phone is mounted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kelo {

struct MotionLastFix {
  std::optional<double> speed;
  std::int64_t time = 0;
  std::optional<double> course;
  friend bool operator==(const MotionLastFix&, const MotionLastFix&) = default;
};

struct MotionState {
  std::optional<std::int64_t> last_time;  // time of the last sensor sample
  std::optional<double> heading;          // degrees, [0, 360)
  double bias = 0.0;                      // gyroscope yaw-rate bias
  double yaw_sum = 0.0;                   // yaw-rate samples since the last good fix
  std::uint32_t yaw_n = 0;
  std::array<double, 2> acc{0.0, 0.0};  // acceleration sums since the last good fix
  std::uint32_t acc_n = 0;
  double turned = 0.0;  // heading change from the gyroscope since the last fix
  std::array<double, 2> mount_sum{0.0, 0.0};
  std::uint32_t mount_n = 0;
  double mount_abs = 0.0;
  double gnss_abs = 0.0;
  double turn_gyro = 0.0;  // gyroscope rotation over the current turn
  double turn_gnss = 0.0;  // course change over the current turn, negated
  double turn_s = 0.0;
  double yaw_int = 0.0;  // bias-corrected yaw integrated since the last fix
  std::uint32_t turns_pos = 0;
  std::uint32_t turns_neg = 0;
  double ratio_pos = 0.0;
  double ratio_neg = 0.0;
  std::optional<double> gain;   // heading change per unit of corrected yaw
  std::optional<double> mount;  // radians between sensor axes and travel
  std::optional<MotionLastFix> last_fix;
  std::optional<double> speed;
  double cap = 0.0;        // 1.2 x the last fix speed
  double travelled = 0.0;  // integrated distance since the last good fix
  friend bool operator==(const MotionState&, const MotionState&) = default;
};

// One sensor sample (yaw rate in degrees per second, accelerations in m/s^2).
void motion_sensor_update(MotionState& m, std::int64_t t, double yaw_rate, double acc_x,
                          double acc_y);

// One good fix's values.
void motion_fix_input(MotionState& m, std::int64_t t, std::optional<double> speed,
                      std::optional<double> course);

// The last sensor sample lies within 1000 ms of t (either side).
bool motion_fresh(const MotionState& m, std::int64_t t);

// The journal's form of the state, and back (false when the object does not
// have the expected shape).
}  // namespace kelo
