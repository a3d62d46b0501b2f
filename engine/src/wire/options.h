// The options of a controller as JSON: decoding the text given to kelo_new
// and writing them back out (the journal header).
#pragma once

#include <optional>
#include <string_view>

#include "json/value.h"
#include "model/options.h"

namespace kelo {

// Decodes the options text: blank text gives the defaults; an object or an
// array of the fields in declaration order; any fault gives nullopt.
std::optional<NavOptions> decode_options(std::string_view text);

// All 37 options as one object, as the journal header writes them.
json::Object options_to_json(const NavOptions& o);

}  // namespace kelo
