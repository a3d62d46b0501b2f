#include "tracking/motion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/dmath.h"
#include "geo/angles.h"

namespace kelo {

namespace {

// A sensor sample never integrates over more than this, so a gap in the
// samples does not turn into one large jump.
constexpr double kMaxSampleStepS = 0.5;
// Below this fix speed the vehicle stands and the gyroscope should read zero.
constexpr double kStandingSpeed = 0.3;
constexpr double kStandingBiasWeight = 0.05;
constexpr double kStraightBiasWeight = 0.2;
// Two fixes are compared only when they lie this far apart in time.
constexpr double kMinFixStepS = 0.2;
constexpr double kMaxFixStepS = 5.0;
// Course changes slower than this count as driving straight.
constexpr double kStraightDegPerS = 1.5;
constexpr double kStraightMinSpeed = 2.0;
constexpr double kTurnMinSpeed = 3.0;
constexpr double kHeadingMinSpeed = 2.0;
// Mounting: only clear speed changes tell the forward axis.
constexpr double kMountMinAccel = 0.5;
constexpr std::uint32_t kMountMinSamples = 3;
// A turn longer than this is closed; a turn must sweep this much to teach the gain.
constexpr double kMaxTurnS = 20.0;
constexpr double kMinTurnDeg = 20.0;
constexpr double kMinRatio = 0.5;
constexpr double kMaxRatio = 2.0;
constexpr std::uint32_t kMinTurnMajority = 3;
constexpr double kMinGain = 0.8;
constexpr double kMaxGain = 1.25;
constexpr double kCapFactor = 1.2;
constexpr std::int64_t kFreshMs = 1000;

void bump(std::uint32_t& n) {
  if (n < std::numeric_limits<std::uint32_t>::max()) ++n;
}

// b - a in milliseconds as a double, without overflowing the 64-bit range.
double span_ms(std::int64_t a, std::int64_t b) {
  std::int64_t d = 0;
  if (!__builtin_sub_overflow(b, a, &d)) return static_cast<double>(d);
  return static_cast<double>(b) - static_cast<double>(a);
}

std::optional<double> finite(std::optional<double> v) {
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

// The gain turning corrected yaw into heading change; 1 until learned (and
// for a stored gain that could not divide).
double gain_or_one(const MotionState& m) {
  if (m.gain && std::isfinite(*m.gain) && *m.gain != 0.0) return *m.gain;
  return 1.0;
}

void learn_gain(MotionState& m, double ratio) {
  double x = std::fabs(ratio);
  if (!(x >= kMinRatio && x <= kMaxRatio)) return;  // also drops NaN
  if (ratio > 0) {
    bump(m.turns_pos);
    m.ratio_pos += x;
  } else {
    bump(m.turns_neg);
    m.ratio_neg += x;
  }
  // The sign the majority of turns agrees on, and their mean ratio. A phone
  // lying upside down turns the gyroscope's sign around, so the sign is kept
  // outside the clamp.
  std::uint32_t lead = 0;
  double sign = 1.0;
  double mean = 0.0;
  if (m.turns_pos >= m.turns_neg) {
    lead = m.turns_pos - m.turns_neg;
    mean = m.turns_pos > 0 ? m.ratio_pos / m.turns_pos : 0.0;
  } else {
    lead = m.turns_neg - m.turns_pos;
    sign = -1.0;
    mean = m.ratio_neg / m.turns_neg;
  }
  if (lead < kMinTurnMajority || !std::isfinite(mean)) {
    m.gain = std::nullopt;
    return;
  }
  m.gain = sign * std::clamp(mean, kMinGain, kMaxGain);
}

// Acceleration measured along the phone's axes, compared with the change of
// fix speed, tells at which angle the phone lies to the direction of travel.
void learn_mount(MotionState& m, double accel) {
  if (m.acc_n == 0 || !std::isfinite(accel) || std::fabs(accel) < kMountMinAccel) return;
  double mx = m.acc[0] / m.acc_n;
  double my = m.acc[1] / m.acc_n;
  // Sums that overflowed would stay in the mounting sums for good.
  if (!std::isfinite(mx) || !std::isfinite(my)) return;
  double s = accel > 0 ? 1.0 : -1.0;
  m.mount_sum[0] += s * mx;
  m.mount_sum[1] += s * my;
  m.mount_abs += dmath::hypot(mx, my);
  m.gnss_abs += std::fabs(accel);
  bump(m.mount_n);
  if (m.gnss_abs > 0 && m.mount_abs > 0 && m.mount_n >= kMountMinSamples) {
    double len = dmath::hypot(m.mount_sum[0], m.mount_sum[1]);
    // The sums agree in direction and in size with what the fixes saw.
    bool consistent =
        len / m.gnss_abs <= 2.0 && len / m.mount_abs >= 0.8 && len / m.gnss_abs >= 0.5;
    if (consistent) {
      m.mount = dmath::atan2(m.mount_sum[1], m.mount_sum[0]);
    } else {
      m.mount = std::nullopt;
    }
  }
}

// Moves the bias toward `target`; an absurd reading that would leave the bias
// infinite is not taken, so that one bad sample cannot spoil it for good.
void nudge_bias(MotionState& m, double target, double weight) {
  double next = m.bias + weight * (target - m.bias);
  if (std::isfinite(next)) m.bias = next;
}

void reset_turn(MotionState& m) {
  m.turn_gyro = 0.0;
  m.turn_gnss = 0.0;
  m.turn_s = 0.0;
}

}  // namespace

void motion_sensor_update(MotionState& m, std::int64_t t, double yaw_rate, double acc_x,
                          double acc_y) {
  if (!std::isfinite(yaw_rate)) return;
  double dt = 0.0;
  if (m.last_time) dt = std::clamp(span_ms(*m.last_time, t) / 1000.0, 0.0, kMaxSampleStepS);
  m.last_time = t;
  if (!std::isfinite(acc_x) || !std::isfinite(acc_y)) {
    acc_x = 0.0;
    acc_y = 0.0;
  }
  m.yaw_sum += yaw_rate;
  m.acc[0] += acc_x;
  m.acc[1] += acc_y;
  bump(m.yaw_n);
  bump(m.acc_n);

  // Standing still, the gyroscope's reading is all bias.
  if (m.last_fix && m.last_fix->speed && *m.last_fix->speed < kStandingSpeed) {
    nudge_bias(m, yaw_rate, kStandingBiasWeight);
  }

  double r = yaw_rate - m.bias;
  m.yaw_int += dt * r;
  double h = -r / gain_or_one(m) * dt;
  m.turned += h;
  if (m.heading) {
    double next = normalize_deg(*m.heading + h);
    if (std::isfinite(next)) m.heading = next;
  }

  if (m.mount && m.speed) {
    double forward = acc_y * dmath::sin(*m.mount) + acc_x * dmath::cos(*m.mount);
    if (!std::isfinite(forward)) forward = 0.0;
    double cap = std::isfinite(m.cap) ? std::max(m.cap, 0.0) : 0.0;
    double v = *m.speed + forward * dt;
    v = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, cap);
    m.travelled += (*m.speed / 2.0 + v / 2.0) * dt;
    m.speed = v;
  }
}

void motion_fix_input(MotionState& m, std::int64_t t, std::optional<double> speed,
                      std::optional<double> course) {
  speed = finite(speed);
  course = finite(course);
  if (m.last_fix) {
    const MotionLastFix p = *m.last_fix;
    double dt = span_ms(p.time, t) / 1000.0;
    bool in_window = dt > kMinFixStepS && dt < kMaxFixStepS;
    std::optional<double> turn;
    if (course && p.course) {
      double d = normalize_deg(*course - *p.course);
      if (d > 180.0) d -= 360.0;
      if (std::isfinite(d)) turn = d;
    }
    bool both_full = speed && turn && p.speed;
    // in_window keeps dt away from zero for the rates below.
    double rate = (both_full && in_window) ? *turn / dt : 0.0;

    // Driving straight: whatever the gyroscope reads beyond the slow course
    // change is bias; and a clear speed change shows the forward axis.
    if (both_full && in_window && m.yaw_n > 0 && *speed >= kStraightMinSpeed &&
        *p.speed >= kStraightMinSpeed && std::fabs(rate) < kStraightDegPerS) {
      double target = m.yaw_sum / m.yaw_n + rate * gain_or_one(m);
      nudge_bias(m, target, kStraightBiasWeight);
      learn_mount(m, (*speed - *p.speed) / dt);
    }

    // Turns: compare the gyroscope's rotation with the course change once a
    // turn ends.
    if (both_full && in_window && m.yaw_n > 0 && *speed >= kTurnMinSpeed &&
        *p.speed >= kTurnMinSpeed) {
      if (std::fabs(rate) < kStraightDegPerS || m.turn_s > kMaxTurnS) {
        if (std::fabs(m.turn_gnss) >= kMinTurnDeg) learn_gain(m, m.turn_gyro / m.turn_gnss);
        reset_turn(m);
      } else {
        m.turn_gyro += m.yaw_int;
        m.turn_gnss -= *turn;
        m.turn_s += dt;
      }
    } else {
      reset_turn(m);
    }
  }

  m.last_fix = MotionLastFix{speed, t, course};
  if (speed) {
    if (course && *speed >= kHeadingMinSpeed) m.heading = normalize_deg(*course);
    m.speed = *speed;
    // A negative fix speed would leave no valid range for the integrated speed.
    m.cap = std::min(kCapFactor * std::max(*speed, 0.0), std::numeric_limits<double>::max());
  } else {
    m.speed = std::nullopt;
    m.cap = 0.0;
  }
  m.yaw_int = 0.0;
  m.yaw_sum = 0.0;
  m.acc = {0.0, 0.0};
  m.turned = 0.0;
  m.travelled = 0.0;
  m.yaw_n = 0;
  m.acc_n = 0;
}

bool motion_fresh(const MotionState& m, std::int64_t t) {
  if (!m.last_time) return false;
  return std::fabs(span_ms(*m.last_time, t)) <= static_cast<double>(kFreshMs);
}

}  // namespace kelo
