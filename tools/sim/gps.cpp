#include "gps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "testing/places.h"

namespace kelo::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;

bool read_number(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v) || v < 0.0) return false;
  out = v;
  return true;
}

// Splits "name:a:b" at the colons.
std::vector<std::string> parts_of(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t colon = text.find(':', from);
    parts.push_back(text.substr(from, colon - from));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return parts;
}

LngLat offset(LngLat p, double north_m, double east_m) {
  return test::moved_toward(test::moved_toward(p, 0.0, north_m), 90.0, east_m);
}

std::string metres(double m) {
  std::ostringstream s;
  s << m;
  return s.str();
}

}  // namespace

bool GpsModel::extra() const {
  return drift_m > 0.0 || outlier_rate > 0.0 || standing_m > 0.0 || overshoot_m > 0.0 ||
         slow_course_deg > 0.0;
}

bool parse_gps(const std::string& text, GpsModel& m, std::string& error) {
  std::vector<std::string> p = parts_of(text);
  const std::string& name = p[0];
  double a = 0.0;
  double b = 0.0;
  bool ok = p.size() >= 2 && p.size() <= 3 && read_number(p[1], a) &&
            (p.size() < 3 || read_number(p[2], b)) && a <= 1000.0 && b <= 100000.0;
  if (ok && name == "white" && p.size() == 2) {
    m.white_m = a;
  } else if (ok && name == "drift" && (p.size() == 2 || b > 0.0)) {
    m.drift_m = a;
    if (p.size() == 3) m.drift_tau_s = b;
  } else if (ok && name == "outliers" && a <= 1.0) {
    m.outlier_rate = a;
    if (p.size() == 3) m.outlier_m = b;
  } else if (ok && name == "standing" && p.size() == 2) {
    m.standing_m = a;
  } else if (ok && name == "arrival" && p.size() == 2) {
    m.overshoot_m = a;
  } else if (ok && name == "slow-course" && p.size() == 2) {
    m.slow_course_deg = a;
  } else {
    error =
        "--gps needs white:M, drift:M[:TAU], outliers:RATE[:M], standing:M, arrival:M or "
        "slow-course:DEG, not " +
        text;
    return false;
  }
  return true;
}

std::string describe_gps(const GpsModel& m) {
  std::string out;
  auto add = [&out](const std::string& s) { out += (out.empty() ? "" : ", ") + s; };
  if (m.drift_m > 0.0)
    add("drifting GPS error " + metres(m.drift_m) + " m over " + metres(m.drift_tau_s) + " s");
  if (m.outlier_rate > 0.0)
    add("outliers: " + metres(m.outlier_rate * 100.0) + " % of fixes jump " + metres(m.outlier_m) +
        " m");
  if (m.standing_m > 0.0) add("drift while standing " + metres(m.standing_m) + " m");
  if (m.overshoot_m > 0.0) add("arrival at speed, " + metres(m.overshoot_m) + " m past each stop");
  if (m.slow_course_deg > 0.0)
    add("course noise " + metres(m.slow_course_deg) + " degrees at 1 m/s");
  return out;
}

Gps::Gps(const GpsModel& model, std::uint64_t seed)
    // A seed far from the drive's own: both sources step by the same
    // increment, so seeds close together would give the same numbers shifted.
    : m_(model), rng_(seed * 0xd1b54a32d192ed03ULL + 0x2545f4914f6cdd1dULL) {
  if (m_.drift_m > 0.0) {
    // Start in the process's steady state, not at zero error.
    drift_n_ = rng_.normal() * m_.drift_m;
    drift_e_ = rng_.normal() * m_.drift_m;
  }
}

GpsFix Gps::fix(LngLat truth, double speed, double bearing, Random& rng) {
  GpsFix out;
  out.p = truth;
  out.speed = speed;
  out.course = bearing;
  // The white noise, drawn as the simulator always has.
  double e1 = rng.normal();
  double e2 = rng.normal();
  double e3 = rng.normal();
  if (m_.white_m > 0.0) {
    out.p = offset(out.p, e1 * m_.white_m, e2 * m_.white_m);
    out.course = std::fmod(out.course + e3 * 2.0 + 360.0, 360.0);
    out.accuracy = std::max(3.0, 2.0 * m_.white_m);
  }
  if (!m_.extra()) return out;

  double accuracy_m = m_.white_m;
  if (m_.drift_m > 0.0) {
    // x' = a x + sqrt(1 - a^2) sigma w keeps the standard deviation sigma.
    double a = std::exp(-1.0 / std::max(m_.drift_tau_s, 1.0));
    double k = std::sqrt(1.0 - a * a) * m_.drift_m;
    drift_n_ = a * drift_n_ + k * rng_.normal();
    drift_e_ = a * drift_e_ + k * rng_.normal();
    out.p = offset(out.p, drift_n_, drift_e_);
    accuracy_m = std::max(accuracy_m, m_.drift_m);
  }
  if (m_.outlier_rate > 0.0) {
    if (jump_left_ == 0 && rng_.uniform() < m_.outlier_rate) {
      double dir = rng_.uniform() * 2.0 * kPi;
      double size = m_.outlier_m * (0.75 + 0.5 * rng_.uniform());
      jump_n_ = std::cos(dir) * size;
      jump_e_ = std::sin(dir) * size;
      jump_left_ = 1 + static_cast<int>(rng_.uniform() * 3.0);
    }
    if (jump_left_ > 0) {
      --jump_left_;
      out.p = offset(out.p, jump_n_, jump_e_);
    }
  }
  bool standing = speed <= 0.0;
  if (m_.overshoot_m > 0.0) {
    if (standing && !resting_ && last_speed_ > 2.0) {
      // Just come to rest: the vehicle rolled past the stop. The first fix
      // there still carries the speed and course it arrived with.
      over_n_ = std::cos(last_bearing_ * kDegToRad) * m_.overshoot_m;
      over_e_ = std::sin(last_bearing_ * kDegToRad) * m_.overshoot_m;
      out.speed = last_speed_;
      out.course = last_bearing_;
    } else if (!standing) {
      // Driving on: the offset fades over a few seconds.
      over_n_ *= 0.5;
      over_e_ *= 0.5;
    }
    out.p = offset(out.p, over_n_, over_e_);
  }
  if (m_.standing_m > 0.0) {
    if (standing) {
      // A random walk held near the true place.
      stand_n_ = 0.9 * stand_n_ + 0.45 * m_.standing_m * rng_.normal();
      stand_e_ = 0.9 * stand_e_ + 0.45 * m_.standing_m * rng_.normal();
      if (out.speed <= 0.0) {
        out.speed = 0.2 + 0.6 * rng_.uniform();
        out.course = rng_.uniform() * 360.0;
      }
    } else {
      stand_n_ *= 0.5;
      stand_e_ *= 0.5;
    }
    out.p = offset(out.p, stand_n_, stand_e_);
    accuracy_m = std::max(accuracy_m, m_.standing_m);
  }
  if (m_.slow_course_deg > 0.0 && out.speed > 0.0) {
    double sd = std::min(m_.slow_course_deg / std::max(out.speed, 0.1), 180.0);
    out.course = std::fmod(out.course + rng_.normal() * sd + 720.0, 360.0);
  }
  out.accuracy = std::max({out.accuracy, 3.0, 2.0 * accuracy_m});
  resting_ = standing;
  if (!standing) {
    last_speed_ = speed;
    last_bearing_ = bearing;
  }
  return out;
}

}  // namespace kelo::sim
