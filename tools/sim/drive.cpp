#include "drive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>

#include "core/time_math.h"
#include "json/reader.h"
#include "json/writer.h"
#include "testing/places.h"

namespace kelo::sim {

namespace {

constexpr double kMetresPerMile = 1609.344;
constexpr double kMetresPerFoot = 0.3048;
constexpr std::int64_t kSimulatedStart = 1'700'000'000'000;

const std::string* text_of(const json::Value& v, std::string_view key) {
  const json::Value* f = v.find(key);
  return f ? f->string() : nullptr;
}

std::string text_or(const json::Value& v, std::string_view key, std::string fallback) {
  const std::string* s = text_of(v, key);
  return s ? *s : fallback;
}

double number_of(const json::Value& v, std::string_view key) {
  const json::Value* f = v.find(key);
  std::optional<double> d = f ? f->number() : std::nullopt;
  return d ? *d : std::numeric_limits<double>::quiet_NaN();
}

bool flag_of(const json::Value& v, std::string_view key) {
  const json::Value* f = v.find(key);
  return f && f->boolean() && *f->boolean();
}

// {"lat":..,"lng":..} as a position.
bool point_of(const json::Value* v, LngLat& out) {
  if (v == nullptr) return false;
  LngLat p{number_of(*v, "lng"), number_of(*v, "lat")};
  if (!on_globe(p)) return false;
  out = p;
  return true;
}

std::string stop_id(const json::Value& e) {
  const json::Value* stop = e.find("stop");
  return stop ? text_or(*stop, "id", "(no stop)") : std::string("(no stop)");
}

}  // namespace

std::string clock_text(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0) return "-:--:--";
  long long s = seconds > 1e9 ? 1000000000LL : static_cast<long long>(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

std::string distance_text(double m, bool miles) {
  if (!std::isfinite(m)) return miles ? "? mi" : "? m";
  char buf[32];
  if (miles) {
    // Feet up to a tenth of a mile, as road signs count them.
    if (std::fabs(m) < kMetresPerMile / 10.0) {
      std::snprintf(buf, sizeof buf, "%.0f ft", m / kMetresPerFoot);
    } else {
      std::snprintf(buf, sizeof buf, "%.1f mi", m / kMetresPerMile);
    }
  } else if (std::fabs(m) < 1000.0) {
    std::snprintf(buf, sizeof buf, "%.0f m", m);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f km", m / 1000.0);
  }
  return buf;
}

std::string along_text(double m, bool miles) {
  char buf[48];
  double v = std::isfinite(m) ? m : 0.0;
  double km = v / 1000.0;
  double mi = v / kMetresPerMile;
  // The answer's unit, which the command line takes too, and the other beside it.
  if (miles) {
    std::snprintf(buf, sizeof buf, "mi %.1f (km %.1f)", mi, km);
  } else {
    std::snprintf(buf, sizeof buf, "km %.1f (mi %.1f)", km, mi);
  }
  return buf;
}

// The timeline.

Timeline::Timeline(std::ostream& out, Style style, std::int64_t t0)
    : out_(out), style_(style), t0_(t0) {}

void Timeline::legend() {
  if (style_.quiet) return;
  out_ << "  announcements: alert = spoken far ahead of a maneuver, pre = just before it, post = "
          "just after it\n"
          "  (about the road that follows); alert and pre show the written instruction of the\n"
          "  maneuver, and the spoken text after it where they differ. Lines starting with * are\n"
          "  what the host and the world around it did, the others are the engine's events.\n";
}

void Timeline::line(std::int64_t t, const std::string& label, const std::string& text) {
  if (style_.quiet) return;
  std::string l = label;
  if (l.size() < 16) l.resize(16, ' ');
  out_ << "  " << clock_text(static_cast<double>(sat_sub(t, t0_)) / 1000.0) << "  " << l << ' '
       << text << '\n';
}

std::string Timeline::written(const json::Value& a) const {
  const json::Value* leg = a.find("leg");
  const json::Value* man = a.find("maneuver");
  const std::uint64_t* l = leg ? leg->uint_value() : nullptr;
  const std::uint64_t* m = man ? man->uint_value() : nullptr;
  if (!l || !m || *l >= instructions_.size() || *m >= instructions_[*l].size()) return {};
  return instructions_[*l][*m];
}

std::string Timeline::counts() const {
  std::string s = std::to_string(reroutes_) + " reroute(s), " + std::to_string(announcements_) +
                  " announcements";
  if (style_.all) {
    s += ", " + std::to_string(traffic_checks_) + " traffic checks, " + std::to_string(reports_) +
         " reports";
  } else if (traffic_checks_ + reports_ > 0) {
    std::string hidden;
    if (traffic_checks_ > 0) hidden = std::to_string(traffic_checks_) + " traffic checks";
    if (reports_ > 0) {
      hidden += (hidden.empty() ? "" : " and ") + std::to_string(reports_) + " reports";
    }
    s += " (" + hidden + " not shown; --all shows them)";
  }
  return s;
}

void Timeline::event(std::int64_t t, const json::Value& e) {
  const bool mi = style_.miles;
  auto dist = [mi](double m) { return distance_text(m, mi); };
  std::string type = text_or(e, "type", "?");
  if (type == "state") {
    line(t, "state", text_or(e, "state", "?"));
  } else if (type == "route") {
    const json::Value* r = e.find("route");
    if (r == nullptr) return;
    instructions_.clear();
    std::size_t legs = 0;
    if (const json::Value* ls = r->find("legs"); ls && ls->array()) {
      legs = ls->array()->size();
      for (const json::Value& leg : *ls->array()) {
        std::vector<std::string> texts;
        if (const json::Value* ms = leg.find("maneuvers"); ms && ms->array()) {
          for (const json::Value& m : *ms->array()) texts.push_back(text_or(m, "instruction", ""));
        }
        instructions_.push_back(std::move(texts));
      }
    }
    line(t, "route",
         std::to_string(legs) + " leg(s), " + dist(number_of(*r, "length_m")) + ", " +
             clock_text(number_of(*r, "time_s")));
  } else if (type == "progress") {
    const json::Value* pr = e.find("progress");
    if (pr == nullptr) return;
    bool estimated = flag_of(*pr, "estimated");
    bool due = style_.all || progress_printed_ < 0 || estimated != last_estimated_ ||
               static_cast<double>(sat_sub(t, progress_printed_)) >= style_.every_s * 1000.0;
    last_estimated_ = estimated;
    if (!due) return;
    progress_printed_ = t;
    std::string s = dist(number_of(*pr, "run_left_m")) + " and " +
                    clock_text(number_of(*pr, "run_left_s")) + " left, next maneuver in " +
                    dist(number_of(*pr, "to_next_maneuver_m"));
    if (const std::string* road = text_of(*pr, "road_name")) s += ", on " + *road;
    if (estimated) s += ", estimated";
    if (const json::Value* back = pr->find("return_to_route")) {
      s += ", the route is " + dist(number_of(*back, "distance_m")) + " away";
    }
    line(t, "progress", s);
  } else if (type == "announcement") {
    const json::Value* a = e.find("announcement");
    if (a == nullptr) return;
    ++announcements_;
    std::string kind = text_or(*a, "kind", "?");
    std::string spoken = text_or(*a, "text", "");
    // A post speaks of the road after the maneuver, which has no written
    // instruction of its own.
    std::string shown = kind == "post" ? std::string() : written(*a);
    std::string s = kind;
    s.resize(6, ' ');
    if (shown.empty() || shown == spoken) {
      s += "\"" + spoken + "\"";
    } else {
      s += shown + " (spoken: \"" + spoken + "\")";
    }
    line(t, "announcement", s);
  } else if (type == "arrive") {
    const json::Value* leg = e.find("leg");
    std::string legs = leg && leg->uint_value() ? std::to_string(*leg->uint_value()) : "?";
    line(t, "arrive", "stop " + stop_id(e) + " (leg " + legs + ")");
  } else if (type == "approach") {
    line(t, "approach", "stop " + stop_id(e) + " in " + dist(number_of(e, "distance_m")));
  } else if (type == "left_unfinished") {
    line(t, "left_unfinished",
         "stop " + stop_id(e) + ", now " + dist(number_of(e, "distance_m")) + " away");
  } else if (type == "reroute") {
    ++reroutes_;
    line(t, "reroute", text_or(e, "reason", "?"));
  } else if (type == "need_route" || type == "need_match") {
    // The simulator prints a request with its answer; the replay prints the
    // answer as the command it is.
    if (text_or(e, "purpose", "") == "traffic_check") ++traffic_checks_;
  } else if (type == "faster_route") {
    line(t, "faster_route",
         "saves " + clock_text(number_of(e, "saves_s")) +
             (flag_of(e, "taken") ? ", taken" : ", offered (the driver ignores it)"));
  } else if (type == "speeding") {
    double k = mi ? 1.609344 : 1.0;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.0f %s where %.0f %s is allowed",
                  number_of(e, "speed_kph") / k, mi ? "mph" : "km/h", number_of(e, "limit_kph") / k,
                  mi ? "mph" : "km/h");
    line(t, "speeding", buf);
  } else if (type == "connection") {
    line(t, "connection", flag_of(e, "online") ? "online" : "offline");
  } else if (type == "return_to_route") {
    char buf[96];
    std::snprintf(buf, sizeof buf, "the route is %s away, bearing %.0f°",
                  dist(number_of(e, "distance_m")).c_str(), number_of(e, "bearing_deg"));
    line(t, "return_to_route", buf);
  } else if (type == "alternatives") {
    const json::Value* routes = e.find("routes");
    line(t, "alternatives",
         std::to_string(routes && routes->array() ? routes->array()->size() : 0) + " on offer");
  } else if (type == "probe") {
    const json::Value* samples = e.find("samples");
    line(t, "probe",
         std::to_string(samples && samples->array() ? samples->array()->size() : 0) +
             " speed samples handed over");
  } else if (type == "report") {
    ++reports_;
    if (!style_.all) return;
    const json::Value* body = e.find("body");
    line(t, "report",
         body ? dist(number_of(*body, "run_left_m")) + " and " +
                    clock_text(number_of(*body, "run_left_s")) + " left"
              : std::string());
  } else if (type == "error") {
    line(t, "error", text_or(e, "message", "?"));
  } else {
    line(t, type, "");
  }
}

// The drive.

namespace {
GpsModel gps_model(const Settings& s) {
  GpsModel m = s.gps;
  m.white_m = s.noise_m;
  return m;
}

std::int64_t start_time(const Settings& s) {
  return s.fixes.empty() ? kSimulatedStart : s.fixes.front().t - 1000;
}
}  // namespace

Drive::Drive(const Settings& settings, const OriginalRoute& route, std::ostream& out)
    : set_(settings),
      route_(route),
      out_(out),
      timeline_(out, {route.units() == "miles", settings.every_s, settings.all, settings.json},
                start_time(settings)),
      rng_(settings.seed),
      gps_(gps_model(settings), settings.seed),
      t0_(start_time(settings)),
      t_(t0_),
      now_(t0_) {}

Drive::~Drive() {
  kelo_free(h_);
}

bool Drive::open(bool journal) {
  std::string options = set_.options;
  if (set_.continuous) {
    json::Value v{json::Object{}};
    if (!options.empty()) {
      std::optional<json::Value> given = json::parse(options);
      if (!given || !given->object()) return false;
      v = *given;
    }
    json::set(*v.object(), "continuous", json::Value(true));
    options = json::to_text(v);
  }
  h_ = kelo_new(options.empty() ? nullptr : options.c_str());
  if (h_ == nullptr) return false;
  if (journal) kelo_journal(h_, true);
  return true;
}

std::string Drive::take_journal() {
  char* text = kelo_journal_take(h_);
  std::string out = text ? text : "";
  kelo_free_string(text);
  return out;
}

std::vector<std::string> Drive::missed_stops() const {
  std::vector<std::string> missed;
  for (const RouteStop& s : route_.stops()) {
    // The last command given for the stop decides whether it was still to
    // be driven to.
    auto given = commanded_.find(s.id);
    bool wanted = given == commanded_.end() || given->second == "reopen";
    if (wanted && arrived_stops_.count(s.id) == 0) missed.push_back(s.id);
  }
  return missed;
}

LngLat Drive::vehicle() const {
  if (recorded()) return rec_.fixes.empty() ? rec_.start : rec_.fixes.back().p;
  return course_.at(s_).p;
}

bool Drive::offline_here() const {
  double m = reached_m_;
  return std::any_of(set_.offline.begin(), set_.offline.end(),
                     [m](const Stretch& s) { return s.contains(m); });
}

// Notes where the service stops and starts answering, once per stretch.
void Drive::note_offline_change() {
  bool offline = offline_here();
  if (offline == offline_) return;
  offline_ = offline;
  note(offline ? "offline" : "online",
       offline ? "route requests fail from " + along(reached_m_)
               : "route requests are answered again from " + along(reached_m_));
}

bool Drive::tunnel_here() const {
  Course::Here here = course_.at(s_);
  return here.on_route &&
         std::any_of(set_.tunnels.begin(), set_.tunnels.end(),
                     [&here](const Stretch& s) { return s.contains(here.route_m); });
}

void Drive::run() {
  begin();
  while (advance()) {
  }
  finish();
}

void Drive::begin() {
  course_ = route_.course();
  rec_.t0 = t0_;
  rec_.miles = timeline_.miles();
  rec_.start = route_.points().front().p;
  for (const RouteStop& s : route_.stops()) rec_.stops.push_back({0, s.at, s.id});
  actions_done_.assign(set_.actions.size(), false);
  if (recorded()) {
    max_s_ = set_.max_s;
  } else {
    max_s_ = set_.max_s > 0.0 ? set_.max_s : plan_s() * 3.0 + 3600.0;
    max_s_ = std::min(max_s_, 30.0 * 24 * 3600);  // a month of driving at most
  }

  // Start parameters: from the route's first point through one stop per leg.
  json::Buffer params;
  json::Writer w(params);
  w.begin_object().key("from").begin_object();
  w.key("lat").number(rec_.start.lat).key("lng").number(rec_.start.lng).end_object();
  w.key("language").string(route_.language());
  w.key("stops").begin_array();
  for (const RouteStop& s : route_.stops()) {
    w.begin_object().key("at").begin_object();
    w.key("lat").number(s.at.lat).key("lng").number(s.at.lng).end_object();
    w.key("id").string(s.id).key("is_end").boolean(&s == &route_.stops().back());
    w.end_object();
  }
  w.end_array();
  w.key("units").string(route_.units()).end_object();

  timeline_.legend();
  if (recorded()) {
    const RecordedFix& last = set_.fixes.back();
    note("start", std::to_string(route_.stops().size()) + " stop(s), " +
                      distance(route_.stated_length_m()) + "; " +
                      std::to_string(set_.fixes.size()) + " recorded fixes over " +
                      clock_text(static_cast<double>(last.t - set_.fixes.front().t) / 1000.0));
  } else {
    note("start", std::to_string(route_.stops().size()) + " stop(s), " +
                      distance(route_.stated_length_m()) + " planned in " +
                      clock_text(set_.speed_kmh > 0.0 ? plan_s() : route_.stated_time_s()));
  }
  now_ = t_;
  command(kelo_start(h_, params.str().c_str()));
}

double Drive::plan_s() const {
  if (set_.speed_kmh > 0.0) return route_.length_m() / (set_.speed_kmh / 3.6);
  return route_.time_s();
}

bool Drive::advance() {
  if (mode_ == "failed" || mode_ == "idle") return false;
  if (arrived_ && arrived_at_ == 0) arrived_at_ = t_;
  if (arrived_ && t_ - arrived_at_ >= 3000) return false;
  if (recorded() && next_fix_ >= set_.fixes.size()) {
    note("end", "the recording ends");
    return false;
  }
  if (max_s_ > 0.0 && static_cast<double>(t_ - t0_) >= max_s_ * 1000.0) {
    note("time limit", "the drive is stopped after " + clock_text(max_s_));
    return false;
  }
  t_ += 1000;
  if (recorded()) {
    play_recorded_second();
  } else {
    step();
  }
  return true;
}

void Drive::play_recorded_second() {
  // The recording sets the pace: every second the fixes recorded up to the
  // tick, the stop commands due and the tick, as a host with a one-second
  // timer does.
  std::size_t sent = 0;
  for (; next_fix_ < set_.fixes.size() && set_.fixes[next_fix_].t <= t_ + 500; ++next_fix_) {
    const RecordedFix& f = set_.fixes[next_fix_];
    send({f.t, f.p, f.speed, f.course, f.accuracy});
    on_route_m_ = fix_m_;
    reached_m_ = fix_max_m_;
    ++sent;
  }
  // A gap: more than two seconds without a fix (phones record every one or
  // two seconds).
  std::int64_t last = rec_.fixes.empty() ? t0_ : rec_.fixes.back().t;
  if (sent == 0 && !in_tunnel_ && t_ - last > 2500) {
    in_tunnel_ = true;
    note("gap", "no fixes recorded after " + along(reached_m_));
  } else if (sent > 0 && in_tunnel_) {
    in_tunnel_ = false;
    note("gap", "fixes again from " + along(reached_m_));
  }
  if (in_tunnel_) ++tunnel_s_;
  note_offline_change();
  stop_commands();
  now_ = t_ + 500;
  command(kelo_tick(h_, now_));
}

void Drive::finish() {
  now_ = t_;
  command(kelo_stop(h_));
  if (set_.json) return;
  std::string s = clock_text(static_cast<double>(t_ - t0_) / 1000.0) + " driven, ";
  if (!recorded()) s += distance(driven_m_) + ", ";
  s += std::to_string(fixes_) + " fixes";
  if (tunnel_s_ > 0) s += " (" + std::to_string(tunnel_s_) + " s without)";
  s += ", " + timeline_.counts() + "; ";
  std::vector<std::string> missed = missed_stops();
  if (arrived_ && missed.empty()) {
    s += "arrived";
  } else {
    s += "did not arrive";
    for (std::size_t i = 0; i < missed.size(); ++i) s += (i ? ", " : " at ") + missed[i];
  }
  out_ << "  summary: " << s << '\n';
}

void Drive::stop_command(const std::string& command, const std::string& id) {
  note(command, "stop " + id);
  commanded_[id] = command;
  now_ = t_;
  if (command == "skip") this->command(kelo_skip_stop(h_, id.c_str()));
  if (command == "complete") this->command(kelo_complete_stop(h_, id.c_str()));
  if (command == "reopen") this->command(kelo_reopen_stop(h_, id.c_str()));
}

void Drive::stop_commands() {
  for (std::size_t i = 0; i < set_.actions.size(); ++i) {
    const StopAction& a = set_.actions[i];
    if (actions_done_[i] || reached_m_ < a.at_m) continue;
    actions_done_[i] = true;
    stop_command(a.command, a.id);
  }
  for (std::size_t i = 0; i < completions_.size();) {
    if (completions_[i].at > t_) {
      ++i;
      continue;
    }
    std::string id = completions_[i].id;
    completions_.erase(completions_.begin() + static_cast<std::ptrdiff_t>(i));
    note("complete", "stop " + id);
    now_ = t_;
    command(kelo_complete_stop(h_, id.c_str()));
    // The driver moves on from a completed stop, but not from the last one.
    if (halt_stop_ == id && halt_until_ != std::numeric_limits<std::int64_t>::max()) {
      halt_until_ = t_;
    }
  }
}
void Drive::step() {
  Course::Here here = course_.at(s_);
  if (next_detour_ < set_.detours.size() && halt_stop_.empty() && here.on_route &&
      here.route_m >= set_.detours[next_detour_].at_m) {
    const DetourPlan& d = set_.detours[next_detour_++];
    course_ = route_.detour(here.p, here.route_m, d.length_m, d.side_m);
    s_ = 0.0;
    on_detour_ = true;
    detour_incident_ = rec_.incidents.size();
    rec_.incidents.push_back({"detour", {here.p}});
    note("detour", "leaves the route at " + along(here.route_m) + ", " +
                       distance(std::fabs(d.side_m)) + " to the " +
                       (d.side_m < 0 ? "left" : "right"));
  }
  move(1.0);
  here = course_.at(s_);
  reached_m_ = std::max(reached_m_, here.route_m);
  if (here.on_route) {
    on_route_m_ = here.route_m;
    if (on_detour_) {
      on_detour_ = false;
      rec_.incidents[detour_incident_].points.push_back(here.p);
      note("detour", "back on the original route at " + along(here.route_m));
    }
  } else if (on_detour_) {
    rec_.incidents[detour_incident_].points.push_back(here.p);
  }

  bool tunnel = tunnel_here();
  if (tunnel != in_tunnel_) {
    in_tunnel_ = tunnel;
    if (tunnel) {
      rec_.tunnels.emplace_back();
      rec_.incidents.push_back({"tunnel", {}});
      tunnel_incident_ = rec_.incidents.size() - 1;
      note("tunnel", "no more fixes from " + along(here.route_m));
    } else {
      note("tunnel", "fixes again from " + along(here.route_m));
    }
  }
  if (tunnel) {
    rec_.tunnels.back().push_back(here.p);
    rec_.incidents[tunnel_incident_].points.push_back(here.p);
    ++tunnel_s_;
  }
  note_offline_change();

  if (!tunnel) send_fix();

  stop_commands();

  now_ = t_ + 500;
  command(kelo_tick(h_, now_));
}

void Drive::move(double dt_s) {
  if (!halt_stop_.empty()) {
    if (t_ < halt_until_) {
      speed_ = 0.0;
      return;
    }
    note("stop", "drives on from " + halt_stop_);
    halt_stop_.clear();
  }
  double v = set_.speed_kmh > 0.0 ? set_.speed_kmh / 3.6 : course_.at(s_).pace;
  double ds = v * dt_s;
  const std::vector<CoursePoint>& pts = course_.points();
  auto it = std::lower_bound(pts.begin(), pts.end(), s_,
                             [](const CoursePoint& cp, double s) { return cp.cum < s; });
  for (; it != pts.end() && it->cum <= s_ + ds; ++it) {
    if (it->stop.empty() || halted_at_.count(it->stop) != 0) continue;
    // The vehicle stops at the stop and stays there a while.
    driven_m_ += it->cum - s_;
    s_ = it->cum;
    speed_ = 0.0;
    halt_stop_ = it->stop;
    halted_at_.insert(it->stop);
    bool last = it->stop == route_.stops().back().id || std::next(it) == pts.end();
    if (last) {
      halt_until_ = std::numeric_limits<std::int64_t>::max();
    } else if (set_.continuous) {
      halt_until_ = t_ + 120000;  // until the stop is completed, or two minutes
    } else {
      halt_until_ = t_ + static_cast<std::int64_t>(set_.dwell_s * 1000.0);
    }
    note("stop", "halts at " + halt_stop_);
    return;
  }
  double before = s_;
  s_ = std::min(s_ + ds, course_.length());
  driven_m_ += s_ - before;
  speed_ = (s_ - before) / dt_s;
  if (s_ >= course_.length() && halt_stop_.empty() && ds > 0.0 && s_ == before) {
    halt_stop_ = "(end of the road)";
    halt_until_ = std::numeric_limits<std::int64_t>::max();
  }
}

void Drive::send_fix() {
  Course::Here here = course_.at(s_);
  if (set_.observer) set_.observer->truth(t_, here.p, on_route_m_, here.on_route, speed_);
  GpsFix f = gps_.fix(here.p, speed_, here.bearing, rng_);
  send({t_, f.p, f.speed, f.course, f.accuracy});
}

void Drive::send(const Spot& fix) {
  // The nearest route point from a little behind to well ahead of the
  // furthest one reached (beyond a tunnel, say), if the fix is near it; where
  // the route drives a road twice, the place nearer the last fix's.
  double m = route_.locate(fix.p, fix_max_m_ - 200.0, fix_max_m_ + 5000.0, fix_m_, 60.0);
  if (std::isfinite(m)) {
    fix_m_ = m;
    fix_max_m_ = std::max(fix_max_m_, m);
  }
  rec_.fixes.push_back(fix);
  ++fixes_;
  now_ = fix.t;
  // Absent values go to the engine as NaN, which it takes for "not known".
  command(kelo_update(h_, static_cast<std::uint64_t>(fix.t), fix.p.lng, fix.p.lat, fix.speed,
                      fix.course, fix.accuracy));
}

void Drive::follow(const Course& next) {
  std::vector<CoursePoint> pts = next.points();
  if (pts.empty()) return;
  Course::Here here = course_.at(s_);
  if (!pts.front().on_route) {
    pts.front().p = here.p;
  } else {
    pts.insert(pts.begin(), CoursePoint{here.p, 0.0, here.route_m, pts.front().pace, false, {}});
  }
  course_ = Course(std::move(pts));
  s_ = 0.0;
}

void Drive::command(char* result) {
  absorb(result);
  drain();
}

void Drive::absorb(char* result) {
  std::string text = result ? result : "(null)";
  kelo_free_string(result);
  if (set_.json) out_ << text << '\n';
  std::optional<json::Value> v = json::parse(text);
  if (!v || !v->array()) {
    timeline_.line(now_, "error", "not an event array: " + text.substr(0, 80));
    return;
  }
  for (const json::Value& e : *v->array()) on_event(e);
}

void Drive::drain() {
  // Each answer may ask again (a retry); a hundred in one go means a loop.
  for (int guard = 0; !requests_.empty() && guard < 100; ++guard) {
    json::Value need = std::move(requests_.front());
    requests_.pop_front();
    answer(need);
  }
  requests_.clear();
}

void Drive::answer(const json::Value& need) {
  const json::Value* idv = need.find("id");
  std::uint64_t id = idv && idv->uint_value() ? *idv->uint_value() : 0;
  std::string head = "#" + std::to_string(id);
  if (text_or(need, "type", "") == "need_match") {
    timeline_.line(now_, "need_match", head + ": failed, the simulator does no map matching");
    absorb(kelo_match_failed(h_, id));
    return;
  }
  std::string purpose = text_or(need, "purpose", "?");
  head += " " + purpose;
  if (const std::string* reason = text_of(need, "reason")) head += " (" + *reason + ")";
  bool quiet = purpose == "traffic_check" && !set_.all;
  if (offline_here()) {
    timeline_.line(now_, "need_route", head + ": failed, no connection");
    absorb(kelo_route_failed(h_, id));
    return;
  }
  if (purpose == "start") {
    timeline_.line(now_, "need_route", head + ": answered with the trip");
    absorb(kelo_route_answer(h_, id, route_.start_answer().c_str()));
    return;
  }
  // A reroute or a traffic check: from where the request says the vehicle
  // is, to the nearest point ahead on the original route, then along it.
  const json::Value* request = need.find("request");
  LngLat from = vehicle();
  std::vector<WantedStop> stops;
  if (request != nullptr) {
    point_of(request->find("from"), from);
    if (const json::Value* list = request->find("stops"); list && list->array()) {
      for (const json::Value& s : *list->array()) {
        WantedStop ws{text_or(s, "id", ""), {}};
        if (point_of(s.find("at"), ws.at)) stops.push_back(std::move(ws));
      }
    }
  }
  MadeAnswer made = route_.reroute(from, fix_m_, fix_m_, stops);
  if (!quiet) {
    timeline_.line(now_, "need_route",
                   head + ": answered, " + distance(made.join_distance_m) + " to the route at " +
                       along(made.join_route_m));
  }
  route_seen_ = false;
  absorb(kelo_route_answer(h_, id, made.text.c_str()));
  // A simulated driver follows the new route; a recorded one drove where it drove.
  if (route_seen_ && !recorded()) follow(made.course);
}

void Drive::on_event(const json::Value& e) {
  timeline_.event(now_, e);
  if (set_.observer) set_.observer->event(now_, e);
  std::string type = text_or(e, "type", "?");
  if (type == "state") {
    mode_ = text_or(e, "state", "?");
    if (mode_ == "arrived") arrived_ = true;
  } else if (type == "route") {
    const json::Value* r = e.find("route");
    if (r == nullptr) return;
    std::vector<std::vector<LngLat>> legs;
    if (const json::Value* ls = r->find("legs"); ls && ls->array()) {
      for (const json::Value& leg : *ls->array()) {
        std::vector<LngLat> shape;
        if (const json::Value* sh = leg.find("shape"); sh && sh->array()) {
          for (const json::Value& pt : *sh->array()) {
            const json::Array* a = pt.array();
            if (a == nullptr || a->size() != 2) continue;
            LngLat p{(*a)[0].number().value_or(NAN), (*a)[1].number().value_or(NAN)};
            if (on_globe(p)) shape.push_back(p);
          }
        }
        legs.push_back(std::move(shape));
      }
    }
    route_seen_ = true;
    rec_.routes.push_back(std::move(legs));
  } else if (type == "progress") {
    const json::Value* pr = e.find("progress");
    if (pr == nullptr) return;
    const json::Value* snapped = pr->find("snapped");
    LngLat p;
    if (snapped && point_of(snapped->find("point"), p)) {
      snap_ = p;
      has_snap_ = true;
      (flag_of(*pr, "estimated") ? rec_.estimated : rec_.snapped).push_back({now_, p});
    }
  } else if (type == "announcement") {
    const json::Value* a = e.find("announcement");
    if (a == nullptr) return;
    std::string kind = text_or(*a, "kind", "?");
    rec_.said.push_back({now_, has_snap_ ? snap_ : vehicle(), kind, text_or(*a, "text", ""),
                         kind == "post" ? std::string() : timeline_.written(*a)});
  } else if (type == "arrive") {
    std::string id = stop_id(e);
    rec_.arrivals.push_back({now_, has_snap_ ? snap_ : vehicle(), id});
    arrived_stops_.insert(id);
    if (set_.continuous && id != "(no stop)") {
      completions_.push_back({t_ + static_cast<std::int64_t>(set_.dwell_s * 1000.0), id});
    }
  } else if (type == "reroute") {
    LngLat at = rec_.fixes.empty() ? vehicle() : rec_.fixes.back().p;
    rec_.reroutes.push_back({now_, at, text_or(e, "reason", "?")});
  } else if (type == "need_route" || type == "need_match") {
    requests_.push_back(e);
  } else if (type == "connection") {
    bool online = flag_of(e, "online");
    rec_.connections.push_back({now_, rec_.fixes.empty() ? vehicle() : rec_.fixes.back().p,
                                online ? "online" : "offline"});
  }
}

}  // namespace kelo::sim
