// The JSON forms of a progress record: the "progress" object of the progress
// event and the body of the "report" event.
#include "wire/progress_json.h"

#include <cstring>

#include "core/round.h"
#include "wire/inputs.h"

namespace kelo {

namespace {

// One entry per remaining stop on every fix, {"id":...,"state":"..."} with
// commas between, written straight into the text: the id as the entry holds
// it ready, and the rest of the entry from a block made once per state.
void write_stop_entries(json::Buffer& out, const std::vector<StopStateEntry>& entries) {
  if (entries.empty()) return;
  constexpr std::size_t kTail = 24;  // `,"state":"` + the longest name (11) + `"}`
  constexpr std::string_view kState = ",\"state\":\"";
  struct Tail {
    char text[kTail];
    std::size_t size;
  };
  static_assert(static_cast<std::size_t>(StopState::Skipped) == 4, "five states, from 0");
  Tail tails[5];
  for (std::size_t k = 0; k < 5; ++k) {
    const std::string_view name = stop_state_name(static_cast<StopState>(k));
    Tail& t = tails[k];
    std::memcpy(t.text, kState.data(), kState.size());
    std::memcpy(t.text + kState.size(), name.data(), name.size());
    t.size = kState.size() + name.size();
    t.text[t.size++] = '"';
    t.text[t.size++] = '}';
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const StopStateEntry& e = entries[i];
    const auto k = static_cast<std::size_t>(e.state);
    const Tail& t = tails[k < 5 ? k : 0];
    if (e.quoted_id_size == 0) {
      out.append(i == 0 ? "{\"id\":" : ",{\"id\":");
      json::write_string(out, e.id);
      out.append(t.text, t.size);
      continue;
    }
    constexpr std::size_t kIdBytes = StopStateEntry::kQuotedIdBytes;
    char* q = out.room(7 + kIdBytes + kTail);
    *q = ',';
    q += i == 0 ? 0 : 1;
    std::memcpy(q, "{\"id\":", 6);
    q += 6;
    std::memcpy(q, e.quoted_id, kIdBytes);
    q += e.quoted_id_size;
    std::memcpy(q, t.text, kTail);
    out.end_at(q + t.size);
  }
}

}  // namespace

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
  w.numbers(p.stop_etas_s);
  w.end_array();
  w.key("stop_states").begin_array();
  write_stop_entries(w.out(), p.stop_states);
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
