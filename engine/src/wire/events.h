// The events a command answers with, in the order the controller decided
// them, and their JSON form. Each event is written as one object whose "type"
// names it; keys come out in ascending byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "model/inputs.h"
#include "route/route.h"
#include "tracking/probes.h"
#include "tracking/progress.h"
#include "tracking/voice.h"
#include "wire/route_bodies.h"
#include "wire/route_json.h"

namespace kelo {

enum class Mode : std::uint8_t { Idle, Loading, Guiding, Rerouting, Arrived, Failed, FreeDrive };
enum class RerouteReason : std::uint8_t {
  OffRoute,
  StopsChanged,
  Traffic,
  Alternative,
  OptionsChanged
};
// Only the first three are written; Match marks a map-matching request.
enum class RoutePurpose : std::uint8_t { Start, Reroute, TrafficCheck, Match };

std::string_view mode_name(Mode m);
std::string_view reroute_reason_name(RerouteReason r);
std::string_view route_purpose_name(RoutePurpose p);

namespace ev {

struct State {
  Mode mode;
};
struct RouteEv {
  std::shared_ptr<const Route> route;  // the installed route, shared, never changed
};
// Points at the controller's latest progress record, which lives at least
// until the command's events are written.
struct ProgressEv {
  const Progress* progress;
};
struct AnnouncementEv {
  Announcement announcement;
  std::shared_ptr<const Route> route;  // holds the announcement's text
};
struct Arrive {
  std::optional<NavStop> stop;  // null when there is no stop record for the leg
  std::uint64_t leg = 0;
};
struct Approach {
  NavStop stop;
  std::uint64_t leg = 0;
  double distance_m = 0.0;
};
struct LeftUnfinished {
  NavStop stop;
  double distance_m = 0.0;
};
struct Reroute {
  RerouteReason reason;
};
struct NeedRoute {
  std::uint64_t id = 0;
  RoutePurpose purpose = RoutePurpose::Start;
  std::optional<RerouteReason> reason;
  RouteRequest request;
  std::optional<std::string> session;
  bool live_traffic = true;
};
struct FasterRoute {
  double length_m = 0.0;  // of the offered route
  double time_s = 0.0;
  std::optional<json::Value> traffic;
  double saves_s = 0.0;
  bool taken = false;
};
struct Speeding {
  double limit_kph = 0.0;
  double speed_kph = 0.0;
};
struct SpeedingEnded {};
struct Connection {
  bool online = true;
};
struct ReturnToRoute {
  double bearing_deg = 0.0;
  double distance_m = 0.0;
};
struct Alternatives {
  std::vector<AlternativeSummary> routes;  // empty: the offer is withdrawn
};
struct NeedMatch {
  std::uint64_t id = 0;
  json::Value body;
};
struct Probe {
  std::vector<ProbeSample> samples;
};
struct Report {
  json::Value body;
};

}  // namespace ev

using Event =
    std::variant<ev::State, ev::RouteEv, ev::ProgressEv, ev::AnnouncementEv, ev::Arrive,
                 ev::Approach, ev::LeftUnfinished, ev::Reroute, ev::NeedRoute, ev::FasterRoute,
                 ev::Speeding, ev::SpeedingEnded, ev::Connection, ev::ReturnToRoute,
                 ev::Alternatives, ev::NeedMatch, ev::Probe, ev::Report>;

using Events = std::vector<Event>;

// The "type" string of an event.
std::string_view event_type(const Event& e);

void event_to_json(json::Writer& w, const Event& e);
// About how long the text of the events is (a little more as a rule), so
// that room for it can be taken at once: a "route" event of a long route
// runs to tens of megabytes, and growing the text step by step would copy it
// each time.
std::size_t events_text_size_hint(const Events& events);
// Appends the compact JSON array of the events to `out`.
void events_to_json_array(json::Buffer& out, const Events& events);

}  // namespace kelo
