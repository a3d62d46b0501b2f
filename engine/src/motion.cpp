#include "motion.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// Degrees into [0, 360); NaN when x is not finite.
double normalize_deg(double x) {
  return std::fmod(std::fmod(x, 360.0) + 360.0, 360.0);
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
  m.mount_abs += std::hypot(mx, my);
  m.gnss_abs += std::fabs(accel);
  bump(m.mount_n);
  if (m.gnss_abs > 0 && m.mount_abs > 0 && m.mount_n >= kMountMinSamples) {
    double len = std::hypot(m.mount_sum[0], m.mount_sum[1]);
    // The sums agree in direction and in size with what the fixes saw.
    bool consistent =
        len / m.gnss_abs <= 2.0 && len / m.mount_abs >= 0.8 && len / m.gnss_abs >= 0.5;
    if (consistent) {
      m.mount = std::atan2(m.mount_sum[1], m.mount_sum[0]);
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
    double forward = acc_y * std::sin(*m.mount) + acc_x * std::cos(*m.mount);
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

// ---- the journal's form

namespace {

json::Value opt_number(const std::optional<double>& v) {
  return v ? json::Value(*v) : json::Value();
}

json::Value pair(const std::array<double, 2>& a) {
  return json::Array{json::Value(a[0]), json::Value(a[1])};
}

// A number as the journal holds it; null stands for a number that was not
// finite when written.
bool read_number(const json::Value* v, double& out) {
  if (v == nullptr) return false;
  if (v->is_null()) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  std::optional<double> n = v->number();
  if (!n) return false;
  out = *n;
  return true;
}

bool read_opt_number(const json::Value* v, std::optional<double>& out) {
  if (v == nullptr) return false;
  if (v->is_null()) {
    out = std::nullopt;
    return true;
  }
  std::optional<double> n = v->number();
  if (!n) return false;
  out = *n;
  return true;
}

bool read_i64(const json::Value* v, std::int64_t& out) {
  if (v == nullptr) return false;
  if (const std::int64_t* i = v->int_value()) {
    out = *i;
    return true;
  }
  if (const std::uint64_t* u = v->uint_value()) {
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(*u);
    return true;
  }
  return false;
}

bool read_u32(const json::Value* v, std::uint32_t& out) {
  std::int64_t i = 0;
  if (!read_i64(v, i) || i < 0 || i > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(i);
  return true;
}

bool read_pair(const json::Value* v, std::array<double, 2>& out) {
  const json::Array* a = v ? v->array() : nullptr;
  if (a == nullptr || a->size() != 2) return false;
  return read_number(&(*a)[0], out[0]) && read_number(&(*a)[1], out[1]);
}

bool read_last_fix(const json::Value* v, std::optional<MotionLastFix>& out) {
  if (v == nullptr) return false;
  if (v->is_null()) {
    out = std::nullopt;
    return true;
  }
  const json::Array* a = v->array();
  if (a == nullptr || a->size() != 3) return false;
  MotionLastFix f;
  if (!read_i64(&(*a)[0], f.time) || !read_opt_number(&(*a)[1], f.speed) ||
      !read_opt_number(&(*a)[2], f.course)) {
    return false;
  }
  out = f;
  return true;
}

}  // namespace

json::Object motion_to_json(const MotionState& m) {
  json::Object o;
  json::set(o, "last_time", m.last_time ? json::Value(*m.last_time) : json::Value());
  json::set(o, "heading", opt_number(m.heading));
  json::set(o, "bias", m.bias);
  json::set(o, "yaw_sum", m.yaw_sum);
  json::set(o, "yaw_n", std::int64_t{m.yaw_n});
  json::set(o, "acc", pair(m.acc));
  json::set(o, "acc_n", std::int64_t{m.acc_n});
  json::set(o, "turned", m.turned);
  json::set(o, "mount_sum", pair(m.mount_sum));
  json::set(o, "mount_n", std::int64_t{m.mount_n});
  json::set(o, "mount_abs", m.mount_abs);
  json::set(o, "gnss_abs", m.gnss_abs);
  json::set(o, "turn_gyro", m.turn_gyro);
  json::set(o, "turn_gnss", m.turn_gnss);
  json::set(o, "turn_s", m.turn_s);
  json::set(o, "yaw_int", m.yaw_int);
  json::set(o, "turns_pos", std::int64_t{m.turns_pos});
  json::set(o, "turns_neg", std::int64_t{m.turns_neg});
  json::set(o, "ratio_pos", m.ratio_pos);
  json::set(o, "ratio_neg", m.ratio_neg);
  json::set(o, "gain", opt_number(m.gain));
  json::set(o, "mount", opt_number(m.mount));
  if (m.last_fix) {
    json::set(o, "last_fix",
              json::Array{json::Value(m.last_fix->time), opt_number(m.last_fix->speed),
                          opt_number(m.last_fix->course)});
  } else {
    json::set(o, "last_fix", nullptr);
  }
  json::set(o, "speed", opt_number(m.speed));
  json::set(o, "cap", m.cap);
  json::set(o, "travelled", m.travelled);
  return o;
}

bool motion_from_json(const json::Value& v, MotionState& out) {
  if (!v.is_object()) return false;
  MotionState m;
  const json::Value* last_time = v.find("last_time");
  if (last_time == nullptr) return false;
  if (last_time->is_null()) {
    m.last_time = std::nullopt;
  } else {
    std::int64_t t = 0;
    if (!read_i64(last_time, t)) return false;
    m.last_time = t;
  }
  bool ok =
      read_opt_number(v.find("heading"), m.heading) && read_number(v.find("bias"), m.bias) &&
      read_number(v.find("yaw_sum"), m.yaw_sum) && read_u32(v.find("yaw_n"), m.yaw_n) &&
      read_pair(v.find("acc"), m.acc) && read_u32(v.find("acc_n"), m.acc_n) &&
      read_number(v.find("turned"), m.turned) && read_pair(v.find("mount_sum"), m.mount_sum) &&
      read_u32(v.find("mount_n"), m.mount_n) && read_number(v.find("mount_abs"), m.mount_abs) &&
      read_number(v.find("gnss_abs"), m.gnss_abs) &&
      read_number(v.find("turn_gyro"), m.turn_gyro) &&
      read_number(v.find("turn_gnss"), m.turn_gnss) && read_number(v.find("turn_s"), m.turn_s) &&
      read_number(v.find("yaw_int"), m.yaw_int) && read_u32(v.find("turns_pos"), m.turns_pos) &&
      read_u32(v.find("turns_neg"), m.turns_neg) && read_number(v.find("ratio_pos"), m.ratio_pos) &&
      read_number(v.find("ratio_neg"), m.ratio_neg) && read_opt_number(v.find("gain"), m.gain) &&
      read_opt_number(v.find("mount"), m.mount) && read_last_fix(v.find("last_fix"), m.last_fix) &&
      read_opt_number(v.find("speed"), m.speed) && read_number(v.find("cap"), m.cap) &&
      read_number(v.find("travelled"), m.travelled);
  if (!ok) return false;
  out = m;
  return true;
}

}  // namespace kelo
