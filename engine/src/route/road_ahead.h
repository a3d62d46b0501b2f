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

// Fails with "no road" when fewer than two points are known. The answer is a
// parsed document (what the controller reads) or a value in memory.
Result<RoadAhead> read_match_answer(json::Node answer);
Result<RoadAhead> read_match_answer(const json::Value& answer);

}  // namespace kelo
