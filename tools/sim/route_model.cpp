#include "route_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geo/geodesy.h"
#include "json/reader.h"
#include "json/writer.h"
#include "kelo.h"

namespace kelo::sim {

namespace {

constexpr double kEps = 0.01;          // metres: two route distances that are the same place
constexpr double kDefaultPace = 13.9;  // m/s (50 km/h) where the answer plans nothing
constexpr double kMinPace = 1.0;       // m/s
constexpr double kMaxPace = 60.0;      // m/s

// Maneuver types of the routing service: departures and arrivals.
bool departs(int type) {
  // Type 0, which read() stores for a missing or out-of-range type, is neither a departure nor an
  // arrival.
  return type >= 1 && type <= 3;
}
bool arrives(int type) {
  return type >= 4 && type <= 6;
}

// Paces are divided by later, so zero and NaN must not get through. A finite pace is forced into 1
// to 60: 1000 m in 10 s gives 100 and becomes 60, while NaN or infinity becomes 13.9.
double clamp_pace(double pace) {
  if (!std::isfinite(pace)) return kDefaultPace;
  return std::clamp(pace, kMinPace, kMaxPace);
}

// Takes over the engine's string: the text is copied first and then released, so the caller must
// not use the pointer afterwards. Null gives an empty text.
std::string take_text(char* s) {
  std::string out = s ? s : "";
  kelo_free_string(s);
  return out;
}

// The fallback also stands in for a value that is not a number or not finite, so the result is
// finite whenever the fallback is.
double number_or(const json::Value* v, double fallback) {
  if (v == nullptr) return fallback;
  std::optional<double> d = v->number();
  return d && std::isfinite(*d) ? *d : fallback;
}

// A shape index of the engine's route object, clamped into a shape of n points.
std::size_t index_in(const json::Value* v, std::size_t n) {
  // The range is checked while the value is still a double, because casting a negative or too
  // large double to an integer is undefined. With n = 5, an index of 7 gives 4, -2 gives 0 and 2.9
  // gives 2.
  double d = number_or(v, 0.0);
  if (!(d > 0.0) || n == 0) return 0;
  if (d >= static_cast<double>(n - 1)) return n - 1;
  return static_cast<std::size_t>(d);
}

// A maneuver of the answer as it will be written again: every member of its
// own but the shape indexes, length and time, which a new route sets anew.
test::AnswerManeuver rewritten(const json::Value* raw) {
  // Type and instruction are emptied because the answer's own ones are copied into the raw text in
  // m.more along with the other members.
  test::AnswerManeuver m;
  m.type.reset();
  m.instruction.clear();
  if (raw == nullptr || raw->object() == nullptr) return m;
  for (const json::Member& member : *raw->object()) {
    if (member.key == "begin_shape_index" || member.key == "end_shape_index" ||
        member.key == "length" || member.key == "time")
      continue;
    // Testing the text rather than the position in the loop keeps a skipped first member from
    // leaving a stray comma.
    if (!m.more.empty()) m.more += ',';
    json::write_string(m.more, member.key);
    m.more += ':';
    json::write_value(m.more, member.value);
  }
  return m;
}

// A routing service answers every leg with maneuvers from its first shape
// point to an arrival at its last, each with the time it takes; the engine
// counts the time left from them. Fills in what the original route cannot
// give: a departure where the leg starts before any maneuver of it, and an
// arrival at the stop, the maneuver before it reaching the leg's end.
template <class Span>
void complete_maneuvers(std::vector<test::AnswerManeuver>& mans, int last_type, std::size_t last,
                        bool end, Span span) {
  // If the first maneuver begins at point 3, the added departure covers points 0 to 3; with no
  // maneuvers it covers the whole leg. Either way the list is not empty afterwards, which the
  // calls to back() below rely on.
  if (mans.empty() || mans.front().begin > 0) {
    std::size_t e = mans.empty() ? last : mans.front().begin;
    const char* text = "Drive along the route.";
    mans.insert(mans.begin(), span(0, e, {.pre = text, .type = 1, .instruction = text}));
  }
  if (arrives(last_type) && mans.back().begin >= last) return;
  // This reference points into the vector, so it has to be used up before the push_back below,
  // which may move the elements.
  test::AnswerManeuver& before = mans.back();
  before = span(before.begin, last, before);
  const char* text =
      end ? "You have arrived at your destination." : "You have arrived at your stop.";
  // The arrival begins and ends at the last point, so its length and time are zero.
  mans.push_back(span(last, last, {.pre = text, .type = 4, .instruction = text}));
}

}  // namespace

// Computes cum itself, whatever the caller put there, and merges neighbours at the same position.
// Points A, B, B, C become three, and the stop mark of the first B survives.
Course::Course(std::vector<CoursePoint> points) {
  for (CoursePoint& cp : points) {
    if (!points_.empty() && points_.back().p == cp.p) {
      // A repeated point (two legs meeting): the segment from here is the
      // later point's, the stop mark whichever point has one.
      CoursePoint& prev = points_.back();
      prev.on_route = cp.on_route;
      prev.pace = cp.pace;
      if (prev.stop.empty()) prev.stop = std::move(cp.stop);
      continue;
    }
    cp.cum = points_.empty() ? 0.0 : points_.back().cum + haversine_m(points_.back().p, cp.p);
    points_.push_back(std::move(cp));
  }
}

// Position and route distance are interpolated between the two ends of a segment, but pace and
// on_route come from its start, since they describe the segment as a whole. A course of one point
// gives that point and leaves the bearing at its default.
Course::Here Course::at(double s) const {
  Here h;
  if (points_.empty()) return h;
  const CoursePoint* a = &points_.front();
  const CoursePoint* b = a;
  double frac = 0.0;
  if (points_.size() > 1) {
    s = std::clamp(std::isfinite(s) ? s : 0.0, 0.0, length());
    // Finds the first point beyond s; the segment starts one before it. With cum 0, 100, 250, s =
    // 100 gives the segment from 100 with frac 0. At s = 250 nothing lies beyond, so the cap at
    // size - 2 picks that same segment with frac 1.
    auto it = std::upper_bound(points_.begin(), points_.end(), s,
                               [](double v, const CoursePoint& cp) { return v < cp.cum; });
    std::size_t i = static_cast<std::size_t>(it - points_.begin());
    i = std::min(i == 0 ? 0 : i - 1, points_.size() - 2);
    a = &points_[i];
    b = &points_[i + 1];
    double len = b->cum - a->cum;
    frac = len > 0.0 ? std::clamp((s - a->cum) / len, 0.0, 1.0) : 0.0;
    h.bearing = initial_bearing_deg(a->p, b->p);
  }
  h.p = {a->p.lng + (b->p.lng - a->p.lng) * frac, a->p.lat + (b->p.lat - a->p.lat) * frac};
  h.route_m = a->route_m + (b->route_m - a->route_m) * frac;
  h.pace = a->pace;
  h.on_route = a->on_route;
  return h;
}

Result<OriginalRoute> OriginalRoute::read(const std::string& text, std::vector<Stretch> tunnels,
                                          bool mark_tunnels) {
  using R = Result<OriginalRoute>;
  std::string error;
  std::optional<json::Value> answer = json::parse(text, &error);
  if (!answer) return R::failure("not JSON: " + error);
  // The engine's own reading of the answer: the same shapes and maneuvers
  // that guidance will follow.
  std::optional<json::Value> route = json::parse(take_text(kelo_route_parse(text.c_str())));
  if (!route) return R::failure("the engine cannot read the answer");
  if (const json::Value* e = route->find("error")) {
    return R::failure(e->string() ? *e->string() : std::string("unreadable answer"));
  }
  const json::Value* legs = route->find("legs");
  if (legs == nullptr || legs->array() == nullptr || legs->array()->empty()) {
    return R::failure("the answer has no legs");
  }

  OriginalRoute o;
  o.tunnels_ = std::move(tunnels);
  o.mark_tunnels_ = mark_tunnels;
  const json::Value* trip = answer->find("trip");
  if (trip == nullptr || trip->is_null()) trip = &*answer;
  if (const json::Value* u = trip->find("units"); u && u->string()) o.units_ = *u->string();
  o.unit_m_ = o.units_ == "miles" ? 1609.344 : 1000.0;
  if (const json::Value* l = route->find("language"); l && l->string()) {
    o.language_ = *l->string();
  }
  const json::Value* raw_legs = trip->find("legs");

  o.leg_count_ = legs->array()->size();
  for (std::size_t li = 0; li < o.leg_count_; ++li) {
    const json::Value& leg = (*legs->array())[li];
    const json::Value* shape = leg.find("shape");
    const json::Value* cum = leg.find("cum");
    if (!shape || !shape->array() || shape->array()->empty() || !cum || !cum->array() ||
        cum->array()->size() != shape->array()->size()) {
      return R::failure("leg " + std::to_string(li + 1) + " has no shape points");
    }
    const json::Array& pts = *shape->array();
    std::size_t first = o.points_.size();
    double base = o.length_m();
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const json::Array* pair = pts[i].array();
      LngLat p{pair && pair->size() == 2 ? number_or(&(*pair)[0], NAN) : NAN,
               pair && pair->size() == 2 ? number_or(&(*pair)[1], NAN) : NAN};
      if (!on_globe(p)) {
        return R::failure("leg " + std::to_string(li + 1) + " has a point off the globe");
      }
      double along = number_or(&(*cum->array())[i], 0.0);
      o.points_.push_back({p, base + along, 0.0, li, i + 1 == pts.size()});
    }
    std::size_t n = pts.size();

    // Maneuvers: the engine's indexes and times, the answer's own objects.
    const json::Value* raw_leg = nullptr;
    if (raw_legs && raw_legs->array() && li < raw_legs->array()->size()) {
      raw_leg = &(*raw_legs->array())[li];
    }
    const json::Value* raw_mans = raw_leg ? raw_leg->find("maneuvers") : nullptr;
    const json::Value* mans = leg.find("maneuvers");
    std::size_t count = mans && mans->array() ? mans->array()->size() : 0;
    for (std::size_t mi = 0; mi < count; ++mi) {
      const json::Value& m = (*mans->array())[mi];
      std::size_t b = index_in(m.find("begin_shape_index"), n);
      std::size_t e = std::max(b, index_in(m.find("end_shape_index"), n));
      Maneuver man;
      man.written = rewritten(raw_mans && raw_mans->array() && mi < raw_mans->array()->size()
                                  ? &(*raw_mans->array())[mi]
                                  : nullptr);
      double type = number_or(m.find("type"), 0.0);
      man.type = type > 0.0 && type < 1000.0 ? static_cast<int>(type) : 0;
      man.begin_m = o.points_[first + b].route_m;
      man.end_m = o.points_[first + e].route_m;
      double time = number_or(m.find("time_s"), 0.0);
      if (time > 0.0 && man.end_m > man.begin_m) {
        double pace = clamp_pace((man.end_m - man.begin_m) / time);
        for (std::size_t i = b; i < e; ++i) o.points_[first + i].pace = pace;
      }
      o.maneuvers_.push_back(std::move(man));
    }
    // Stretches no maneuver plans: the leg's own average, else town speed.
    double leg_len = o.points_.back().route_m - base;
    double leg_time = number_or(leg.find("time_s"), 0.0);
    double leg_pace =
        leg_time > 0.0 && leg_len > 0.0 ? clamp_pace(leg_len / leg_time) : kDefaultPace;
    for (std::size_t i = first; i < o.points_.size(); ++i) {
      if (o.points_[i].pace == 0.0) o.points_[i].pace = leg_pace;
    }
    std::string id = li + 1 == o.leg_count_ ? "end" : "stop-" + std::to_string(li + 1);
    o.stops_.push_back({id, o.points_.back().p, o.points_.size() - 1});
  }
  for (std::size_t i = 0; i + 1 < o.points_.size(); ++i) {
    o.time_s_ += (o.points_[i + 1].route_m - o.points_[i].route_m) / o.points_[i].pace;
  }
  double stated_m = number_or(route->find("length_m"), 0.0);
  double stated_s = number_or(route->find("time_s"), 0.0);
  o.stated_length_m_ = std::isfinite(stated_m) && stated_m > 0.0 ? stated_m : o.length_m();
  o.stated_time_s_ = std::isfinite(stated_s) && stated_s > 0.0 ? stated_s : o.time_s_;

