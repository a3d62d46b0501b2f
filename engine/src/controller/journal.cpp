// The journal: a header line with the options and the state a replay needs,
// then one line per command describing its input, written before the command
// changes anything.
#include "wire/journal.h"
#include "controller/controller.h"
#include "json/writer.h"
#include "kelo_version.h"
#include "wire/options.h"

namespace kelo {

void Controller::write_journal_line(std::string_view call, bool own_time, json::Object input) {
  json::Object line;
  json::set(line, "call", call);
  if (!own_time) json::set(line, "t", now ? json::Value(*now) : json::Value());
  for (json::Member& m : input) json::set(line, m.key, std::move(m.value));
  journal_lines.push_back(json::to_text(json::Value(std::move(line))));
}

void Controller::journal(bool on) {
  if (on == journal_on) return;
  journal_on = on;
  if (!on) return;
  json::Object carried{
      {"last", last ? fix_value(*last) : json::Value()},
      {"last_reroute", last_reroute == kLongAgoMs ? json::Value() : json::Value(last_reroute)},
      {"motion", motion_to_json(motion)},
      {"next_id", next_id},
      {"now", now ? json::Value(*now) : json::Value()},
      {"ticking", ticking},
  };
  json::Object header{
      {"carried", std::move(carried)},
      {"journal", 1},
      {"kelo", std::string_view(KELO_VERSION_STRING)},
      {"options", options_to_json(options)},
      {"state", mode_name(mode)},
  };
  journal_lines.push_back(json::to_text(json::Value(std::move(header))));
}

std::string Controller::journal_take() {
  std::string text;
  std::size_t size = 0;
  for (const std::string& l : journal_lines) size += l.size() + 1;
  text.reserve(size);
  for (const std::string& l : journal_lines) {
    text += l;
    text += '\n';
  }
  journal_lines.clear();
  journal_lines.shrink_to_fit();
  return text;
}

void Controller::motion_sample(std::int64_t t, double yaw_rate, double acc_x, double acc_y) {
  journal_call("motion", true, [&] {
    return json::Object{{"m", json::Array{json::Value(t), json::Value(yaw_rate), json::Value(acc_x),
                                          json::Value(acc_y)}}};
  });
  if (options.motion) motion_sensor_update(motion, t, yaw_rate, acc_x, acc_y);
}

void Controller::write_stop_states(std::string& out) const {
  json::Writer w(out);
  w.begin_array();
  auto entry = [&](const NavStop& s) {
    w.begin_object();
    w.key("id").string(s.id);
    w.key("state").string(stop_state_name(stop_state_of(s.id)));
    w.end_object();
  };
  for (const NavStop& s : passed_stops) entry(s);
  for (const NavStop& s : stops) entry(s);
  w.end_array();
}

void Controller::write_stops_left(std::string& out) const {
  json::Writer w(out);
  w.begin_array();
  std::size_t first = leg_index < stops.size() ? static_cast<std::size_t>(leg_index) : stops.size();
  for (std::size_t i = first; i < stops.size(); ++i)
    write_stop(w, stops[i], stop_state_name(stop_state_of(stops[i].id)));
  w.end_array();
}

}  // namespace kelo
