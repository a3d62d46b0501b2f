// kelo-replay: plays a journal back and prints, for every command in it, the
// command and the event array it answers. A host that saved the journal of a
// drive where something went wrong can reproduce the drive exactly with it.
//
//   kelo-replay drive.journal      (or the journal on standard input)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "controller/replay.h"
#include "json/walk.h"
#include "kelo_version.h"
#include "sim/drive.h"
#include "wire/journal.h"

namespace {

const char* const kUsage = R"(usage: kelo-replay [--timeline [--every S] [--all]] [JOURNAL]

Replays a journal taken with kelo_journal_take (kelo-sim --journal writes one)
through this version of the engine and prints, for every command in it, one
line: the command's call name ("fix", "tick", "route_answer", ...), a tab and
the event array the engine answers it with. Without a file, or with -, reads
standard input.

  --timeline   print the drive as kelo-sim's timeline instead: the engine's
               events with the time since the first command, distances in the
               units the drive was started with, and the host's commands other
               than fixes and ticks as lines starting with *
  --every S    with --timeline: a progress line at most every S seconds
               (default 60)
  --all        with --timeline: reports and traffic checks too
  -h, --help   this text

A journal written by another version of the library replays with a warning:
the events may then differ from the ones the host saw. The lines are replayed
up to the first one that cannot be: a journal cut short in the middle of a
line (the app ended while saving it) replays every whole line, then names the
cut one. A journal switched on during a drive begins with a header that does
not carry the route, the stops or their states: the commands up to the next
start or stop are replayed from an idle controller, and their lines are named
as not reproducing the host's events.

Exit status: 0 the journal replayed; 1 it could not be read, is empty, is not
a journal or a format this version reads, or a line of it could not be
replayed (the fault names its line; the lines before it are printed); 2 bad
arguments; 3 it replayed, but was switched on during a drive (the message
names the lines whose events differ from the host's).
)";

int usage_error(const std::string& message) {
  std::cerr << "kelo-replay: " << message << " (see --help)\n";
  return 2;
}

std::string text_of(const kelo::json::Value& v, const char* key) {
  const kelo::json::Value* f = v.find(key);
  return f && f->string() ? *f->string() : std::string();
}

// A time or an index of a call line: an integer, the largest for one beyond
// 64 signed bits; a number with a fraction is cut to its integer part, held
// within the 64-bit range.
std::optional<std::int64_t> time_of(const kelo::json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (auto i = kelo::journal_i64(v)) return i;
  if (v->uint_value()) return std::numeric_limits<std::int64_t>::max();
  std::optional<double> d = v->number();
  if (!d || std::isnan(*d)) return std::nullopt;
  if (*d >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (*d < -0x1p63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(*d);
}

// The time a call line was given at: its own (a fix's, a tick's) or the
// controller's clock before it.
std::optional<std::int64_t> call_time(const kelo::json::Value& call) {
  if (const kelo::json::Value* fix = call.find("fix")) return time_of(fix->find("time"));
  if (auto t = time_of(call.find("time_ms"))) return t;
  if (const kelo::json::Value* m = call.find("m"); m && m->array() && !m->array()->empty()) {
    return time_of(&(*m->array())[0]);
  }
  return time_of(call.find("t"));
}

// What a call other than a fix or a tick asked, for the timeline. (Built by
// appending: g++ 12 warns falsely about "literal" + std::string&& at -O3.)
std::string call_text(const std::string& name, const kelo::json::Value& call) {
  std::string s;
  if (const kelo::json::Value* id = call.find("id")) {
    if (id->string()) {
      s.append("stop ").append(*id->string());
    } else if (auto n = time_of(id)) {
      s.append("#").append(std::to_string(*n));
    }
  }
  if (name == "route_answer" && call.find("text")) s += ", not JSON";
  if (const kelo::json::Value* params = call.find("params")) {
    const kelo::json::Value* stops = params->find("stops");
    if (stops && stops->array()) s = std::to_string(stops->array()->size()).append(" stop(s)");
  }
  if (const kelo::json::Value* index = call.find("index"); index && index->number()) {
    s = std::string("alternative ").append(std::to_string(time_of(index).value_or(0)));
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  bool timeline = false;
  bool all = false;
  double every_s = 60.0;
  std::string path;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--timeline") {
      timeline = true;
    } else if (a == "--all") {
      all = true;
    } else if (a == "--every") {
      char* end = nullptr;
      if (i + 1 >= args.size()) return usage_error("--every needs seconds");
      every_s = std::strtod(args[++i].c_str(), &end);
      if (*end != '\0' || !(every_s >= 0.0)) return usage_error("--every needs seconds");
    } else if (a != "-" && !a.empty() && a[0] == '-') {
      return usage_error("unknown option " + a);
    } else if (path.empty()) {
      path = a;
    } else {
      return usage_error("one journal only");
    }
  }

  std::string text;
  if (!path.empty() && path != "-") {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "kelo-replay: cannot read " << path << "\n";
      return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  } else {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  const kelo::JournalReplay replay = kelo::replay_journal_text(text);
  if (replay.fault && replay.results.empty()) {
    std::cerr << "kelo-replay: " << *replay.fault << "\n";
    return 1;
  }
  if (replay.headers == 0) {
    std::cerr << "kelo-replay: the journal is empty: it has no header line\n";
    return 1;
  }
  const std::vector<std::string>& results = replay.results;

  // The call line of every result, and the version of each header.
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text.data() + at, end - at);
    at = end + 1;
  }
  std::vector<kelo::json::Value> calls;
  for (std::size_t line : replay.lines) {
    std::optional<kelo::json::Value> v = kelo::json::parse(lines[line - 1]);
    calls.push_back(v ? std::move(*v) : kelo::json::Value());
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("\"journal\"") == std::string_view::npos) continue;
    std::optional<kelo::json::Value> v = kelo::json::parse(lines[i]);
    if (!v || !v->find("journal")) continue;
    std::string version = text_of(*v, "kelo");
    if (version == KELO_VERSION_STRING) continue;
    std::cerr << "kelo-replay: warning: the journal was written by kelo "
              << (version.empty() ? "of an unknown version" : version)
              << " and is replayed by kelo " << KELO_VERSION_STRING
              << "; the events may differ from those of the recorded drive\n";
    break;
  }
  // What could not be replayed or reproduced, after the output.
  auto status = [&]() {
    for (const kelo::UnknownRun& u : replay.unknown) {
      if (u.calls == 0) continue;
      std::cerr << "kelo-replay: line " << u.header_line
                << ": the journal was switched on during a drive (state \"" << u.state
                << "\"), and its header carries neither the route nor the stops and their states: "
                   "the events of lines "
                << u.first_line << "-" << u.last_line << " (" << u.calls << " command(s), "
                << (u.ended ? "up to the start or stop that begins a new run"
                            : "to the end of the journal")
                << ") are answered by an idle controller and are not those the host saw\n";
    }
    if (replay.fault) {
      std::cerr << "kelo-replay: " << *replay.fault << "\n"
                << "kelo-replay: the " << results.size()
                << " command(s) before that line were replayed, none after it\n";
      return 1;
    }
    for (const kelo::UnknownRun& u : replay.unknown)
      if (u.calls > 0) return 3;
    return 0;
  };

