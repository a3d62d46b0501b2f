// UTF-8 helpers for the texts the host hands in.
#pragma once

#include <string>
#include <string_view>

namespace kelo::json {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid_utf8(std::string_view s);

// Removes leading and trailing Unicode White_Space characters (space, tab,
// line feed, carriage return, vertical tab, form feed, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Expects valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view s);

}  // namespace kelo::json
