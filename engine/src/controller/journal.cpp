// The journal: a header line with the options and the state a replay needs,
// then one line per command describing its input, written before the command
// changes anything.
#include "wire/journal.h"
#include <cstdlib>
#include <cstring>

#include "controller/controller.h"
#include "json/writer.h"
#include "kelo_version.h"
#include "wire/options.h"

namespace kelo {

void Controller::journal(bool on) {
  if (on == journal_on) return;
  if (!on) {
    journal_on = false;
    return;
  }
  // The journal is on once its header is written (which needs memory).
  journal_scratch.clear();
  json::Writer w(journal_scratch);
  w.begin_object();
  w.key("carried").begin_object();
  w.key("last");
  if (last)
    write_fix(w, *last);
  else
    w.null();
  w.key("last_reroute");
  if (last_reroute)
    w.int64(*last_reroute);
  else
    w.null();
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
  w.key("state").name(mode_name(mode));
  w.end_object();
  journal_scratch.push_back('\n');
  journal_text.append(journal_scratch.view());
  journal_on = true;
}

char* Controller::journal_take() {
  const std::size_t size = journal_text.size();
  char* text = journal_text.release();
  // JSON lines never hold a NUL byte; a text with one could not be read as
  // the host's C string, so it is dropped rather than handed over cut short.
  if (text != nullptr && std::memchr(text, '\0', size) != nullptr) {
    std::free(text);
    return nullptr;
  }
  return text;
}

void Controller::apply(const cmd::Motion& c, Events&) {
  if (options.motion) motion_sensor_update(motion, c.time_ms, c.yaw_rate, c.acc_x, c.acc_y);
}

void Controller::write_stop_states(json::Buffer& out) const {
  json::Writer w(out);
  w.begin_array();
  auto entry = [&](const NavStop& s) {
    w.begin_object();
    w.key("id").string(s.id);
    w.key("state").name(stop_state_name(stop_state_of(s.id)));
    w.end_object();
  };
  for (const NavStop& s : itinerary.passed) entry(s);
  for (const NavStop& s : itinerary.stops) entry(s);
  w.end_array();
}

void Controller::write_stops_left(json::Buffer& out) const {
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
