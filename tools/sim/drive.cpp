#include "drive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>

#include "json/reader.h"
#include "json/writer.h"
#include "testing/places.h"

namespace kelo::sim {

namespace {

// "1:02:03" for a duration in seconds.
std::string clock_text(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0) return "-:--:--";
  long long s = seconds > 1e9 ? 1000000000LL : static_cast<long long>(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

std::string distance_text(double m) {
  if (!std::isfinite(m)) return "? m";
  char buf[32];
  if (std::fabs(m) < 1000.0) {
    std::snprintf(buf, sizeof buf, "%.0f m", m);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f km", m / 1000.0);
  }
  return buf;
}

std::string km_text(double m) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "km %.1f", std::isfinite(m) ? m / 1000.0 : 0.0);
  return buf;
}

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

Drive::Drive(const Settings& settings, const OriginalRoute& route, std::ostream& out)
    : set_(settings), route_(route), out_(out), rng_(settings.seed) {}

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

void Drive::line(std::int64_t t, const std::string& label, const std::string& text) {
  if (set_.json) return;
  std::string l = label;
  if (l.size() < 16) l.resize(16, ' ');
  out_ << "  " << clock_text(static_cast<double>(t - t0_) / 1000.0) << "  " << l << ' ' << text
       << '\n';
}

bool Drive::offline_here() const {
  double m = reached_m_;
  return std::any_of(set_.offline.begin(), set_.offline.end(),
                     [m](const Stretch& s) { return s.contains(m); });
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
  rec_.start = route_.points().front().p;
  for (const RouteStop& s : route_.stops()) rec_.stops.push_back({0, s.at, s.id});
  actions_done_.assign(set_.actions.size(), false);
  double plan_s = route_.time_s();
  if (set_.speed_kmh > 0.0) plan_s = route_.length_m() / (set_.speed_kmh / 3.6);
  max_s_ = set_.max_s > 0.0 ? set_.max_s : plan_s * 3.0 + 3600.0;
  max_s_ = std::min(max_s_, 30.0 * 24 * 3600);  // a month of driving at most

  // Start parameters: from the route's first point through one stop per leg.
  std::string params;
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

  note("start", std::to_string(route_.stops().size()) + " stop(s), " +
                    distance_text(route_.length_m()) + " planned in " + clock_text(plan_s));
  now_ = t_;
  command(kelo_start(h_, params.c_str()));
}

bool Drive::advance() {
  if (mode_ == "failed" || mode_ == "idle") return false;
  if (arrived_ && arrived_at_ == 0) arrived_at_ = t_;
  if (arrived_ && t_ - arrived_at_ >= 3000) return false;
  if (static_cast<double>(t_ - t0_) >= max_s_ * 1000.0) {
    note("time limit", "the drive is stopped after " + clock_text(max_s_));
    return false;
  }
  t_ += 1000;
  step();
  return true;
}

void Drive::finish() {
  now_ = t_;
  command(kelo_stop(h_));

  if (!set_.json) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(fixes_));
    std::string s = clock_text(static_cast<double>(t_ - t0_) / 1000.0) + " driven, " +
                    distance_text(driven_m_) + ", " + buf + " fixes";
    if (tunnel_s_ > 0) s += " (" + std::to_string(tunnel_s_) + " s without)";
    s += ", " + std::to_string(reroutes_) + " reroute(s), " + std::to_string(announcements_) +
         " announcements, " + std::to_string(traffic_checks_) + " traffic checks, " +
         std::to_string(reports_) + " reports; " + (arrived_ ? "arrived" : "did not arrive");
    out_ << "  summary: " << s << '\n';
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
    note("detour", "leaves the route at " + km_text(here.route_m) + ", " +
                       distance_text(std::fabs(d.side_m)) + " to the " +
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
      note("detour", "back on the original route at " + km_text(here.route_m));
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
      note("tunnel", "no more fixes from " + km_text(here.route_m));
    } else {
      note("tunnel", "fixes again from " + km_text(here.route_m));
    }
  }
  if (tunnel) {
    rec_.tunnels.back().push_back(here.p);
    rec_.incidents[tunnel_incident_].points.push_back(here.p);
    ++tunnel_s_;
  }
  bool offline = offline_here();
  if (offline != offline_) {
    offline_ = offline;
    note(offline ? "offline" : "online",
         offline ? "route requests fail from " + km_text(reached_m_)
                 : "route requests are answered again from " + km_text(reached_m_));
  }

  if (!tunnel) send_fix();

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

  now_ = t_ + 500;
  command(kelo_tick(h_, now_));
}

