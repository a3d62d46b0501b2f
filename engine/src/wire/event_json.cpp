#include <type_traits>

#include "wire/events.h"
#include "wire/inputs.h"
#include "wire/progress_json.h"
#include "wire/route_bodies.h"
#include "wire/route_json.h"

namespace kelo {

std::string_view mode_name(Mode m) {
  switch (m) {
    case Mode::Idle:
      return "idle";
    case Mode::Loading:
      return "loading";
    case Mode::Guiding:
      return "guiding";
    case Mode::Rerouting:
      return "rerouting";
    case Mode::Arrived:
      return "arrived";
    case Mode::Failed:
      return "failed";
    case Mode::FreeDrive:
      return "free_drive";
  }
  return "idle";
}

std::string_view reroute_reason_name(RerouteReason r) {
  switch (r) {
    case RerouteReason::OffRoute:
      return "off_route";
    case RerouteReason::StopsChanged:
      return "stops_changed";
    case RerouteReason::Traffic:
      return "traffic";
    case RerouteReason::Alternative:
      return "alternative";
    case RerouteReason::OptionsChanged:
      return "options_changed";
  }
  return "off_route";
}

std::string_view route_purpose_name(RoutePurpose p) {
  switch (p) {
    case RoutePurpose::Start:
      return "start";
    case RoutePurpose::Reroute:
      return "reroute";
    case RoutePurpose::TrafficCheck:
      return "traffic_check";
    case RoutePurpose::Match:
      break;
  }
  return "start";
}

namespace {

// About how long a "need_route" event is: each stop appears four times (its
// record in the request and its coordinates in each of the three bodies),
// about 300 bytes in all.
std::size_t need_route_size_hint(const ev::NeedRoute& e) {
  constexpr std::size_t kBytesPerStop = 320;
  return 1024 + e.request.stops.size() * kBytesPerStop;
}

struct TypeName {
  std::string_view operator()(const ev::State&) const { return "state"; }
  std::string_view operator()(const ev::RouteEv&) const { return "route"; }
  std::string_view operator()(const ev::ProgressEv&) const { return "progress"; }
  std::string_view operator()(const ev::AnnouncementEv&) const { return "announcement"; }
  std::string_view operator()(const ev::Arrive&) const { return "arrive"; }
  std::string_view operator()(const ev::Approach&) const { return "approach"; }
  std::string_view operator()(const ev::LeftUnfinished&) const { return "left_unfinished"; }
  std::string_view operator()(const ev::Reroute&) const { return "reroute"; }
  std::string_view operator()(const ev::NeedRoute&) const { return "need_route"; }
  std::string_view operator()(const ev::FasterRoute&) const { return "faster_route"; }
  std::string_view operator()(const ev::Speeding&) const { return "speeding"; }
  std::string_view operator()(const ev::SpeedingEnded&) const { return "speeding_ended"; }
  std::string_view operator()(const ev::Connection&) const { return "connection"; }
  std::string_view operator()(const ev::ReturnToRoute&) const { return "return_to_route"; }
  std::string_view operator()(const ev::Alternatives&) const { return "alternatives"; }
  std::string_view operator()(const ev::NeedMatch&) const { return "need_match"; }
  std::string_view operator()(const ev::Probe&) const { return "probe"; }
  std::string_view operator()(const ev::Report&) const { return "report"; }
};

// Writes the keys that sort before "type"; every event's keys do.
struct Payload {
  json::Writer& w;

