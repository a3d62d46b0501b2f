// kelo-sim: plays the host app for one whole drive and shows what the engine
// says on the way, as a timeline, as raw event arrays, as a picture or as
// files other map tools open.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>

#include "core/time_math.h"
#include "drive.h"
#include "kelo_version.h"
#include "route_model.h"
#include "svg.h"
#include "testing/embedded.h"
#include "traces.h"

namespace kelo::sim {
// A real routing answer built into the tool (New York to Baltimore, miles).
extern const std::span<const test::EmbeddedFile> kBundledAnswers;
}  // namespace kelo::sim

namespace {

using namespace kelo::sim;

const char* const kUsage = R"(usage: kelo-sim [OPTIONS] [ANSWER]

Plays the host app for one whole drive: starts guidance on a routing answer,
answers every route request itself, sends a position fix and a tick every
second while the vehicle drives (or plays a recorded drive), and prints what
the engine says.

  ANSWER                 routing answer (trip document) to drive, or - to read
                         it from standard input; default: a bundled real
                         answer, New York to Baltimore (327 km)
  --fixes FILE           play the positions recorded in FILE instead of
                         simulating the vehicle: a GPX track (trkpt with time,
                         and speed, course, accuracy or hdop where recorded) or
                         GeoJSON (Point features with a "time" property,
                         LineStrings with "coordTimes"); gaps in it are
                         seconds without fixes. --speed, --noise, --seed and
                         --detour do not apply then, and --tunnel only marks
                         the answers
  --speed KMH            drive at this speed (default: the pace the route plans)
  --noise M              GPS error, standard deviation in metres (default 0)
  --seed N               seed of the GPS error (default 1)
  --gps MODEL            another kind of GPS error, as phones show it (may be
                         given more than once): drift:M[:TAU] a slowly drifting
                         error of M metres with correlation time TAU seconds
                         (default 60); outliers:RATE[:M] a fraction RATE of the
                         fixes starts a jump of about M metres (default 60)
                         lasting one to three fixes; standing:M the position
                         wanders by M metres while standing, with a random
                         course and a small speed; arrival:M the vehicle
                         reaches each stop rolling and rests M metres past it;
                         slow-course:DEG course noise of DEG degrees at 1 m/s,
                         growing as the speed falls; white:M is --noise M
  --tunnel A-B           no fixes between A and B along the route (in the
                         answer's unit, below); the answers the simulator hands
                         over mark the stretch as a tunnel, as a routing
                         service marks real tunnels
  --unmarked-tunnels     hand over the answers without tunnel marks
  --detour AT[:LEN[:SIDE]]
                         leave the route at AT, driving up to SIDE metres to
                         the right (negative: left) and back onto the route LEN
                         metres further on, unless a new route comes first
                         (defaults 1200 and 300); the driver follows new routes
  --offline A-B          route requests fail between A and B
  --skip ID@AT, --complete ID@AT, --reopen ID@AT
                         a stop command given at AT
  --continuous           continuous stop handling: the driver completes each
                         stop after the dwell time
  --dwell S              seconds spent at each stop (default 20)
  --options JSON         options of kelo_new
  --every S              a progress line at most every S seconds (default 60)
  --all                  print every event, reports and traffic checks included
  --json                 print the raw event array of every command instead
  --journal FILE         save the journal of the drive (kelo-replay plays it)
  --svg FILE             draw the drive as an SVG picture
  --geojson FILE         write the drive as GeoJSON (routes, fixes, snapped and
                         estimated positions, announcements, reroutes, arrivals,
                         stops), which map tools open
  --gpx FILE             write the fixes sent as a GPX track (--fixes reads it
                         back to the same drive)
  --max-time S           stop after S seconds of driving (default: three times
                         the planned time plus an hour; a recorded drive ends
                         with its recording)
  --version              the version of kelo-sim and the engine
  -h, --help             this text

Places on the command line (A, B, AT) are distances along the original route
in the answer's unit: miles when it measures in miles (as the bundled answer
does), else kilometres; a number followed by km or mi (20km, 2.7-4.7km) is in
that unit instead. They must lie on the route. The timeline, the picture
and the messages give them the same way, the other unit beside. Every option
but the switches may be given more than once where that makes sense (tunnels,
detours, offline stretches, stop commands). The stops are the ends of the
answer's legs: stop-1, stop-2, ... and the last one, end. With --fixes, a
place along the route is the route's nearest point to the recorded position.

The timeline gives distances in the answer's units (miles and feet, or
kilometres and metres). Lines starting with * are what the simulated world
did; the others are the engine's events.

