// The host's records as JSON text: reading stops, start and free-drive
// parameters, stop-id and avoid lists, and writing stops and positions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/writer.h"
#include "model/inputs.h"

namespace kelo {

// Each reader takes the whole argument text (one value followed only by JSON
// whitespace) and gives the record or the reader's fault text.
Result<StartParams> read_start_params(std::string_view text);
// Blank text (after trimming Unicode whitespace) gives the defaults.
Result<FreeDriveParams> read_free_drive_params(std::string_view text);
Result<std::vector<NavStop>> read_stop_list(std::string_view text);
Result<std::vector<std::string>> read_stop_ids(std::string_view text);
Result<std::vector<std::string>> read_avoid_list(std::string_view text);

// Output forms. A stop is written with "id", "at", "order_ids", "stop_number"
// (null when absent) and "is_end" always, "approach_m", "arrive_m" and
// "approach" only when present, "extra" only when not empty. `state`, when
// given, adds the "state" key of the stop queries.
void write_lnglat(json::Writer& w, const LngLat& p);
void write_stop(json::Writer& w, const NavStop& s, std::string_view state = {});
void write_stops(json::Writer& w, const std::vector<NavStop>& stops);
void write_strings(json::Writer& w, const std::vector<std::string>& words);
// Every field, defaults included, "extra" as {} when empty: the records as the
// journal keeps them, to be read back by the readers above.
void write_start_params(json::Writer& w, const StartParams& p);
void write_free_drive_params(json::Writer& w, const FreeDriveParams& p);

}  // namespace kelo