  o.start_answer_ = text;
  if (o.mark_tunnels_ && !o.tunnels_.empty()) {
    // The same answer with its tunnels marked in each leg's attributes.
    json::Value marked = *answer;
    json::Value* t = marked.object() ? json::find(*marked.object(), "trip") : nullptr;
    if (t == nullptr || t->is_null()) t = &marked;
    json::Value* tl = t->object() ? json::find(*t->object(), "legs") : nullptr;
    if (tl && tl->array()) {
      std::size_t first = 0;
      for (std::size_t li = 0; li < tl->array()->size() && li < o.leg_count_; ++li) {
        std::vector<NewPoint> leg;
        for (std::size_t i = first; i < o.points_.size() && o.points_[i].leg == li; ++i) {
          leg.push_back({o.points_[i].p, o.points_[i].route_m, o.points_[i].pace, true});
        }
        first += leg.size();
        json::Array spans;
        for (const test::IndexSpan& span : o.tunnel_spans(leg)) {
          spans.push_back(json::Array{json::Value(static_cast<std::uint64_t>(span.from)),
                                      json::Value(static_cast<std::uint64_t>(span.to))});
        }
        json::Value& raw = (*tl->array())[li];
        if (!raw.object() || spans.empty()) continue;
        json::Value* attrs = json::find(*raw.object(), "attributes");
        if (attrs == nullptr || !attrs->is_object()) {
          attrs = &json::set(*raw.object(), "attributes", json::Value(json::Object{}));
        }
        json::set(*attrs->object(), "tunnels", json::Value(std::move(spans)));
      }
    }
    o.start_answer_ = json::to_text(marked);
  }
  return o;
}