Exit status:
  0  the drive arrived at every stop it was asked to (all but those skipped or
     completed by a stop command)
  1  it did not: the answer cannot be driven, guidance failed, or the vehicle
     ran out of time or recording before arriving everywhere
  2  bad arguments: an unknown option, a faulty value, a range or stop not on
     the route, options that do not decode, a file that cannot be read or
     written, a recording that cannot be read
)";

bool number(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Metres per unit of the places given on the command line: 0 for the
// answer's unit (known once the answer is read), or that of a "km" or "mi"
// written after the number.
struct GivenUnits {
  std::vector<std::array<double, 2>> tunnels, offline;
  std::vector<double> detours, actions;
};

// A place along the route: a number, in the answer's unit or followed by km
// or mi.
bool place_number(std::string s, double& out, double& unit_m) {
  unit_m = 0.0;
  if (s.size() > 2 && (s.ends_with("km") || s.ends_with("mi"))) {
    unit_m = s.ends_with("km") ? 1000.0 : 1609.344;
    s.resize(s.size() - 2);
  }
  return number(s, out);
}

// A-B, read before the answer is: in_metres() applies the unit once it is known.
bool stretch(const std::string& s, Stretch& out, std::array<double, 2>& units) {
  std::size_t dash = s.find('-', 1);
  double a = 0, b = 0;
  if (dash == std::string::npos || !place_number(s.substr(0, dash), a, units[0]) ||
      !place_number(s.substr(dash + 1), b, units[1])) {
    return false;
  }
  if (units[0] == 0.0) units[0] = units[1];  // 2.7-4.7km: both in km
  out = {a, b};
  return true;
}

// The places along the route given on the command line into metres, the
// answer's unit (metres per unit) where none was written.
void in_metres(Settings& set, const GivenUnits& given, double unit_m) {
  auto m = [unit_m](double v, double unit) { return v * (unit > 0.0 ? unit : unit_m); };
  for (std::size_t i = 0; i < set.tunnels.size(); ++i) {
    Stretch& s = set.tunnels[i];
    s = {m(s.from_m, given.tunnels[i][0]), m(s.to_m, given.tunnels[i][1])};
  }
  for (std::size_t i = 0; i < set.offline.size(); ++i) {
    Stretch& s = set.offline[i];
    s = {m(s.from_m, given.offline[i][0]), m(s.to_m, given.offline[i][1])};
  }
  for (std::size_t i = 0; i < set.detours.size(); ++i) {
    set.detours[i].at_m = m(set.detours[i].at_m, given.detours[i]);
  }
  for (std::size_t i = 0; i < set.actions.size(); ++i) {
    set.actions[i].at_m = m(set.actions[i].at_m, given.actions[i]);
  }
}

// A place along the route as the command line gives it: "mi 12.4 (km 20.0)".
std::string place(const OriginalRoute& route, double m) {
  return along_text(m, route.units() == "miles");
}

// A distance in the answer's unit with the other beside it: "203.5 mi (327.5 km)".
std::string both_units(const OriginalRoute& route, double m) {
  char buf[64];
  if (route.units() == "miles") {
    std::snprintf(buf, sizeof buf, "%.1f mi (%.1f km)", m / 1609.344, m / 1000.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f km (%.1f mi)", m / 1000.0, m / 1609.344);
  }
  return buf;
}

// The file's text, or standard input's for "-".
std::string read_file(const std::string& path, bool& ok) {
  std::stringstream ss;
  if (path == "-") {
    ss << std::cin.rdbuf();
    ok = !std::cin.bad();
    return ss.str();
  }
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  ss << in.rdbuf();
  return ss.str();
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

int fail(const std::string& message) {
  std::cerr << "kelo-sim: " << message << "\n";
  return 2;
}

std::string list(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// The arguments checked against the route they are meant for: every
// distance on it, every stop one of its stops.
bool check_against(const OriginalRoute& route, const Settings& set, std::string& error) {
  const double length = route.length_m();
  const double slack = 50.0;  // metres: "km 327" on a route of 326.98 km is its end
  auto on_route = [&](double m) { return m >= 0.0 && m <= length + slack; };
  std::string len = "the route is " + both_units(route, length) + " long";
  auto at = [&route](double m) { return place(route, m); };
  for (const std::vector<Stretch>* list : {&set.tunnels, &set.offline}) {
    for (const Stretch& s : *list) {
      if (s.to_m < s.from_m) {
        error = std::string(list == &set.tunnels ? "--tunnel" : "--offline") +
                " needs A-B with A not above B: " + at(s.from_m) + " to " + at(s.to_m);
        return false;
      }
    }
  }
  for (const Stretch& s : set.tunnels) {
    if (!on_route(s.from_m) || !on_route(s.to_m)) {
      error = "--tunnel " + at(s.from_m) + " to " + at(s.to_m) + " is not on the route: " + len;
      return false;
    }
  }
  for (const Stretch& s : set.offline) {
    if (!on_route(s.from_m) || !on_route(s.to_m)) {
      error = "--offline " + at(s.from_m) + " to " + at(s.to_m) + " is not on the route: " + len;
      return false;
    }
  }
  for (const DetourPlan& d : set.detours) {
    if (!(d.at_m < length)) {
      error = "--detour at " + at(d.at_m) + " is not on the route: " + len;
      return false;
    }
  }
  std::vector<std::string> ids;
  for (const RouteStop& s : route.stops()) ids.push_back(s.id);
  for (const StopAction& a : set.actions) {
    if (std::find(ids.begin(), ids.end(), a.id) == ids.end()) {
      error = "--" + a.command + ": the route has no stop " + a.id + "; its stops are " + list(ids);
      return false;
    }
    if (!on_route(a.at_m)) {
      error = "--" + a.command + " " + a.id + " at " + at(a.at_m) + " is not on the route: " + len;
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings set;
  GivenUnits given;
  std::string answer_path, journal_path, svg_path, fixes_path, geojson_path, gpx_path;
  std::vector<std::string> simulated_only;  // options a recorded drive has no use for
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    double d = 0;
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--version") {
      std::cout << "kelo-sim " << KELO_VERSION_STRING << " (engine " << kelo_version() << ")\n";
      return 0;
    } else if (a == "--speed") {
      if (!value(v) || !number(v, d) || d <= 0 || d > 500) return fail("--speed needs km/h");
      set.speed_kmh = d;
      simulated_only.push_back(a);
    } else if (a == "--noise") {
      if (!value(v) || !number(v, d) || d < 0 || d > 1000) return fail("--noise needs metres");
      set.noise_m = d;
      simulated_only.push_back(a);
    } else if (a == "--gps") {
      std::string error;
      if (!value(v) || !parse_gps(v, set.gps, error))
        return fail(error.empty() ? "--gps needs a model" : error);
      if (set.gps.white_m > 0) set.noise_m = set.gps.white_m;
      simulated_only.push_back(a);
    } else if (a == "--seed") {
      if (!value(v) || v.empty() || v.find_first_not_of("0123456789") != std::string::npos ||
          v.size() > 19) {
        return fail("--seed needs a whole number");
      }
      set.seed = std::strtoull(v.c_str(), nullptr, 10);
      simulated_only.push_back(a);
    } else if (a == "--tunnel" || a == "--offline") {
      Stretch s;
      std::array<double, 2> units{};
      if (!value(v) || !stretch(v, s, units)) {
        return fail(a + " needs A-B, places along the route, A not above B");
      }
      (a == "--tunnel" ? set.tunnels : set.offline).push_back(s);
      (a == "--tunnel" ? given.tunnels : given.offline).push_back(units);
    } else if (a == "--unmarked-tunnels") {
      set.mark_tunnels = false;
    } else if (a == "--detour") {
      DetourPlan p;
      if (!value(v)) return fail("--detour needs AT[:LEN[:SIDE]]");
      std::vector<std::string> parts;
      std::stringstream ss(v);
      for (std::string part; std::getline(ss, part, ':');) parts.push_back(part);
      double at = 0, unit = 0;
      bool ok = !parts.empty() && parts.size() <= 3 && place_number(parts[0], at, unit) && at >= 0;
      if (ok && parts.size() > 1) ok = number(parts[1], p.length_m) && p.length_m > 0;
      if (ok && parts.size() > 2) ok = number(parts[2], p.side_m) && std::fabs(p.side_m) < 1e5;
      if (!ok) return fail("--detour needs AT[:LEN[:SIDE]]");
      p.at_m = at;
      set.detours.push_back(p);
      given.detours.push_back(unit);
      simulated_only.push_back(a);
    } else if (a == "--skip" || a == "--complete" || a == "--reopen") {
      std::size_t at = std::string::npos;
      double m = 0, unit = 0;
      if (!value(v) || (at = v.rfind('@')) == std::string::npos || at == 0 ||
          !place_number(v.substr(at + 1), m, unit)) {
        return fail(a + " needs ID@AT");
      }
      set.actions.push_back({a.substr(2), v.substr(0, at), m});
      given.actions.push_back(unit);
    } else if (a == "--continuous") {
      set.continuous = true;
    } else if (a == "--dwell") {
      if (!value(v) || !number(v, d) || d < 0 || d > 86400) return fail("--dwell needs seconds");
      set.dwell_s = d;
    } else if (a == "--options") {
      if (!value(set.options)) return fail("--options needs JSON");
    } else if (a == "--every") {
      if (!value(v) || !number(v, d) || d < 0) return fail("--every needs seconds");
      set.every_s = d;
    } else if (a == "--all") {
      set.all = true;
    } else if (a == "--json") {
      set.json = true;
    } else if (a == "--journal") {
      if (!value(journal_path)) return fail("--journal needs a file");
    } else if (a == "--svg") {
      if (!value(svg_path)) return fail("--svg needs a file");
    } else if (a == "--geojson") {
      if (!value(geojson_path)) return fail("--geojson needs a file");
    } else if (a == "--gpx") {
      if (!value(gpx_path)) return fail("--gpx needs a file");
    } else if (a == "--fixes") {
      if (!value(fixes_path)) return fail("--fixes needs a GPX or GeoJSON file");
    } else if (a == "--max-time") {
      if (!value(v) || !number(v, d) || d <= 0) return fail("--max-time needs seconds");
      set.max_s = d;
    } else if (a != "-" && !a.empty() && a[0] == '-') {
      return fail("unknown option " + a + " (see --help)");
    } else if (answer_path.empty()) {
      answer_path = a;
    } else {
      return fail("one answer file only (see --help)");
    }
  }
  if (!fixes_path.empty() && !simulated_only.empty()) {
    return fail(simulated_only.front() + " does not apply to a recorded drive (--fixes)");
  }
  if (fixes_path == "-" && answer_path == "-") {
    return fail("the answer and the fixes cannot both come from standard input");
  }

  std::string text;
  std::string name;
  if (answer_path.empty()) {
    text = kBundledAnswers[0].text();
    name = std::string(kBundledAnswers[0].name) + " (built in)";
  } else {
    bool ok = false;
    text = read_file(answer_path, ok);
    if (!ok) return fail("cannot read " + answer_path);
    name = answer_path == "-" ? "standard input"
                              : answer_path.substr(answer_path.find_last_of('/') + 1);
  }
  // The answer's unit first, then the tunnels in metres to mark in its answers.
  kelo::Result<OriginalRoute> route = OriginalRoute::read(text, {}, set.mark_tunnels);
  if (!route) {
    std::cerr << "kelo-sim: " << name << ": " << route.error() << "\n";
    return 1;
  }
  in_metres(set, given, route->unit_m());
  if (!set.tunnels.empty()) route = OriginalRoute::read(text, set.tunnels, set.mark_tunnels);
  if (std::string error; !check_against(*route, set, error)) return fail(error);
  if (!fixes_path.empty()) {
    bool ok = false;
    std::string trace = read_file(fixes_path, ok);
    if (!ok) return fail("cannot read " + fixes_path);
    kelo::Result<std::vector<RecordedFix>> fixes = read_fixes(trace);
    if (!fixes) return fail(fixes_path + ": " + fixes.error());
    // Every second without a fix is played as a tick: a day is more than any
    // pause of a drive, and a gap of years would never end.
    constexpr std::int64_t kLongestGapMs = 24 * 3600 * 1000;
    for (std::size_t i = 1; i < fixes->size(); ++i) {
      std::int64_t gap = kelo::sat_sub((*fixes)[i].t, (*fixes)[i - 1].t);
      if (gap > kLongestGapMs)
        return fail(fixes_path + ": fixes " + std::to_string(i) + " and " + std::to_string(i + 1) +
                    " are " + std::to_string(gap / 3600000) +
                    " hours apart; a recorded drive may pause for 24 hours at the most");
    }
    set.fixes = std::move(*fixes);
  }
  std::sort(set.detours.begin(), set.detours.end(),
            [](const DetourPlan& x, const DetourPlan& y) { return x.at_m < y.at_m; });
  set.answer_name = name;

  Drive drive(set, *route, std::cout);
  if (!drive.open(!journal_path.empty())) {
    std::cerr << "kelo-sim: the options do not decode\n";
    return 2;
  }
  if (!set.json) {
    std::cout << "kelo-sim " << kelo_version() << ": " << name << ", " << route->leg_count()
              << " leg(s), " << both_units(*route, route->stated_length_m()) << "\n";
  }
  drive.run();
  std::cout.flush();

  if (!journal_path.empty() && !write_file(journal_path, drive.take_journal())) {
    return fail("cannot write " + journal_path);
  }
  if (!svg_path.empty()) {
    std::string title = "kelo-sim: " + name + ", " + both_units(*route, route->stated_length_m()) +
                        ", " + std::to_string(route->leg_count()) + " leg(s)";
    std::string sub;
    auto add = [&sub](const std::string& s) { sub += (sub.empty() ? "" : "  \u00b7  ") + s; };
    if (!set.fixes.empty())
      add("recorded fixes: " + fixes_path.substr(fixes_path.find_last_of('/') + 1));
    auto stretch_text = [&route](const Stretch& s) {
      return place(*route, s.from_m) + " \u2013 " + place(*route, s.to_m);
    };
    auto one_decimal = [](double v) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.1f", v);
      return std::string(buf);
    };
    for (const Stretch& s : set.tunnels) add("tunnel " + stretch_text(s));
    for (const DetourPlan& p : set.detours) add("detour at " + place(*route, p.at_m));
    for (const Stretch& s : set.offline) add("offline " + stretch_text(s));
    if (set.noise_m > 0)
      add("GPS noise " + one_decimal(set.noise_m) + " m, seed " + std::to_string(set.seed));
    if (set.gps.extra()) add(describe_gps(set.gps));
    if (set.speed_kmh > 0) add("speed " + one_decimal(set.speed_kmh) + " km/h");
    add(drive.arrived() ? "arrived" : "did not arrive");
    if (!write_file(svg_path, draw_svg(drive.recording(), title, sub))) {
      return fail("cannot write " + svg_path);
    }
  }
  if (!geojson_path.empty() &&
      !write_file(geojson_path, write_geojson(drive.recording(), "kelo-sim: " + name))) {
    return fail("cannot write " + geojson_path);
  }
  if (!gpx_path.empty() &&
      !write_file(gpx_path, write_gpx(drive.recording(), "kelo-sim: " + name))) {
    return fail("cannot write " + gpx_path);
  }

  std::vector<std::string> missed = drive.missed_stops();
  if (!drive.arrived() || !missed.empty()) {
    std::cerr << "kelo-sim: the drive did not arrive";
    if (!missed.empty()) std::cerr << " at " << list(missed);
    std::cerr << "\n";
    return 1;
  }
  return 0;
}
