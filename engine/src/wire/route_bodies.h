// The routing request of a "need_route" event and the three ready-made
// bodies for three kinds of routing back end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "model/inputs.h"

namespace kelo {

struct RouteRequest {
  LngLat from;                    // vehicle position, or the start position
  std::optional<double> heading;  // degrees, when known
  std::vector<NavStop> stops;     // still to drive to, in order
  std::string costing = kDefaultCosting;
  std::string language = kDefaultLanguage;
  std::string units = kDefaultUnits;
  json::Object extra;             // merged into the open and spath bodies
  std::uint8_t alternatives = 0;  // alternative routes wanted
  std::vector<std::string> avoid;
  friend bool operator==(const RouteRequest&, const RouteRequest&) = default;
};

// The three bodies, written as JSON objects. The caller's extra keys go into
// the open and spath bodies.
void write_superroute_body(json::Writer& w, const RouteRequest& r);
void write_open_body(json::Writer& w, const RouteRequest& r,
                     const std::optional<std::string>& session, bool live_traffic);
void write_spath_body(json::Writer& w, const RouteRequest& r);

// The "request" object of the event: all nine keys.
void write_route_request(json::Writer& w, const RouteRequest& r);

}  // namespace kelo