Course OriginalRoute::course() const {
  std::vector<CoursePoint> cps;
  for (const RoutePoint& rp : points_) {
    CoursePoint cp{rp.p, 0.0, rp.route_m, rp.pace, true, {}};
    // The mark sits on the leg's last point. Where the next leg begins at the same position,
    // Course merges the two and keeps it.
    if (rp.leg_end) cp.stop = stops_[rp.leg].id;
    cps.push_back(std::move(cp));
  }
  return Course(std::move(cps));
}

OriginalRoute::Place OriginalRoute::at(double route_m) const {
  Place pl;
  if (points_.empty()) return pl;
  // Written as a negation so that NaN is also sent to the route's start.
  if (points_.size() == 1 || !(route_m > 0.0)) {
    pl.p = points_.front().p;
    if (points_.size() > 1) pl.bearing = initial_bearing_deg(points_[0].p, points_[1].p);
    return pl;
  }
  auto it = std::upper_bound(points_.begin(), points_.end(), route_m,
                             [](double v, const RoutePoint& rp) { return v < rp.route_m; });
  std::size_t i = static_cast<std::size_t>(it - points_.begin());
  i = std::min(i == 0 ? 0 : i - 1, points_.size() - 2);
  // Skip repeated points where legs meet, so the bearing is a real one.
  while (i + 2 < points_.size() && points_[i].p == points_[i + 1].p) ++i;
  const RoutePoint& a = points_[i];
  const RoutePoint& b = points_[i + 1];
  double len = b.route_m - a.route_m;
  double f = len > 0.0 ? std::clamp((route_m - a.route_m) / len, 0.0, 1.0) : 0.0;
  pl.p = {a.p.lng + (b.p.lng - a.p.lng) * f, a.p.lat + (b.p.lat - a.p.lat) * f};
  pl.bearing = initial_bearing_deg(a.p, b.p);
  return pl;
}