  if (!timeline) {
    for (std::size_t i = 0; i < results.size(); ++i)
      std::cout << text_of(calls[i], "call") << '\t' << results[i] << '\n';
    std::cout.flush();
    return status();
  }

  std::optional<std::int64_t> t0;
  for (const kelo::json::Value& c : calls) {
    if ((t0 = call_time(c))) break;
  }
  kelo::sim::Timeline view(std::cout, {false, every_s, all, false}, t0.value_or(0));
  view.legend();
  std::int64_t now = t0.value_or(0);
  // The ids of traffic checks: their answers are shown with --all only, as
  // kelo-sim shows them.
  std::set<std::int64_t> checks;
  for (std::size_t i = 0; i < results.size() && i < calls.size(); ++i) {
    const kelo::json::Value& call = calls[i];
    std::string name = text_of(call, "call");
    if (auto t = call_time(call)) now = *t;
    if (name == "start") {
      const kelo::json::Value* params = call.find("params");
      view.set_miles(params && text_of(*params, "units") == "miles");
    }
    std::optional<std::int64_t> id = time_of(call.find("id"));
    bool check = id && checks.count(*id) != 0;
    if (name != "fix" && name != "tick" && name != "motion" && (all || !check)) {
      view.line(now, "* " + name, call_text(name, call));
    }
    std::optional<kelo::json::Value> events = kelo::json::parse(results[i]);
    if (!events || !events->array()) continue;
    for (const kelo::json::Value& e : *events->array()) {
      if (text_of(e, "type") == "need_route" && text_of(e, "purpose") == "traffic_check") {
        if (auto asked = time_of(e.find("id"))) checks.insert(*asked);
      }
      view.event(now, e);
    }
  }
  view.line(now, "summary:", view.counts());
  std::cout.flush();
  return status();
}