void Drive::stop_command(const std::string& what, const std::string& id) {
  note(what, "stop " + id);
  now_ = t_;
  if (what == "skip") command(kelo_skip_stop(h_, id.c_str()));
  if (what == "complete") command(kelo_complete_stop(h_, id.c_str()));
  if (what == "reopen") command(kelo_reopen_stop(h_, id.c_str()));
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
  LngLat p = here.p;
  double e1 = rng_.normal();
  double e2 = rng_.normal();
  double e3 = rng_.normal();
  double course = here.bearing;
  double accuracy = 5.0;
  if (set_.noise_m > 0.0) {
    p = test::moved_toward(test::moved_toward(p, 0.0, e1 * set_.noise_m), 90.0, e2 * set_.noise_m);
    course = std::fmod(course + e3 * 2.0 + 360.0, 360.0);
    accuracy = std::max(3.0, 2.0 * set_.noise_m);
  }
  rec_.fixes.push_back({t_, p});
  ++fixes_;
  now_ = t_;
  command(kelo_update(h_, static_cast<std::uint64_t>(t_), p.lng, p.lat, speed_, course, accuracy));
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
    line(now_, "error", "not an event array: " + text.substr(0, 80));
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
    line(now_, "need_match", head + ": failed, the simulator does no map matching");
    absorb(kelo_match_failed(h_, id));
    return;
  }
  std::string purpose = text_or(need, "purpose", "?");
  head += " " + purpose;
  if (const std::string* reason = text_of(need, "reason")) head += " (" + *reason + ")";
  bool quiet = purpose == "traffic_check" && !set_.all;
  if (purpose == "traffic_check") ++traffic_checks_;
  if (offline_here()) {
    line(now_, "need_route", head + ": failed, no connection");
    absorb(kelo_route_failed(h_, id));
    return;
  }
  if (purpose == "start") {
    line(now_, "need_route", head + ": answered with the trip");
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
  MadeAnswer made = route_.reroute(from, route_m(), on_route_m_, stops);
  if (!quiet) {
    line(now_, "need_route",
         head + ": answered, " + distance_text(made.join_distance_m) + " to the route at " +
             km_text(made.join_route_m));
  }
  route_seen_ = false;
  absorb(kelo_route_answer(h_, id, made.text.c_str()));
  if (route_seen_) follow(made.course);
}