double OriginalRoute::locate(LngLat p, double from_m, double to_m, double near_m,
                             double max_off_m) const {
  auto first = std::upper_bound(points_.begin(), points_.end(), from_m,
                                [](double v, const RoutePoint& rp) { return v < rp.route_m; });
  std::size_t k =
      first == points_.begin() ? 0 : static_cast<std::size_t>(first - points_.begin()) - 1;
  // A route may drive a road twice (out to a stop and back): of two places
  // about as near, the one nearer `near_m` (where the vehicle was), at a
  // metre per 50 m ahead of it and per 5 m behind (vehicles drive on, and
  // at the turn at a stop both places are as far from it).
  double best_score = std::numeric_limits<double>::infinity();
  double best_d = 0.0;
  double best_m = std::numeric_limits<double>::quiet_NaN();
  for (; k + 1 < points_.size() && points_[k].route_m <= to_m; ++k) {
    const RoutePoint& a = points_[k];
    const RoutePoint& b = points_[k + 1];
    Projection pr = project_on_segment(p, a.p, b.p);
    double d = haversine_m(p, pr.point);
    double m = a.route_m + (b.route_m - a.route_m) * pr.t;
    double score = d + (m >= near_m ? (m - near_m) / 50.0 : (near_m - m) / 5.0);
    if (score < best_score) {
      best_score = score;
      best_d = d;
      best_m = m;
    }
  }
  return best_d <= max_off_m ? best_m : std::numeric_limits<double>::quiet_NaN();
}

