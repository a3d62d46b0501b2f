// The records the host passes in as JSON text: stops, start and free-drive
// parameters, stop-id and avoid lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "result.h"

namespace kelo {

// A position in degrees, longitude first.
struct LngLat {
  double lng = 0.0;
  double lat = 0.0;
  friend bool operator==(const LngLat&, const LngLat&) = default;
};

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

struct StartParams {
  LngLat from;
  std::optional<double> heading;
  std::vector<NavStop> stops;
  std::string costing = "auto";
  std::string language = "en-US";
  std::string units = "kilometers";
  json::Object extra;
  std::uint8_t alternatives = 0;
  std::vector<std::string> avoid;
};

struct FreeDriveParams {
  std::string costing = "auto";
  std::string language = "en-US";
  std::string units = "kilometers";
  json::Object extra;
};

// Each reader takes the whole argument text (one value followed only by JSON
// whitespace) and gives the record or the reader's fault text.
Result<StartParams> read_start_params(std::string_view text);
// Blank text (after trimming Unicode whitespace) gives the defaults.
Result<FreeDriveParams> read_free_drive_params(std::string_view text);
Result<std::vector<NavStop>> read_stop_list(std::string_view text);
Result<std::vector<std::string>> read_stop_ids(std::string_view text);
Result<std::vector<std::string>> read_avoid_list(std::string_view text);

// Keeps "tolls", "highways", "ferries" and "unpaved" (exact words) once each,
// in that order; every other word is dropped.
std::vector<std::string> canonical_avoid(const std::vector<std::string>& words);

// Output forms. A stop is written with "id", "at", "order_ids", "stop_number"
// (null when absent) and "is_end" always, "approach_m", "arrive_m" and
// "approach" only when present, "extra" only when not empty. `state`, when
// given, adds the "state" key of the stop queries.
void write_lnglat(json::Writer& w, const LngLat& p);
void write_stop(json::Writer& w, const NavStop& s, std::string_view state = {});
void write_stops(json::Writer& w, const std::vector<NavStop>& stops);

}  // namespace kelo
