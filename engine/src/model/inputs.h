// The records the host passes in: stops, position fixes, start and free-drive
// parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geo/lnglat.h"
#include "json/value.h"

namespace kelo {

struct NavStop {
  std::string id;                       // identity used by stop commands and stop states
  LngLat at;                            // where the stop is
  std::vector<std::int64_t> order_ids;  // the host's order numbers served here
  std::optional<std::int64_t> stop_number;
  bool is_end = false;
  std::optional<double> approach_m;     // own "approach" distance, else the option
  std::optional<double> arrive_m;       // own arrival radius, else the option
  std::optional<json::Value> approach;  // pass-through; "portal" and "walk_m" are read from it
  json::Object extra;                   // pass-through, empty when not given
  friend bool operator==(const NavStop&, const NavStop&) = default;
};

// One position fix as the host gives it. Absent optionals were passed as
// NaN or infinity.
struct Fix {
  std::optional<double> speed;     // metres per second
  std::optional<double> course;    // degrees
  std::optional<double> accuracy;  // metres
  double lng = 0.0;
  double lat = 0.0;
  std::int64_t time = 0;  // milliseconds of the host's clock
  LngLat position() const { return {lng, lat}; }
  double speed_or_zero() const { return speed ? *speed : 0.0; }
  friend bool operator==(const Fix&, const Fix&) = default;
};

// What a trip asks the services when the host does not say: driving, with
// American English narrative, in kilometres. Every record that carries the
// trip's settings starts from these.
inline constexpr const char kDefaultCosting[] = "auto";
inline constexpr const char kDefaultLanguage[] = "en-US";
inline constexpr const char kDefaultUnits[] = "kilometers";

struct StartParams {
  LngLat from;
  std::optional<double> heading;
  std::vector<NavStop> stops;
  std::string costing = kDefaultCosting;
  std::string language = kDefaultLanguage;
  std::string units = kDefaultUnits;
  json::Object extra;
  std::uint8_t alternatives = 0;
  std::vector<std::string> avoid;
};

struct FreeDriveParams {
  std::string costing = kDefaultCosting;
  std::string language = kDefaultLanguage;
  std::string units = kDefaultUnits;
  json::Object extra;
};

// Keeps "tolls", "highways", "ferries" and "unpaved" (exact words) once each,
// in that order; every other word is dropped.
std::vector<std::string> canonical_avoid(const std::vector<std::string>& words);

}  // namespace kelo
