// Service answers built from plain records, for the tests, the fuzz targets,
// the benchmarks and the simulator: routing answers (legs with their shapes,
// maneuvers, summaries and spans; listed stops, session, switches, traffic,
// alternatives) and the map-matching answers of free drive.
//
// Members are written in the routing service's own order and left out when
// they are empty or absent, so an answer says only what its records set.
// Numbers are written in their shortest round-trip digits: the engine reads
// back exactly the doubles given here. Every record has a `more` text of raw
// members written last, for what no field names, malformed values included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geo/lnglat.h"
#include "testing/places.h"
#include "testing/polyline.h"

namespace kelo::test {

// ---- routing answers

struct AnswerManeuver {
  std::size_t begin = 0;  // "begin_shape_index"
  double time_s = 10.0;
  // The verbal texts, each left out when empty.
  std::string pre;                 // "verbal_pre_transition_instruction"
  std::string alert;               // "verbal_transition_alert_instruction"
  std::string post;                // "verbal_post_transition_instruction"
  std::optional<int> type = 1;     // 1 is a departure
  std::string instruction = "go";  // left out when empty
  std::optional<std::size_t> end;  // "end_shape_index"
  std::optional<double> length;    // in the answer's units
  std::optional<double> cost;
  std::string succinct;  // "verbal_succinct_transition_instruction"
  std::vector<std::string> street_names;
  std::optional<int> bearing_before;
  std::optional<int> bearing_after;
  bool highway = false;  // written only when set
  bool toll = false;     // written only when set
  std::string lanes;     // raw JSON array, left out when empty
  std::string sign;      // raw JSON object, left out when empty
  std::string more;
};

// A span of shape indexes; a speed limit's is in whole km/h, null when unknown.
struct IndexSpan {
  std::size_t from = 0;
  std::size_t to = 0;
};
struct LimitSpan {
  std::size_t from = 0;
  std::size_t to = 0;
  std::optional<int> kph;
};

// A leg's "attributes": left out when it has no span and no raw text.
struct AnswerAttributes {
  std::vector<LimitSpan> speed_limits;
  std::vector<IndexSpan> tunnels;
  std::string raw;  // the whole object as raw JSON, in place of the spans
};

struct AnswerLeg {
  std::vector<LngLat> shape;
  std::vector<AnswerManeuver> maneuvers;
  double time_s = 100.0;  // summary time
  AnswerAttributes attributes;
  double length = 1.0;  // summary length in the answer's units
  std::optional<double> cost;
  std::optional<bool> has_time_restrictions, has_toll, has_highway, has_ferry;
  std::string raw_maneuvers;  // the "maneuvers" array as raw JSON, in place of `maneuvers`
  std::string more;
};

// A location of the request ("break"), as the trip lists them.
struct AnswerLocation {
  LngLat at;
  std::string street;  // left out when empty
};

struct AnswerTrip {
  std::vector<AnswerLeg> legs;
  std::vector<AnswerLocation> locations;  // left out when empty
  double length = 2.0;                    // summary length in the answer's units
  std::optional<double> time_s;           // summary time; the legs' times added up when absent
  std::optional<double> cost;
  std::optional<bool> has_time_restrictions, has_toll, has_highway, has_ferry;
  std::string status_message;  // left out when empty
  std::optional<int> status;
  std::string units = "kilometers";
  std::string language;  // left out when empty
  std::string traffic;   // raw JSON: the engine passes it on as it stands
  std::string more;
};

// A stop the answer lists with the route.
struct AnswerStop {
  LngLat at;
  bool end = false;  // written only when set
  std::vector<std::int64_t> order_ids;
  std::optional<std::int64_t> stop_number;
  std::string approach;  // raw JSON object, left out when empty
  std::string extra;     // raw JSON object, left out when empty
  std::string more;
};

struct RouteAnswer {
  AnswerTrip trip;
  std::optional<std::vector<AnswerStop>> stops;
  std::optional<std::string> session;
  std::optional<bool> probes;
  std::optional<bool> progress;
  std::vector<RouteAnswer> alternatives;  // left out when empty
  std::string id;                         // left out when empty
  std::string more;
};

std::string to_text(const RouteAnswer& answer);

// The answer of one trip over these legs, with nothing else.
std::string route_answer(std::vector<AnswerLeg> legs);

// ---- map-matching answers (free drive)

// One edge of the matched part, by shape indexes.
struct MatchEdge {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<std::string> names;
  std::optional<int> speed_limit;  // whole km/h
  bool tunnel = false;             // written only when set
  std::string more;
};

// A street name over a span of the road ahead.
struct NameSpan {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string name;
};

// Where the fixes were matched.
struct MatchedPart {
  std::vector<LngLat> shape;
  std::vector<MatchEdge> edges;  // left out when empty
  std::string more;
};

// The road the vehicle is expected to follow from there.
struct AheadPart {
  std::vector<LngLat> shape;
  std::vector<NameSpan> names;  // left out when empty
  AnswerAttributes attributes;
  std::string more;
};

struct MatchAnswer {
  std::optional<MatchedPart> matched;
  std::optional<AheadPart> ahead;
  std::optional<std::string> session;
  std::optional<bool> probes;
  std::string more;
};

std::string to_text(const MatchAnswer& answer);

}  // namespace kelo::test
