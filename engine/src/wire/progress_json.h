// The JSON forms of a progress record: the "progress" object of the progress
// event and the body of the "report" event.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "json/value.h"
#include "json/writer.h"
#include "model/inputs.h"
#include "model/stop_state.h"
#include "tracking/progress.h"

namespace kelo {

void write_progress(json::Writer& w, const Progress& p);

// The report body, or nullopt when no remaining stop is pending, approaching
// or awaiting. `stops` are the stops from the current one on; `etas_s[i]`
// pairs with `stops[i]`.
std::optional<json::Value> build_report_body(std::int64_t time_ms, double run_left_s,
                                             double run_left_m, bool estimated,
                                             const json::Value* traffic,
                                             std::span<const NavStop> stops,
                                             std::span<const double> etas_s,
                                             const StopStates& states);

}  // namespace kelo