void Drive::on_event(const json::Value& e) {
  std::string type = text_or(e, "type", "?");
  if (type == "state") {
    mode_ = text_or(e, "state", "?");
    if (mode_ == "arrived") arrived_ = true;
    line(now_, "state", mode_);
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
    line(now_, "route",
         std::to_string(legs.size()) + " leg(s), " + distance_text(number_of(*r, "length_m")) +
             ", " + clock_text(number_of(*r, "time_s")));
    rec_.routes.push_back(std::move(legs));
  } else if (type == "progress") {
    const json::Value* pr = e.find("progress");
    if (pr == nullptr) return;
    const json::Value* snapped = pr->find("snapped");
    LngLat p;
    bool estimated = flag_of(*pr, "estimated");
    if (snapped && point_of(snapped->find("point"), p)) {
      snap_ = p;
      has_snap_ = true;
      (estimated ? rec_.estimated : rec_.snapped).push_back({now_, p});
    }
    bool due = set_.all || progress_printed_ < 0 || estimated != last_estimated_ ||
               static_cast<double>(now_ - progress_printed_) >= set_.every_s * 1000.0;
    last_estimated_ = estimated;
    if (!due) return;
    progress_printed_ = now_;
    std::string s = distance_text(number_of(*pr, "run_left_m")) + " and " +
                    clock_text(number_of(*pr, "run_left_s")) + " left, next maneuver in " +
                    distance_text(number_of(*pr, "to_next_maneuver_m"));
    if (const std::string* road = text_of(*pr, "road_name")) s += ", on " + *road;
    if (estimated) s += ", estimated";
    if (const json::Value* back = pr->find("return_to_route")) {
      s += ", the route is " + distance_text(number_of(*back, "distance_m")) + " away";
    }
    line(now_, "progress", s);
  } else if (type == "announcement") {
    const json::Value* a = e.find("announcement");
    if (a == nullptr) return;
    std::string kind = text_or(*a, "kind", "?");
    std::string text = text_or(*a, "text", "");
    rec_.said.push_back({now_, has_snap_ ? snap_ : vehicle(), kind, text});
    ++announcements_;
    std::string k = kind;
    k.resize(6, ' ');
    line(now_, "announcement", k + "\"" + text + "\"");
  } else if (type == "arrive") {
    std::string id = stop_id(e);
    const json::Value* leg = e.find("leg");
    std::string legs = leg && leg->uint_value() ? std::to_string(*leg->uint_value()) : "?";
    rec_.arrivals.push_back({now_, has_snap_ ? snap_ : vehicle(), id});
    line(now_, "arrive", "stop " + id + " (leg " + legs + ")");
    if (set_.continuous && id != "(no stop)") {
      completions_.push_back({t_ + static_cast<std::int64_t>(set_.dwell_s * 1000.0), id});
    }
  } else if (type == "approach") {
    line(now_, "approach",
         "stop " + stop_id(e) + " in " + distance_text(number_of(e, "distance_m")));
  } else if (type == "left_unfinished") {
    line(now_, "left_unfinished",
         "stop " + stop_id(e) + ", now " + distance_text(number_of(e, "distance_m")) + " away");
  } else if (type == "reroute") {
    ++reroutes_;
    LngLat at = rec_.fixes.empty() ? vehicle() : rec_.fixes.back().p;
    std::string reason = text_or(e, "reason", "?");
    rec_.reroutes.push_back({now_, at, reason});
    line(now_, "reroute", reason);
  } else if (type == "need_route" || type == "need_match") {
    requests_.push_back(e);
  } else if (type == "faster_route") {
    line(now_, "faster_route",
         "saves " + clock_text(number_of(e, "saves_s")) +
             (flag_of(e, "taken") ? ", taken" : ", offered (the driver ignores it)"));
  } else if (type == "speeding") {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.0f km/h where %.0f km/h is allowed",
                  number_of(e, "speed_kph"), number_of(e, "limit_kph"));
    line(now_, "speeding", buf);
  } else if (type == "connection") {
    bool online = flag_of(e, "online");
    rec_.connections.push_back({now_, rec_.fixes.empty() ? vehicle() : rec_.fixes.back().p,
                                online ? "online" : "offline"});
    line(now_, "connection", online ? "online" : "offline");
  } else if (type == "return_to_route") {
    char buf[96];
    std::snprintf(buf, sizeof buf, "the route is %s away, bearing %.0f°",
                  distance_text(number_of(e, "distance_m")).c_str(), number_of(e, "bearing_deg"));
    line(now_, "return_to_route", buf);
  } else if (type == "alternatives") {
    const json::Value* routes = e.find("routes");
    line(now_, "alternatives",
         std::to_string(routes && routes->array() ? routes->array()->size() : 0) + " on offer");
  } else if (type == "probe") {
    const json::Value* samples = e.find("samples");
    line(now_, "probe",
         std::to_string(samples && samples->array() ? samples->array()->size() : 0) +
             " speed samples handed over");
  } else if (type == "report") {
    ++reports_;
    if (!set_.all) return;
    const json::Value* body = e.find("body");
    line(now_, "report",
         body ? distance_text(number_of(*body, "run_left_m")) + " and " +
                    clock_text(number_of(*body, "run_left_s")) + " left"
              : std::string());
  } else if (type == "error") {
    line(now_, "error", text_or(e, "message", "?"));
  } else {
    line(now_, type, "");
  }
}

}  // namespace kelo::sim
