#pragma once

#include <string>
#include <vector>

#include "json/value.h"
#include "model/inputs.h"
#include "tracking/motion.h"

namespace kelo {

// The JSON forms the journal writes the host's inputs in; each reads back
// with the same decoders the exports use.
json::Value fix_value(const Fix& f);
json::Value strings_value(const std::vector<std::string>& words);
json::Value stop_value(const NavStop& s);
json::Value stops_value(const std::vector<NavStop>& stops);
json::Value start_params_value(const StartParams& p);
json::Value free_drive_params_value(const FreeDriveParams& p);

json::Object motion_to_json(const MotionState& m);
bool motion_from_json(const json::Value& v, MotionState& m);

}  // namespace kelo
