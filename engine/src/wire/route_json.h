// The route object of the "route" event and of route parsing, and the
// alternatives list.
#pragma once

#include <cstddef>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/writer.h"
#include "route/route.h"

namespace kelo {

void write_route(json::Writer& w, const Route& r);
// About how long the text write_route gives is (a little more as a rule): a
// route's text runs to about 44 bytes a shape point (two coordinates and a
// distance along the leg).
std::size_t route_text_size_hint(const Route& r);
void write_leg(json::Writer& w, const Leg& leg);
void write_maneuver(json::Writer& w, const Maneuver& m);

// One alternative on offer, reduced to what the driver compares.
struct AlternativeSummary {
  std::uint64_t index = 0;  // what the host passes to choose it
  double time_s = 0.0;
  double length_m = 0.0;
  bool toll = false;
  bool highway = false;
  bool ferry = false;
  double delta_time_s = 0.0;  // minus the first leg of the guided route
  double delta_length_m = 0.0;
  std::vector<LngLat> shape;
};
// Writes the array of alternative objects (the "routes" of the event).
void write_alternatives(json::Writer& w, const std::vector<AlternativeSummary>& alts);

// kelo_route_parse: the route object for a routing answer text, or
// {"error": text}. A missing text (absent or not UTF-8) is "not JSON".
json::Buffer route_parse_text(std::optional<std::string_view> text);
// Its error object, {"error": message}: also the answer when the memory runs
// out while parsing ("out of memory").
json::Buffer route_parse_error(std::string_view message);

}  // namespace kelo
