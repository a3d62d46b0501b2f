// Reading a routing answer (a trip document) into the Route the controller
// follows. Lenient: apart from five faults, a missing or mistyped key gives a
// default.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/document.h"
#include "json/value.h"
#include "json/value_view.h"
#include "route/route.h"

namespace kelo {

// Reads one trip document (the answer itself or one of its alternatives).
// Faults: "no trip", "no legs", "a leg without its shape". The answer is
// either a parsed document (what the controller reads) or a value in memory;
// both are read by the same rules.
Result<Route> read_route(json::Node answer);
Result<Route> read_route(const json::Value& answer);

// Reads a whole answer: the trip and then the listed stops ("a stop without
// lat", "a stop without lng").
Result<Route> read_route_answer(json::Node answer);
Result<Route> read_route_answer(const json::Value& answer);

// One span of an attribute list, [from, to, value?], over a view of the
// answer (json::Node or json::ValueView): `value` is the third element, or
// nothing when there is none.
template <class V>
struct SpanOf {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  V value;
};
// Reads [from, to, ...] arrays; anything of another shape, a negative from or
// from > to is skipped. Nothing (a missing key) gives no spans.
std::vector<SpanOf<json::Node>> read_spans(json::Node v);
std::vector<SpanOf<json::ValueView>> read_spans(json::ValueView v);

// The same over a value in memory.
struct RawSpan {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  const json::Value* value = nullptr;  // the third element, when there is one
};
// Reads [from, to, ...] arrays; anything of another shape, a negative from or
// from > to is skipped. `v` may be null.
std::vector<RawSpan> read_spans(const json::Value* v);

}  // namespace kelo
