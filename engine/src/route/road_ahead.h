// Reading a map-matching answer into the road being driven and the road ahead.
#pragma once

#include "core/result.h"
#include "json/document.h"
#include "json/value.h"
#include "route/route.h"

namespace kelo {

struct RoadAhead {
  Leg leg;                     // matched shape then ahead shape, with their spans
  double matched_end_m = 0.0;  // along distance of the last matched point
};

// Reads an answer of the map-matching service, parsed as a document. Fails
// with "no road" when fewer than two points are known.
Result<RoadAhead> read_match_answer(json::Node answer);

}  // namespace kelo