  void operator()(const ev::State& e) const { w.key("state").name(mode_name(e.mode)); }
  void operator()(const ev::RouteEv& e) const {
    w.key("route");
    write_route(w, *e.route);
  }
  void operator()(const ev::ProgressEv& e) const {
    w.key("progress");
    write_progress(w, *e.progress);
  }
  void operator()(const ev::AnnouncementEv& e) const {
    const Announcement& a = e.announcement;
    w.key("announcement").begin_object();
    w.key("kind").name(announcement_kind_name(a.kind));
    w.key("leg").uint64(a.leg);
    w.key("maneuver").uint64(a.maneuver);
    w.key("text").string(a.text);
    w.end_object();
  }
  void operator()(const ev::Arrive& e) const {
    w.key("leg").uint64(e.leg);
    w.key("stop");
    if (e.stop)
      write_stop(w, *e.stop);
    else
      w.null();
  }
  void operator()(const ev::Approach& e) const {
    w.key("distance_m").number(e.distance_m);
    w.key("leg").uint64(e.leg);
    w.key("stop");
    write_stop(w, e.stop);
  }
  void operator()(const ev::LeftUnfinished& e) const {
    w.key("distance_m").number(e.distance_m);
    w.key("stop");
    write_stop(w, e.stop);
  }
  void operator()(const ev::Reroute& e) const {
    w.key("reason").name(reroute_reason_name(e.reason));
  }
  void operator()(const ev::NeedRoute& e) const {
    w.key("id").uint64(e.id);
    w.key("open_body");
    write_open_body(w, e.request, e.session, e.live_traffic);
    w.key("purpose").name(route_purpose_name(e.purpose));
    w.key("reason");
    if (e.reason && e.purpose == RoutePurpose::Reroute)
      w.name(reroute_reason_name(*e.reason));
    else
      w.null();
    w.key("request");
    write_route_request(w, e.request);
    w.key("spath_body");
    write_spath_body(w, e.request);
    w.key("superroute_body");
    write_superroute_body(w, e.request);
  }
  void operator()(const ev::FasterRoute& e) const {
    w.key("length_m").number(e.length_m);
    w.key("saves_s").number(e.saves_s);
    w.key("taken").boolean(e.taken);
    w.key("time_s").number(e.time_s);
    w.key("traffic");
    if (e.traffic)
      w.value(*e.traffic);
    else
      w.null();
  }
  void operator()(const ev::Speeding& e) const {
    w.key("limit_kph").number(e.limit_kph);
    w.key("speed_kph").number(e.speed_kph);
  }
  void operator()(const ev::SpeedingEnded&) const {}
  void operator()(const ev::Connection& e) const { w.key("online").boolean(e.online); }
  void operator()(const ev::ReturnToRoute& e) const {
    w.key("bearing_deg").number(e.bearing_deg);
    w.key("distance_m").number(e.distance_m);
  }
  void operator()(const ev::Alternatives& e) const {
    w.key("routes");
    write_alternatives(w, e.routes);
  }
  void operator()(const ev::NeedMatch& e) const {
    w.key("body").value(e.body);
    w.key("id").uint64(e.id);
  }
  void operator()(const ev::Probe& e) const {
    w.key("samples").begin_array();
    for (const ProbeSample& s : e.samples) {
      w.begin_object();
      w.key("course").optional_number(s.course);
      w.key("lat").number(s.at.lat);
      w.key("lng").number(s.at.lng);
      w.key("speed").optional_number(s.speed);
      w.key("time").int64(s.time);
      w.end_object();
    }
    w.end_array();
  }
  void operator()(const ev::Report& e) const { w.key("body").value(e.body); }
};

}  // namespace

std::string_view event_type(const Event& e) {
  return std::visit(TypeName{}, e);
}

void event_to_json(json::Writer& w, const Event& e) {
  w.begin_object();
  std::visit(Payload{w}, e);
  w.key("type").name(event_type(e));
  w.end_object();
}

std::size_t events_text_size_hint(const Events& events) {
  std::size_t bytes = 0;
  for (const Event& e : events) {
    if (const auto* r = std::get_if<ev::RouteEv>(&e)) {
      if (r->route) bytes += route_text_size_hint(*r->route);
    } else if (const auto* n = std::get_if<ev::NeedRoute>(&e)) {
      bytes += need_route_size_hint(*n);
    } else if (const auto* p = std::get_if<ev::ProgressEv>(&e)) {
      // The progress object, and for each remaining stop its time and entry.
      if (p->progress) bytes += 2048 + p->progress->stop_states.size() * 96;
    }
  }
  return bytes;
}

void events_to_json_array(json::Buffer& out, const Events& events) {
  json::Writer w(out);
  w.begin_array();
  for (const Event& e : events) event_to_json(w, e);
  w.end_array();
}

}  // namespace kelo
