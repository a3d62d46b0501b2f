// The journal's own JSON forms: fixes, the numbers of call lines, and the
// motion estimator's state that the header carries.
#include "wire/journal.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "wire/inputs.h"

namespace kelo {

// The position goes out through write_lnglat, so read_fix has to look for "lat" and "lng" inside
// "at".
void write_fix(json::Writer& w, const Fix& f) {
  w.begin_object();
  w.key("accuracy").optional_number(f.accuracy);
  w.key("at");
  write_lnglat(w, f.position());
  w.key("course").optional_number(f.course);
  w.key("speed").optional_number(f.speed);
  w.key("time").int64(f.time);
  w.end_object();
}

// A value may hold its integer as signed or unsigned, so both are tried. An unsigned one passes
// only up to 9223372036854775807; one more gives nullopt instead of wrapping to a negative number.
std::optional<std::int64_t> journal_i64(const json::Value* v) {
  if (!v) return std::nullopt;
  if (const std::int64_t* i = v->int_value()) return *i;
  if (const std::uint64_t* u = v->uint_value(); u && *u <= INT64_MAX)
    return static_cast<std::int64_t>(*u);
  return std::nullopt;
}

// Accepts only a value held as unsigned. Unlike journal_i64 it does not convert from the other
// form, so a negative number gives nullopt.
std::optional<std::uint64_t> journal_u64(const json::Value* v) {
  if (!v) return std::nullopt;
  if (const std::uint64_t* u = v->uint_value()) return *u;
  return std::nullopt;
}

// A missing value and one that is not a number both end as NaN, so the caller cannot tell them
// apart; read_number below does keep them apart.
double journal_number(const json::Value* v) {
  std::optional<double> d = v ? v->number() : std::nullopt;
  return d ? *d : std::nan("");
}

std::optional<Fix> read_fix(const json::Value* v) {
  if (!v || !v->is_object()) return std::nullopt;
  Fix f;
  const json::Value* at = v->find("at");
  std::optional<std::int64_t> time = journal_i64(v->find("time"));
  // Only these two are required. An "at" without "lng" still gives a fix, with NaN as its
  // longitude.
  if (!at || !time) return std::nullopt;
  f.lng = journal_number(at->find("lng"));
  f.lat = journal_number(at->find("lat"));
  f.time = *time;
  // Unlike the coordinates, these readings become nullopt, not NaN, when they are missing or null.
  auto optional = [](const json::Value* n) { return n ? n->number() : std::nullopt; };
  f.speed = optional(v->find("speed"));
  f.course = optional(v->find("course"));
  f.accuracy = optional(v->find("accuracy"));
  return f;
}

// ---- the motion estimator's state

namespace {

// The empty optional becomes null, so the key is still written and read_opt_number can tell "no
// value" from a missing key.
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

// Here null means "no value", not NaN. An optional holding a number that was not finite therefore
// comes back empty.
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

// Follows the same rule as journal_i64, but reports through a bool so that it can stand in the &&
// chain of motion_from_json.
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

// Goes through the signed 64-bit reader so that both bounds can be checked before narrowing: -1
// and 4294967296 are refused, 4294967295 passes.
bool read_u32(const json::Value* v, std::uint32_t& out) {
  std::int64_t i = 0;
  if (!read_i64(v, i) || i < 0 || i > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(i);
  return true;
}

// Needs exactly two elements. If the second one is bad, out[0] may already be changed, which does
// no harm because motion_from_json fills a local state.
bool read_pair(const json::Value* v, std::array<double, 2>& out) {
  const json::Array* a = v ? v->array() : nullptr;
  if (a == nullptr || a->size() != 2) return false;
  return read_number(&(*a)[0], out[0]) && read_number(&(*a)[1], out[1]);
}

// The array is positional: time, speed, course, in the order motion_to_json writes them. The time
// must be an integer, while speed and course may be null. A null in place of the array means there
// is no last fix.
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

// Writes a key for each field even when it has no value, because motion_from_json refuses a state
// with a missing key. The 32-bit counts are widened to signed 64 bits here and narrowed again by
// read_u32.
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

// All or nothing: the fields go into a local state that replaces `out` only once the last one has
// passed. Fields are found by name, so their order is free and extra keys are ignored. A field
// added to this chain makes states written without it fail.
bool motion_from_json(const json::Value& v, MotionState& out) {
  if (!v.is_object()) return false;
  MotionState m;
  // Read apart from the chain below because it is an optional integer, which none of the small
  // readers covers.
  const json::Value* last_time = v.find("last_time");
  if (last_time == nullptr) return false;
  if (last_time->is_null()) {
    m.last_time = std::nullopt;
  } else {
    std::int64_t t = 0;
    if (!read_i64(last_time, t)) return false;
    m.last_time = t;
  }
  // The chain stops at the first field that is missing or of the wrong kind. Its key names must
  // match those in motion_to_json.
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
