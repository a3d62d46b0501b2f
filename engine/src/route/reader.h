// Reading a routing answer (a trip document) into the Route the controller
// follows. Lenient: apart from five faults, a missing or mistyped key gives a
// default.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "result.h"
#include "route/route.h"

namespace kelo {

// Reads one trip document (the answer itself or one of its alternatives).
// Faults: "no trip", "no legs", "a leg without its shape".
Result<Route> read_route(const json::Value& answer);

// Reads a whole answer: the trip and then the listed stops ("a stop without
// lat", "a stop without lng").
Result<Route> read_route_answer(const json::Value& answer);

// Decodes an encoded polyline (latitude first in the text) into points with
// longitude first. `precision` is the number of decimal digits (6 for answers).
std::vector<LngLat> decode_polyline(std::string_view text, int precision);

// One span of an attribute list: [from, to, value?].
struct RawSpan {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  const json::Value* value = nullptr;  // the third element, when there is one
};
// Reads [from, to, ...] arrays; anything of another shape, a negative from or
// from > to is skipped. `v` may be null.
std::vector<RawSpan> read_spans(const json::Value* v);

}  // namespace kelo