// Builds a course from the vehicle through one point beside the route, back onto the route and
// along the rest of it.
Course OriginalRoute::detour(LngLat here, double route_m, double length_m, double side_m) const {
  // The detour is at least 50 m long but ends no later than the route. From 1000 m with a length
  // of 400 it rejoins at 1400 and its side point is abreast of 1200.
  double end_m = std::min(route_m + std::max(length_m, 50.0), this->length_m());
  double mid_m = route_m + (end_m - route_m) / 2.0;
  Place mid = at(mid_m);
  Place end = at(end_m);
  auto pace_at = [this](double m) {
    auto it = std::upper_bound(points_.begin(), points_.end(), m,
                               [](double v, const RoutePoint& rp) { return v < rp.route_m; });
    return it == points_.begin() ? points_.front().pace : std::prev(it)->pace;
  };
  double pace = pace_at(route_m);
  std::vector<CoursePoint> cps;
  cps.push_back({here, 0.0, route_m, pace, false, {}});
  cps.push_back(
      {test::moved_toward(mid.p, mid.bearing + 90.0, side_m), 0.0, mid_m, pace, false, {}});
  // From this point the course follows the route again, hence on_route is true and the pace is the
  // one planned there.
  CoursePoint back{end.p, 0.0, end_m, pace_at(end_m), true, {}};
  // When the detour reaches the route's end, the loop below adds no points, so the final stop has
  // to be marked here.
  if (end_m >= this->length_m()) back.stop = stops_.back().id;
  cps.push_back(std::move(back));
  for (const RoutePoint& rp : points_) {
    // Points up to the rejoining place are bypassed, including any stops among them.
    if (rp.route_m <= end_m) continue;
    CoursePoint cp{rp.p, 0.0, rp.route_m, rp.pace, true, {}};
    if (rp.leg_end) cp.stop = stops_[rp.leg].id;
    cps.push_back(std::move(cp));
  }
  return Course(std::move(cps));
}

