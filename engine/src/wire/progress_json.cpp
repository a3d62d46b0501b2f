// The JSON forms of a progress record: the "progress" object of the progress
// event and the body of the "report" event.
#include "wire/progress_json.h"

#include <cstring>

#include "core/round.h"
#include "wire/inputs.h"

namespace kelo {

void write_progress(json::Writer& w, const Progress& p) {
  w.begin_object();
  w.key("along_leg_m").number(p.along_leg_m);
  if (p.calm) w.key("calm").boolean(true);
  if (p.estimated) w.key("estimated").boolean(true);
  if (p.lanes) w.key("lanes").value(*p.lanes);
  w.key("leg").uint64(p.leg);
  w.key("leg_left_m").number(p.leg_left_m);
  w.key("leg_left_s").number(p.leg_left_s);
  w.key("maneuver").uint64(p.maneuver);
  if (p.return_to_route) {
    w.key("return_to_route").begin_object();
    w.key("bearing_deg").number(p.return_to_route->bearing_deg);
    w.key("distance_m").number(p.return_to_route->distance_m);
    w.end_object();
  }
  if (p.road_name) w.key("road_name").string(*p.road_name);
  w.key("run_left_m").number(p.run_left_m);
  w.key("run_left_s").number(p.run_left_s);
  if (p.sign) w.key("sign").value(*p.sign);
  const Snap& s = p.snapped;
  w.key("snapped").begin_object();
  w.key("against").boolean(s.against);
  w.key("along_m").number(s.along_m);
  w.key("bearing").number(s.bearing);
  w.key("off_m").number(s.off_m);
  w.key("point").begin_object();
  w.key("lat").number(s.point.lat);
  w.key("lng").number(s.point.lng);
  w.end_object();
  w.key("seg").uint64(s.seg);
  w.end_object();
  if (p.speed_limit_kph) w.key("speed_limit_kph").number(*p.speed_limit_kph);
  w.key("stop_etas_s").begin_array();
  for (double eta : p.stop_etas_s) w.number(eta);
  w.end_array();
  w.key("stop_states").begin_array();
  // One entry per remaining stop on every fix: written straight into the
  // text, {"id":...,"state":"..."}, commas between entries.
  json::Buffer& out = w.out();
  for (std::size_t i = 0; i < p.stop_states.size(); ++i) {
    const StopStateEntry& e = p.stop_states[i];
    const std::string_view state = stop_state_name(e.state);
    // An id of usual length without escapes: the whole entry in one append.
    constexpr std::size_t kShortId = 64;
    if (e.id.size() <= kShortId && !json::has_escape(e.id)) {
      constexpr std::string_view kOpen = ",{\"id\":\"";
      constexpr std::string_view kState = "\",\"state\":\"";
      char buf[kOpen.size() + kShortId + kState.size() + 16];
      char* q = buf;
      const std::string_view open = i == 0 ? kOpen.substr(1) : kOpen;
      std::memcpy(q, open.data(), open.size());
      q += open.size();
      std::memcpy(q, e.id.data(), e.id.size());
      q += e.id.size();
      std::memcpy(q, kState.data(), kState.size());
      q += kState.size();
      std::memcpy(q, state.data(), state.size());  // at most 11 bytes
      q += state.size();
      *q++ = '"';
      *q++ = '}';
      out.append(buf, static_cast<std::size_t>(q - buf));
      continue;
    }
    out.append(i == 0 ? "{\"id\":" : ",{\"id\":");
    json::write_string(out, e.id);
    out.append(",\"state\":\"").append(state).append("\"}");
  }
  w.end_array();
  w.key("to_next_maneuver_m").number(p.to_next_maneuver_m);
  w.end_object();
}

std::optional<json::Value> build_report_body(std::int64_t time_ms, double run_left_s,
                                             double run_left_m, bool estimated,
                                             const json::Value* traffic,
                                             std::span<const NavStop> stops,
                                             std::span<const double> etas_s,
                                             const StopStates& states) {
  json::Array entries;
  const std::size_t count = stops.size() < etas_s.size() ? stops.size() : etas_s.size();
  for (std::size_t i = 0; i < count; ++i) {
    const NavStop& stop = stops[i];
    const StopState state = state_of(states, stop.id);
    // Served stops are of no interest to whoever waits for the vehicle.
    if (state == StopState::Done || state == StopState::Skipped) continue;
    json::Array order_ids;
    order_ids.reserve(stop.order_ids.size());
    for (std::int64_t id : stop.order_ids) order_ids.emplace_back(id);
    json::Object entry;
    entry.reserve(4);
    entry.set("drive_s", round_to_int(etas_s[i]));
    entry.set("order_ids", std::move(order_ids));
    entry.set("state", stop_state_name(state));
    entry.set("stop_number", stop.stop_number ? json::Value(*stop.stop_number) : json::Value());
    entries.emplace_back(std::move(entry));
  }
  if (entries.empty()) return std::nullopt;

  json::Object body;
  body.reserve(6);
  body.set("estimated", estimated);
  body.set("run_left_m", round_to_int(run_left_m));
  body.set("run_left_s", round_to_int(run_left_s));
  body.set("stops", std::move(entries));
  body.set("time_ms", time_ms);
  body.set("traffic", traffic ? *traffic : json::Value());
  return json::Value(std::move(body));
}

}  // namespace kelo
