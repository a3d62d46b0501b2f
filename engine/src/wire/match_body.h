// The body of a "need_match" event: the recent fixes and the free-drive
// parameters for the host's map-matching service.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "json/value.h"
#include "model/inputs.h"

namespace kelo {

json::Value build_match_body(const std::deque<Fix>& trace, const FreeDriveParams& params,
                             const std::optional<std::string>& session);

}  // namespace kelo