// Marks whole segments that overlap a tunnel. With points at 400, 550, 650 and 800 m and a tunnel
// from 500 to 700, all three segments touch it and the span is 0 to 3.
std::vector<test::IndexSpan> OriginalRoute::tunnel_spans(const std::vector<NewPoint>& leg) const {
  std::vector<test::IndexSpan> spans;
  std::size_t open = 0;
  bool in = false;
  // Runs one step past the last segment; there tunnel stays false, which closes a span still open
  // at the leg's end.
  for (std::size_t k = 0; k + 1 <= leg.size(); ++k) {
    bool tunnel = false;
    // Both ends must be on the original route, because the route distance of another point does
    // not say where it lies.
    if (k + 1 < leg.size() && leg[k].original && leg[k + 1].original) {
      double lo = std::min(leg[k].route_m, leg[k + 1].route_m);
      double hi = std::max(leg[k].route_m, leg[k + 1].route_m);
      for (const Stretch& t : tunnels_) tunnel = tunnel || (lo <= t.to_m && hi >= t.from_m);
    }
    if (tunnel && !in) {
      open = k;
      in = true;
    } else if (!tunnel && in) {
      // Segments open..k-1 are in the tunnel: the span runs to point k.
      spans.push_back({open, k});
      in = false;
    }
  }
  return spans;
}

OriginalRoute::Bypass OriginalRoute::bypass(const RouteStop& stop, LngLat start, std::size_t from,
                                            std::size_t to) const {
  // Far enough from the stop that the engine would not take the vehicle for
  // being there, close enough to keep to the original route's roads.
  constexpr double kAway = 100.0;     // metres
  constexpr double kWindow = 3000.0;  // metres along the route on either side
  const LngLat at = stop.at;
  const double stop_m = points_[stop.point].route_m;
  // Where to leave (a point before the stop, or `start`) and where to come
  // back (a point after it), both that far from the stop: the pair whose
  // straight line is shortest against the stretch of route it cuts out. A
  // road to the stop and back (a dead end) is cut out whole; on a road
  // through the stop the points nearest it are taken.
  auto far = [&](std::size_t k) { return haversine_m(points_[k].p, at) >= kAway; };
  std::vector<std::size_t> backs;
  for (std::size_t k = stop.point; k <= to && points_[k].route_m <= stop_m + kWindow; ++k) {
    if (far(k)) backs.push_back(k);
  }
  if (backs.empty()) backs.push_back(to);
  Bypass by{from - 1, {}, backs.front()};
  double best = std::numeric_limits<double>::infinity();
  LngLat a = start;
  for (std::size_t k = from - 1; k <= stop.point; ++k) {
    bool is_start = k == from - 1;
    if (!is_start && (points_[k].route_m < stop_m - kWindow || !far(k))) continue;
    LngLat p = is_start ? start : points_[k].p;
    double m = is_start ? std::min(points_[k].route_m, stop_m) : points_[k].route_m;
    for (std::size_t j : backs) {
      double score = haversine_m(p, points_[j].p) - 0.5 * (points_[j].route_m - m);
      if (score < best) {
        best = score;
        by.leave = k;
        by.rejoin = j;
        a = p;
      }
    }
  }
  // Straight from the one to the other, unless that passes near the stop:
  // then by a point beside it, on the side the chord lies (or to the right).
  LngLat b = points_[by.rejoin].p;
  Projection pr = project_on_segment(at, a, b);
  double off = haversine_m(at, pr.point);
  if (off < kAway / 2.0) {
    double bearing =
        off > 1.0 ? initial_bearing_deg(at, pr.point) : initial_bearing_deg(a, b) + 90.0;
    by.around.push_back(test::moved_toward(at, bearing, kAway));
  }
  return by;
}

