// The journal: a header line with the options and the state a replay needs,
// then one line per command describing its input, written before the command
// changes anything.
#include "wire/journal.h"
#include "controller/controller.h"
#include "json/writer.h"
#include "kelo_version.h"
#include "wire/options.h"

namespace kelo {

void Controller::journal(bool on) {
  if (on == journal_on) return;
  journal_on = on;
  if (!on) return;
  std::string text;
  json::Writer w(text);
  w.begin_object();
  w.key("carried").begin_object();
  w.key("last");
  if (last)
    write_fix(w, *last);
  else
    w.null();
  w.key("last_reroute");
  if (last_reroute == kLongAgoMs)
    w.null();
  else
    w.int64(last_reroute);
  w.key("motion").value(motion_to_json(motion));
  w.key("next_id").uint64(next_id);
  w.key("now");
  if (now)
    w.int64(*now);
  else
    w.null();
  w.key("ticking").boolean(ticking);
  w.end_object();
  w.key("journal").int64(1);
  w.key("kelo").string(KELO_VERSION_STRING);
  w.key("options").value(options_to_json(options));
  w.key("state").string(mode_name(mode));
  w.end_object();
  journal_lines.push_back(std::move(text));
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

void Controller::apply(const cmd::Motion& c, Events&) {
  if (options.motion) motion_sensor_update(motion, c.time_ms, c.yaw_rate, c.acc_x, c.acc_y);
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
  for (const NavStop& s : itinerary.passed) entry(s);
  for (const NavStop& s : itinerary.stops) entry(s);
  w.end_array();
}

void Controller::write_stops_left(std::string& out) const {
  json::Writer w(out);
  w.begin_array();
  const std::vector<NavStop>& stops = itinerary.stops;
  std::size_t first = itinerary.leg_index < stops.size()
                          ? static_cast<std::size_t>(itinerary.leg_index)
                          : stops.size();
  for (std::size_t i = first; i < stops.size(); ++i)
    write_stop(w, stops[i], stop_state_name(stop_state_of(stops[i].id)));
  w.end_array();
}

}  // namespace kelo
