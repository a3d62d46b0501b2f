// kelo-sim: plays the host app for one whole drive and shows what the engine
// says on the way, as a timeline, as raw event arrays or as a picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>

#include "drive.h"
#include "route_model.h"
#include "svg.h"
#include "testing/embedded.h"

namespace kelo::sim {
// A real routing answer built into the tool (New York to Baltimore, miles).
extern const std::span<const test::EmbeddedFile> kBundledAnswers;
}  // namespace kelo::sim

namespace {

using namespace kelo::sim;

const char* const kUsage = R"(usage: kelo-sim [OPTIONS] [ANSWER]

Plays the host app for one whole drive: starts guidance on a routing answer,
answers every route request itself, sends a position fix and a tick every
second while the vehicle drives, and prints what the engine says.

  ANSWER                 routing answer (trip document) to drive; default: a
                         bundled real answer, New York to Baltimore (327 km)
  --speed KMH            drive at this speed (default: the pace the route plans)
  --noise M              GPS error, standard deviation in metres (default 0)
  --seed N               seed of the GPS error (default 1)
  --tunnel A-B           no fixes between km A and km B of the route; the answers
                         the simulator hands over mark the stretch as a tunnel,
                         as a routing service marks real tunnels
  --unmarked-tunnels     hand over the answers without tunnel marks
  --detour KM[:LEN[:SIDE]]
                         leave the route at km KM, driving up to SIDE metres to
                         the right (negative: left) and back onto the route LEN
                         metres further on, unless a new route comes first
                         (defaults 1200 and 300); the driver follows new routes
  --offline A-B          route requests fail between km A and km B
  --skip ID@KM, --complete ID@KM, --reopen ID@KM
                         a stop command given at km KM
  --continuous           continuous stop handling: the driver completes each
                         stop after the dwell time
  --dwell S              seconds spent at each stop (default 20)
  --options JSON         options of kelo_new
  --every S              a progress line at most every S seconds (default 60)
  --all                  print every event, reports and traffic checks included
  --json                 print the raw event array of every command instead
  --journal FILE         save the journal of the drive (kelo-replay plays it)
  --svg FILE             draw the drive as an SVG picture
  --max-time S           stop after S seconds of driving (default: three times
                         the planned time plus an hour)
  -h, --help             this text

Distances (A, B, KM) are kilometres along the original route. Every option but
the switches may be given more than once where that makes sense (tunnels,
detours, offline stretches, stop commands). The stops are the ends of the
answer's legs: stop-1, stop-2, ... and the last one, end.

Timeline lines starting with * are what the simulated world did; the others are
the engine's events.
)";

bool number(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool stretch(const std::string& s, Stretch& out) {
  std::size_t dash = s.find('-', 1);
  double a = 0, b = 0;
  if (dash == std::string::npos || !number(s.substr(0, dash), a) ||
      !number(s.substr(dash + 1), b) || b < a) {
    return false;
  }
  out = {a * 1000.0, b * 1000.0};
  return true;
}

std::string km(double m) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", m / 1000.0);
  return buf;
}

std::string read_file(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::stringstream ss;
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

}  // namespace

int main(int argc, char** argv) {
  Settings set;
  std::string answer_path, journal_path, svg_path;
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
    } else if (a == "--speed") {
      if (!value(v) || !number(v, d) || d <= 0 || d > 500) return fail("--speed needs km/h");
      set.speed_kmh = d;
    } else if (a == "--noise") {
      if (!value(v) || !number(v, d) || d < 0 || d > 1000) return fail("--noise needs metres");
      set.noise_m = d;
    } else if (a == "--seed") {
      if (!value(v) || v.empty() || v.find_first_not_of("0123456789") != std::string::npos ||
          v.size() > 19) {
        return fail("--seed needs a whole number");
      }
      set.seed = std::strtoull(v.c_str(), nullptr, 10);
    } else if (a == "--tunnel" || a == "--offline") {
      Stretch s;
      if (!value(v) || !stretch(v, s)) return fail(a + " needs A-B in km, A not above B");
      (a == "--tunnel" ? set.tunnels : set.offline).push_back(s);
    } else if (a == "--unmarked-tunnels") {
      set.mark_tunnels = false;
    } else if (a == "--detour") {
      DetourPlan p;
      if (!value(v)) return fail("--detour needs KM[:LEN[:SIDE]]");
      std::vector<std::string> parts;
      std::stringstream ss(v);
      for (std::string part; std::getline(ss, part, ':');) parts.push_back(part);
      double at = 0;
      bool ok = !parts.empty() && parts.size() <= 3 && number(parts[0], at) && at >= 0;
      if (ok && parts.size() > 1) ok = number(parts[1], p.length_m) && p.length_m > 0;
      if (ok && parts.size() > 2) ok = number(parts[2], p.side_m) && std::fabs(p.side_m) < 1e5;
      if (!ok) return fail("--detour needs KM[:LEN[:SIDE]]");
      p.at_m = at * 1000.0;
      set.detours.push_back(p);
    } else if (a == "--skip" || a == "--complete" || a == "--reopen") {
      std::size_t at = std::string::npos;
      double m = 0;
      if (!value(v) || (at = v.rfind('@')) == std::string::npos || at == 0 ||
          !number(v.substr(at + 1), m)) {
        return fail(a + " needs ID@KM");
      }
      set.actions.push_back({a.substr(2), v.substr(0, at), m * 1000.0});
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
    } else if (a == "--max-time") {
      if (!value(v) || !number(v, d) || d <= 0) return fail("--max-time needs seconds");
      set.max_s = d;
    } else if (!a.empty() && a[0] == '-') {
      return fail("unknown option " + a + " (see --help)");
    } else if (answer_path.empty()) {
      answer_path = a;
    } else {
      return fail("one answer file only (see --help)");
    }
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
    name = answer_path.substr(answer_path.find_last_of('/') + 1);
  }
  kelo::Result<OriginalRoute> route = OriginalRoute::read(text, set.tunnels, set.mark_tunnels);
  if (!route) {
    std::cerr << "kelo-sim: " << name << ": " << route.error() << "\n";
    return 1;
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
              << " leg(s), " << km(route->length_m()) << " km\n";
  }
  drive.run();
  std::cout.flush();

  if (!journal_path.empty() && !write_file(journal_path, drive.take_journal())) {
    std::cerr << "kelo-sim: cannot write " << journal_path << "\n";
    return 1;
  }
  if (!svg_path.empty()) {
    std::string title = "kelo-sim: " + name + ", " + km(route->length_m()) + " km, " +
                        std::to_string(route->leg_count()) + " leg(s)";
    std::string sub;
    auto add = [&sub](const std::string& s) { sub += (sub.empty() ? "" : "  \u00b7  ") + s; };
    for (const Stretch& s : set.tunnels) add("tunnel km " + km(s.from_m) + "\u2013" + km(s.to_m));
    for (const DetourPlan& p : set.detours) add("detour at km " + km(p.at_m));
    for (const Stretch& s : set.offline) {
      add("offline km " + km(s.from_m) + "\u2013" + km(s.to_m));
    }
    if (set.noise_m > 0)
      add("GPS noise " + km(set.noise_m * 1000.0) + " m, seed " + std::to_string(set.seed));
    if (set.speed_kmh > 0) add("speed " + km(set.speed_kmh * 1000.0) + " km/h");
    add(drive.arrived() ? "arrived" : "did not arrive");
    if (!write_file(svg_path, draw_svg(drive.recording(), title, sub))) {
      std::cerr << "kelo-sim: cannot write " << svg_path << "\n";
      return 1;
    }
  }
  return 0;
}
