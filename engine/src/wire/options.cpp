/*
 * Converts controller options between JSON and NavOptions from a single table, kFields, which
 * pairs a JSON name with a pointer to the member it fills. For decoding, kNames gives the reader
 * the names, the reader gives back an index, and read_field uses that index to reach the member
 * and pick a reader by its type. Encoding walks the same table and picks the JSON form by type. A
 * new option of a type already in Field therefore needs just a table entry and the larger array
 * sizes.
 */
#include "wire/options.h"

#include <array>
#include <variant>

#include "json/reader.h"
#include "json/utf8.h"

namespace kelo {

namespace {

using Field =
    std::variant<double NavOptions::*, std::uint64_t NavOptions::*, std::uint32_t NavOptions::*,
                 bool NavOptions::*, PowerMode NavOptions::*>;

// The variant's alternative carries the member's type, so the table needs no separate type tag.
struct OptionField {
  std::string_view name;
  Field field;
};

// Declaration order: the order of the array form and of the journal header.
const std::array<OptionField, 37> kFields = {{
    {"off_route_m", &NavOptions::off_route_m},
    {"off_route_fixes", &NavOptions::off_route_fixes},
    {"off_route_ms", &NavOptions::off_route_ms},
    {"against_speed", &NavOptions::against_speed},
    {"reroute_gap_ms", &NavOptions::reroute_gap_ms},
    {"pre_seconds", &NavOptions::pre_seconds},
    {"pre_min_m", &NavOptions::pre_min_m},
    {"alert_seconds", &NavOptions::alert_seconds},
    {"alert_min_m", &NavOptions::alert_min_m},
    {"post_min_m", &NavOptions::post_min_m},
    {"arrive_m", &NavOptions::arrive_m},
    {"arrive_speed", &NavOptions::arrive_speed},
    {"arrive_ms", &NavOptions::arrive_ms},
    {"traffic_check_ms", &NavOptions::traffic_check_ms},
    {"faster_by_s", &NavOptions::faster_by_s},
    {"faster_share", &NavOptions::faster_share},
    {"auto_traffic_reroute", &NavOptions::auto_traffic_reroute},
    {"live_traffic", &NavOptions::live_traffic},
    {"continuous", &NavOptions::continuous},
    {"approach_m", &NavOptions::approach_m},
    {"left_m", &NavOptions::left_m},
    {"speeding_margin_kph", &NavOptions::speeding_margin_kph},
    {"speeding_after_ms", &NavOptions::speeding_after_ms},
    {"lost_after_ms", &NavOptions::lost_after_ms},
    {"lost_accuracy_m", &NavOptions::lost_accuracy_m},
    {"lost_decay_ms", &NavOptions::lost_decay_ms},
    {"lost_max_m", &NavOptions::lost_max_m},
    {"alternatives_window_m", &NavOptions::alternatives_window_m},
    {"alternatives_window_ms", &NavOptions::alternatives_window_ms},
    {"motion", &NavOptions::motion},
    {"motion_rate_hz", &NavOptions::motion_rate_hz},
    {"share_speeds", &NavOptions::share_speeds},
    {"report_every_ms", &NavOptions::report_every_ms},
    {"power", &NavOptions::power},
    {"calm_maneuver_m", &NavOptions::calm_maneuver_m},
    {"calm_speed", &NavOptions::calm_speed},
    {"calm_after_ms", &NavOptions::calm_after_ms},
}};

// Copied from kFields so that index i means the same option in both arrays. It must stand after
// kFields, because objects in one source file are initialized in order of definition.
const std::array<std::string_view, 37> kNames = [] {
  std::array<std::string_view, 37> n{};
  for (std::size_t i = 0; i < kFields.size(); ++i) n[i] = kFields[i].name;
  return n;
}();

// Takes "saving" or {"saving": null} for the same mode. An object with two keys, or with a value
// other than null as in {"saving": 1}, is a fault, and `out` then keeps its old value.
bool read_power(json::Reader& r, PowerMode& out) {
  static constexpr std::string_view kUnknown = ", expected `full` or `saving`";
  auto pick = [&](const std::string& name) {
    if (name == "full") {
      out = PowerMode::Full;
      return true;
    }
    if (name == "saving") {
      out = PowerMode::Saving;
      return true;
    }
    return r.fail_here("unknown variant `" + name + "`" + std::string(kUnknown));
  };
  // Parsed as a general value first because the mode may come as a string or as an object.
  json::Value v;
  if (!r.parse_value(v)) return false;
  if (const std::string* s = v.string()) return pick(*s);
  // The externally tagged form: an object whose single key names the value
  // and holds null.
  if (const json::Object* o = v.object(); o && o->size() == 1 && o->front().value.is_null())
    return pick(o->front().key);
  return r.fail_here("invalid type, expected enum PowerMode");
}

// `i` must be an index the reader got from kNames. The visit hands over the member pointer with
// its exact type, and the matching branch is chosen at compile time. A new alternative in Field
// needs its own branch, or the lambda would end without returning a value.
bool read_field(json::Reader& r, NavOptions& o, std::size_t i) {
  return std::visit(
      [&](auto member) -> bool {
        using T = std::remove_reference_t<decltype(o.*member)>;
        if constexpr (std::is_same_v<T, double>) return r.read_f64(o.*member);
        if constexpr (std::is_same_v<T, std::uint64_t>) return r.read_u64(o.*member);
        if constexpr (std::is_same_v<T, std::uint32_t>) return r.read_u32(o.*member);
        if constexpr (std::is_same_v<T, bool>) return r.read_bool(o.*member);
        if constexpr (std::is_same_v<T, PowerMode>) return read_power(r, o.*member);
      },
      kFields[i].field);
}

}  // namespace

std::optional<NavOptions> decode_options(std::string_view text) {
  std::string_view t = json::trim_unicode_whitespace(text);
  // Starts from the defaults, so a field the text does not name keeps its default: {"arrive_m":
  // 30} changes that one option alone.
  NavOptions o;
  if (t.empty()) return o;
  json::Reader r(t);
  const json::StructShape shape{"NavOptions", kNames, 0, 0};
  if (!r.read_struct(shape, [&](std::size_t i) { return read_field(r, o, i); }))
    return std::nullopt;
  // Text after the value spoils the whole decoding, even though the options themselves were read.
  if (!r.end()) return std::nullopt;
  return o;
}

// Options equal to their defaults are written too, so the result does not depend on the defaults
// in force when it is read.
json::Object options_to_json(const NavOptions& o) {
  json::Object out;
  for (const OptionField& f : kFields) {
    json::Value v = std::visit(
        [&](auto member) -> json::Value {
          using T = std::remove_cvref_t<decltype(o.*member)>;
          if constexpr (std::is_same_v<T, PowerMode>)
            return json::Value(power_mode_name(o.*member));
          else if constexpr (std::is_same_v<T, std::uint32_t>)
            return json::Value(std::uint64_t{o.*member});
          else
            return json::Value(o.*member);
        },
        f.field);
    json::set(out, f.name, std::move(v));
  }
  return out;
}

}  // namespace kelo
