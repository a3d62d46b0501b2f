// Choosing one of the supported narrative languages for a device locale.
#pragma once

#include <string_view>

namespace kelo {

// One of the 14 supported tags; "en-US" when nothing matches. The locale must
// be valid UTF-8 (callers pass "" otherwise).
std::string_view language_for(std::string_view locale);

}  // namespace kelo