MadeAnswer OriginalRoute::reroute(LngLat from, double vehicle_route_m, double min_route_m,
                                  const std::vector<WantedStop>& stops) const {
  MadeAnswer made;
  // The nearest point of the route from min_route_m on.
  LngLat join = points_.back().p;
  double join_m = length_m();
  std::size_t join_seg = points_.size() - 1;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k + 1 < points_.size(); ++k) {
    const RoutePoint& a = points_[k];
    const RoutePoint& b = points_[k + 1];
    if (b.route_m < min_route_m) continue;
    Projection pr = project_on_segment(from, a.p, b.p);
    double m = a.route_m + (b.route_m - a.route_m) * pr.t;
    LngLat q = pr.point;
    if (m < min_route_m) {
      double len = b.route_m - a.route_m;
      double f = len > 0.0 ? (min_route_m - a.route_m) / len : 1.0;
      q = {a.p.lng + (b.p.lng - a.p.lng) * f, a.p.lat + (b.p.lat - a.p.lat) * f};
      m = min_route_m;
    }
    double d = haversine_m(from, q);
    if (d < best) {
      best = d;
      join = q;
      join_m = m;
      join_seg = k;
    }
  }
  made.join_route_m = join_m;
  made.join_distance_m = std::isfinite(best) ? best : 0.0;

  double pace = points_[join_seg].pace;
  std::vector<std::vector<NewPoint>> legs;
  std::vector<NewPoint> cur{{join, join_m, pace, true}};
  if (made.join_distance_m >= 1.0) {
    cur.insert(cur.begin(), {from, std::min(vehicle_route_m, join_m), pace, false});
  }
  std::size_t next = join_seg + 1;
  auto append = [&cur](NewPoint np) {
    if (!cur.empty() && cur.back().p == np.p) {
      cur.back() = np;
      return;
    }
    cur.push_back(np);
  };
  auto wanted = [&stops](const std::string& id) {
    return std::any_of(stops.begin(), stops.end(),
                       [&id](const WantedStop& w) { return w.id == id; });
  };
  for (const WantedStop& w : stops) {
    auto known = std::find_if(stops_.begin(), stops_.end(),
                              [&w](const RouteStop& s) { return s.id == w.id; });
    if (known != stops_.end() && points_[known->point].route_m >= join_m && known->point >= next) {
      std::size_t i = next;
      // A stop of the original route on the way that the request no longer
      // lists (skipped, or completed) is not driven to: the new route leaves
      // the original before it and comes back after it, as a routing service
      // routes past a place no one asked for.
      for (const RouteStop& passed : stops_) {
        if (passed.point < i || passed.point >= known->point || wanted(passed.id)) continue;
        Bypass by = bypass(passed, cur.back().p, i, known->point);
        for (; i <= by.leave; ++i) {
          append({points_[i].p, points_[i].route_m, points_[i].pace, true});
        }
        double pace = points_[by.leave].pace;
        for (LngLat p : by.around) append({p, points_[passed.point].route_m, pace, false});
        i = by.rejoin;
      }
      for (; i <= known->point; ++i) {
        append({points_[i].p, points_[i].route_m, points_[i].pace, true});
      }
      legs.push_back(cur);
      cur = {legs.back().back()};
      next = known->point + 1;
      continue;
    }
    // A stop the original route does not lead to (any more): straight there.
    append({w.at, cur.back().route_m, kDefaultPace, false});
    legs.push_back(cur);
    cur = {legs.back().back()};
  }

  std::vector<CoursePoint> cps;
  for (std::size_t li = 0; li < legs.size(); ++li) {
    const std::vector<NewPoint>& leg = legs[li];
    for (std::size_t i = 0; i < leg.size(); ++i) {
      bool on = i + 1 < leg.size() ? leg[i].original && leg[i + 1].original : false;
      CoursePoint cp{leg[i].p, 0.0, leg[i].route_m, leg[i].pace, on, {}};
      if (i + 1 == leg.size()) cp.stop = stops[li].id;
      cps.push_back(std::move(cp));
    }
  }
  made.course = Course(std::move(cps));
  made.text = write_answer(legs, stops);
  return made;
}

