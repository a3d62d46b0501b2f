// The route the controller follows, as read from a routing answer: legs with
// their decoded shape and the distance along it at every shape point,
// maneuvers with the texts to speak, and spans of speed limits, tunnels and
// road names over the shape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geo/geodesy.h"
#include "json/value.h"
#include "model/inputs.h"

namespace kelo {

struct Maneuver {
  std::int64_t type = 0;  // the routing service's maneuver type number
  std::string instruction;
  std::optional<std::string> verbal_alert;     // spoken far ahead of the maneuver
  std::optional<std::string> verbal_pre;       // spoken just before it
  std::optional<std::string> verbal_post;      // spoken after it
  std::optional<std::string> verbal_succinct;  // kept and written, never spoken
  std::uint64_t begin_shape_index = 0;         // indices into the leg's shape, unchecked
  std::uint64_t end_shape_index = 0;
  double length_m = 0.0;
  double time_s = 0.0;
  std::vector<std::string> street_names;
  std::optional<double> bearing_after;
  std::optional<json::Value> lanes;  // copied raw from the answer
  std::optional<json::Value> sign;
  friend bool operator==(const Maneuver&, const Maneuver&) = default;
};

// A span covers the segments whose start index seg has from <= seg < max(to, from + 1).
struct SpeedLimitSpan {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::optional<double> limit;  // in the service's unit, shown as km/h
  friend bool operator==(const SpeedLimitSpan&, const SpeedLimitSpan&) = default;
};

struct TunnelSpan {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  friend bool operator==(const TunnelSpan&, const TunnelSpan&) = default;
};

struct NameSpan {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::string name;
  friend bool operator==(const NameSpan&, const NameSpan&) = default;
};

struct Leg {
  std::vector<LngLat> shape;  // decoded polyline
  std::vector<double> cum;    // metres from the first shape point to each point
  std::vector<Maneuver> maneuvers;
  std::vector<SpeedLimitSpan> speed_limits;
  std::vector<TunnelSpan> tunnels;
  std::vector<NameSpan> names;  // filled only for the free-drive road
  double length_m = 0.0;        // the service's summary length, in metres
  double time_s = 0.0;          // the service's summary time
  bool has_toll = false;
  bool has_highway = false;
  bool has_ferry = false;

  // Length measured along the shape: the last cumulative distance, 0 when empty.
  double shape_length() const { return cum.empty() ? 0.0 : cum.back(); }
  friend bool operator==(const Leg&, const Leg&) = default;
};

// The point `s` metres along the leg's shape (clamped to the shape).
inline AlongPoint point_at_along(const Leg& leg, double s) {
  return point_at_along(leg.shape, leg.cum, s);
}

struct Route {
  std::vector<Leg> legs;
  std::vector<NavStop> stops;       // the stops the answer lists
  std::vector<Route> alternatives;  // alternative routes of the same answer
  double length_m = 0.0;
  double time_s = 0.0;
  bool has_toll = false;
  bool has_highway = false;
  bool has_ferry = false;
  std::optional<json::Value> traffic;  // the trip's "traffic" object, copied whole
  std::string language = "en-US";
  bool stops_without_session = false;
  std::optional<bool> probes;    // the answer's "probes" switch
  std::optional<bool> progress;  // the answer's "progress" switch
  friend bool operator==(const Route&, const Route&) = default;
};

}  // namespace kelo
