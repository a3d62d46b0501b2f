// Reading a routing answer (a trip document) into the Route the controller
// follows. Lenient: apart from five faults, a missing or mistyped key gives a
// default.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/document.h"
#include "route/route.h"

namespace kelo {

// Reads a whole answer of the routing service, parsed as a document: the trip
// (the answer itself or its "trip") with its alternatives, then the listed
// stops. Faults: "no trip", "no legs", "a leg without its shape", "a stop
// without lat", "a stop without lng".
Result<Route> read_route_answer(json::Node answer);

// One span of an attribute list, [from, to, value?]: `value` is the third
// element, or nothing when there is none.
template <class V>
struct SpanOf {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  V value;
};
// Reads [from, to, ...] arrays; anything of another shape, a negative from or
// from > to is skipped. Nothing (a missing key) gives no spans.
std::vector<SpanOf<json::Node>> read_spans(json::Node v);

}  // namespace kelo