std::string OriginalRoute::write_answer(const std::vector<std::vector<NewPoint>>& legs,
                                        const std::vector<WantedStop>& stops) const {
  test::RouteAnswer answer;
  answer.trip.units = units_;
  answer.trip.language = language_;
  double total_m = 0.0;
  double total_s = 0.0;
  for (std::size_t li = 0; li < legs.size(); ++li) {
    const std::vector<NewPoint>& leg = legs[li];
    test::AnswerLeg out;
    // cum holds the distance from the leg's start to each point, seg_s the time of each segment,
    // so seg_s is one shorter. Distances are measured anew because the new shape may include
    // points off the route.
    std::vector<double> cum{0.0};
    std::vector<double> seg_s;
    for (std::size_t i = 0; i < leg.size(); ++i) {
      out.shape.push_back(leg[i].p);
      if (i + 1 < leg.size()) {
        double d = haversine_m(leg[i].p, leg[i + 1].p);
        cum.push_back(cum.back() + d);
        seg_s.push_back(d / leg[i].pace);
      }
    }
    // Relies on the leg having at least one point, which reroute() ensures; on an empty one the
    // subtraction would wrap round.
    std::size_t last = leg.size() - 1;
    // Fits a maneuver to points b to e of this leg. It works on a copy, so the stored original is
    // not changed, and it needs cum and seg_s complete. With miles, 3218.688 m is written as 2.
    auto span = [&](std::size_t b, std::size_t e, test::AnswerManeuver m) {
      double secs = 0.0;
      for (std::size_t k = b; k < e; ++k) secs += seg_s[k];
      m.begin = b;
      m.end = e;
      m.length = (cum[e] - cum[b]) / unit_m_;
      m.time_s = secs;
      return m;
    };

    int last_type = 0;  // the type of the last maneuver written
    std::size_t first_orig = 0;
    while (first_orig < leg.size() && !leg[first_orig].original) ++first_orig;
    // This includes a leg that starts on the route but ends at a stop away from it.
    if (first_orig == leg.size() || !leg[last].original) {
      // A leg the original route does not cover: straight to the stop.
      out.maneuvers.push_back(span(0, last, {.type = 8, .instruction = "Drive to the stop."}));
      out.maneuvers.push_back(span(
          last, last, {.type = 4, .instruction = "You have arrived at " + stops[li].id + "."}));
      last_type = 4;
    } else {
      if (first_orig > 0) {
        // The way from the vehicle to the route.
        const char* text = "Drive back to the route.";
        out.maneuvers.push_back(span(0, first_orig, {.pre = text, .type = 1, .instruction = text}));
        last_type = 1;
      }
      double from_m = leg[first_orig].route_m;
      double to_m = leg[last].route_m;
      for (const Maneuver& m : maneuvers_) {
        // Only the maneuvers on this leg's part of the route: an arrival only
        // at its end, a departure only at its start (a stop left out of the
        // new route must not be announced).
        if (m.begin_m > to_m + kEps) continue;
        // Drops what is already finished at the leg's start. For a leg from 500 m, a maneuver from
        // 200 to 500 goes, one from 200 to 800 stays and is cut to begin at 500, and one both
        // beginning and ending at 500 stays.
        if (m.end_m < from_m - kEps || (m.end_m <= from_m + kEps && m.begin_m < from_m - kEps)) {
          continue;
        }
        if (arrives(m.type) && m.begin_m < to_m - kEps) continue;
        if (departs(m.type) && m.begin_m > from_m + kEps) continue;
        std::size_t b = first_orig;
        while (b < last && leg[b].route_m < std::max(m.begin_m, from_m) - kEps) ++b;
        // Extends to the last point not beyond the maneuver's end. With points at 500, 620 and 900
        // m, a maneuver from 200 to 620 gets b = 0 and e = 1.
        std::size_t e = b;
        while (e < last && leg[e + 1].route_m <= m.end_m + kEps) ++e;
        out.maneuvers.push_back(span(b, e, m.written));
        last_type = m.type;
      }
    }

    complete_maneuvers(out.maneuvers, last_type, last, li + 1 == legs.size(), span);

    // Summed over segments rather than maneuvers, so that overlaps or gaps between maneuvers do
    // not distort the leg's time.
    double leg_s = 0.0;
    for (double s : seg_s) leg_s += s;
    total_m += cum.back();
    total_s += leg_s;
    out.length = cum.back() / unit_m_;
    out.time_s = leg_s;
    if (mark_tunnels_ && !tunnels_.empty()) out.attributes.tunnels = tunnel_spans(leg);
    answer.trip.legs.push_back(std::move(out));
  }
  // The total is kept in metres until here and converted once.
  answer.trip.length = total_m / unit_m_;
  answer.trip.time_s = total_s;
  return test::to_text(answer);
}

}  // namespace kelo::sim
