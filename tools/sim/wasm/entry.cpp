// kelo-sim in a web page: the simulator's drive, one second at a time, for a
// page that shows it as it goes (web/). The page owns a handle from sim_new and
// frees it with sim_free; every text returned here is allocated with malloc
// and freed by the page with free. The kelo_* functions the drive calls are
// the page's (bridge.js): it passes each command to the library and sees its
// answer.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "controller/replay.h"
#include "drive.h"
#include "json/reader.h"
#include "json/writer.h"
#include "route_model.h"

namespace {

using namespace kelo;
using namespace kelo::sim;

struct Sim {
  Settings set;
  std::optional<OriginalRoute> route;
  std::ostringstream out;  // the timeline
  std::size_t timeline_taken = 0;
  std::unique_ptr<Drive> drive;
  std::string error;
  bool begun = false;
  bool over = false;
};

char* copy_out(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

double number_or(const json::Value& v, std::string_view key, double fallback) {
  const json::Value* f = v.find(key);
  std::optional<double> d = f ? f->number() : std::nullopt;
  return d && std::isfinite(*d) ? *d : fallback;
}

bool flag_or(const json::Value& v, std::string_view key, bool fallback) {
  const json::Value* f = v.find(key);
  return f && f->boolean() ? *f->boolean() : fallback;
}

// [[from_km, to_km], ...] as stretches in metres; pairs out of order are dropped.
std::vector<Stretch> stretches(const json::Value& v, std::string_view key) {
  std::vector<Stretch> out;
  const json::Value* list = v.find(key);
  if (list == nullptr || !list->array()) return out;
  for (const json::Value& pair : *list->array()) {
    const json::Array* a = pair.array();
    if (a == nullptr || a->size() != 2) continue;
    std::optional<double> from = (*a)[0].number();
    std::optional<double> to = (*a)[1].number();
    if (from && to && std::isfinite(*from) && std::isfinite(*to) && *from <= *to) {
      out.push_back({*from * 1000.0, *to * 1000.0});
    }
  }
  return out;
}

// The drive's settings, as kelo-sim's command line gives them but in JSON:
// {"speed_kmh", "noise_m", "gps": ["drift:5:60", ...] (as --gps), "seed", "tunnels": [[km, km]],
// "offline": [[km, km]],
//  "detours": [{"at_km", "length_m", "side_m"}], "actions": [{"command", "id",
//  "at_km"}], "unmarked_tunnels", "continuous", "dwell_s", "options", "max_s"}.
bool read_settings(const std::string& text, Settings& set, std::string& error) {
  std::optional<json::Value> v = json::parse(text, &error);
  if (!v || !v->object()) {
    if (error.empty()) error = "the settings are not a JSON object";
    return false;
  }
  set.speed_kmh = std::clamp(number_or(*v, "speed_kmh", 0.0), 0.0, 500.0);
  set.noise_m = std::clamp(number_or(*v, "noise_m", 0.0), 0.0, 1000.0);
  set.seed = static_cast<std::uint64_t>(std::clamp(number_or(*v, "seed", 1.0), 0.0, 9e15));
  if (const json::Value* list = v->find("gps"); list && list->array()) {
    for (const json::Value& g : *list->array())
      if (g.string() && !parse_gps(*g.string(), set.gps, error)) return false;
    if (set.gps.white_m > 0) set.noise_m = std::min(set.gps.white_m, 1000.0);
  }
  set.tunnels = stretches(*v, "tunnels");
  set.offline = stretches(*v, "offline");
  set.mark_tunnels = !flag_or(*v, "unmarked_tunnels", false);
  if (const json::Value* list = v->find("detours"); list && list->array()) {
    for (const json::Value& d : *list->array()) {
      DetourPlan p;
      p.at_m = std::max(0.0, number_or(d, "at_km", 0.0)) * 1000.0;
      p.length_m = std::max(1.0, number_or(d, "length_m", p.length_m));
      p.side_m = std::clamp(number_or(d, "side_m", p.side_m), -1e5, 1e5);
      set.detours.push_back(p);
    }
    std::sort(set.detours.begin(), set.detours.end(),
              [](const DetourPlan& x, const DetourPlan& y) { return x.at_m < y.at_m; });
  }
  if (const json::Value* list = v->find("actions"); list && list->array()) {
    for (const json::Value& a : *list->array()) {
      const json::Value* command = a.find("command");
      const json::Value* id = a.find("id");
      if (!command || !command->string() || !id || !id->string()) continue;
      set.actions.push_back(
          {*command->string(), *id->string(), number_or(a, "at_km", 0.0) * 1000.0});
    }
  }
  set.continuous = flag_or(*v, "continuous", false);
  set.dwell_s = std::clamp(number_or(*v, "dwell_s", set.dwell_s), 0.0, 86400.0);
  if (const json::Value* o = v->find("options"); o && !o->is_null()) {
    set.options = o->string() ? *o->string() : json::to_text(*o);
  }
  set.max_s = std::max(0.0, number_or(*v, "max_s", 0.0));
  set.every_s = 60.0;
  set.json = false;
  set.all = flag_or(*v, "all", false);
  return true;
}

void write_points(json::Writer& w, const std::vector<LngLat>& points) {
  w.begin_array();
  for (const LngLat& p : points) w.begin_array().number(p.lng).number(p.lat).end_array();
  w.end_array();
}

}  // namespace

extern "C" {

// A drive of the routing answer `answer` with the settings `settings` (JSON,
// above). Never NULL; sim_error tells whether it can be driven.
Sim* sim_new(const char* answer, const char* settings) {
  auto* s = new Sim;
  if (!read_settings(settings ? settings : "{}", s->set, s->error)) return s;
  Result<OriginalRoute> route =
      OriginalRoute::read(answer ? answer : "", s->set.tunnels, s->set.mark_tunnels);
  if (!route) {
    s->error = route.error();
    return s;
  }
  s->route.emplace(std::move(*route));
  s->drive = std::make_unique<Drive>(s->set, *s->route, s->out);
  if (!s->drive->open(true)) {
    s->error = "the options do not decode";
    s->drive.reset();
  }
  return s;
}

// Why the drive cannot be driven, or "" when it can. Owned by the handle.
const char* sim_error(const Sim* s) {
  return s->error.c_str();
}

// Starts guidance: the first commands of the drive.
void sim_begin(Sim* s) {
  if (!s->drive || s->begun) return;
  s->begun = true;
  s->drive->begin();
}

// Drives up to `seconds` seconds; 1 while the drive goes on, 0 once it is over
// (the last call ends guidance).
int sim_advance(Sim* s, int seconds) {
  if (!s->drive || !s->begun || s->over) return 0;
  for (int i = 0; i < seconds; ++i) {
    if (!s->drive->advance()) {
      s->over = true;
      s->drive->finish();
      return 0;
    }
  }
  return 1;
}

// Ends the drive now (guidance stops), when it is not over yet.
void sim_finish(Sim* s) {
  if (!s->drive || !s->begun || s->over) return;
  s->over = true;
  s->drive->finish();
}

// A stop command of the driver: "skip", "complete" or "reopen".
void sim_stop_command(Sim* s, const char* command, const char* id) {
  if (!s->drive || !s->begun || s->over || !command || !id) return;
  s->drive->stop_command(command, id);
}

// The timeline lines written since the last call.
char* sim_take_timeline(Sim* s) {
  std::string all = s->out.str();
  std::string fresh = all.substr(std::min(s->timeline_taken, all.size()));
  s->timeline_taken = all.size();
  return copy_out(fresh);
}

// The journal of the drive so far (the lines since the last call).
char* sim_journal(Sim* s) {
  return copy_out(s->drive ? s->drive->take_journal() : std::string());
}

// What the simulated world knows and the engine does not: the planned route,
// its stops, and where the vehicle drove through tunnels and detours.
char* sim_world(const Sim* s) {
  json::Buffer text;
  json::Writer w(text);
  w.begin_object();
  if (s->route) {
    const OriginalRoute& r = *s->route;
    w.key("length_m").number(r.length_m()).key("time_s").number(r.time_s());
    w.key("legs").uint64(r.leg_count()).key("units").string(r.units());
    w.key("stops").begin_array();
    for (const RouteStop& stop : r.stops()) {
      w.begin_object().key("id").string(stop.id).key("at");
      w.begin_array().number(stop.at.lng).number(stop.at.lat).end_array().end_object();
    }
    w.end_array();
  }
  if (s->drive) {
    const Recording& rec = s->drive->recording();
    w.key("arrived").boolean(s->drive->arrived());
    w.key("incidents").begin_array();
    for (const Incident& i : rec.incidents) {
      w.begin_object().key("label").string(i.label).key("points");
      write_points(w, i.points);
      w.end_object();
    }
    w.end_array();
  }
  w.key("over").boolean(s->over).end_object();
  return copy_out(text.str());
}

void sim_free(Sim* s) {
  delete s;
}

// A journal played back as kelo-replay plays it: "ok" and the event array of
// every call line, each on a line of its own, or "error: " and the fault.
char* sim_replay(const char* journal) {
  Result<std::vector<std::string>> r = replay_journal(journal ? journal : "");
  if (!r) return copy_out("error: " + r.error());
  std::string text = "ok";
  for (const std::string& line : *r) text += "\n" + line;
  return copy_out(text);
}

}  // extern "C"
