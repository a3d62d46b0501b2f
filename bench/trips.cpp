/*
 * Produces the drives that the benchmarks replay. A route answer is either generated from a seed,
 * leg by leg as town, highway and town again, or read from a fixture file. make_trip() parses that
 * text with the project's own reader and derives from the result the start request and one GPS fix
 * per second along the shape. Driver then starts a controller, hands it the answer and feeds it
 * the fixes in order. The random numbers come from fixed or planned seeds, so adding, dropping or
 * reordering a draw changes what is generated after it.
 */
#include "trips.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "geo/geodesy.h"
#include "json/document.h"
#include "route/reader.h"
#include "route/route.h"
#include "testing/answers.h"

namespace kelo::bench {

namespace {

// A small deterministic generator, so every run builds the same tour.
class Random {
 public:
  // The odd multiplier gives distinct seeds distinct states. Adding 1 makes seed 0 start from
  // state 1, since a state of zero would stay zero through the shifts in next().
  explicit Random(std::uint32_t seed) : s_(seed * 2654435761u + 1u) {}
  // A 32-bit xorshift step; the new state is also the result. From a non-zero state it does not
  // reach zero.
  std::uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  // Dividing by 2^32 gives a fraction from 0 up to but not including 1. A draw of 2^31 is 0.5, so
  // uniform(-4, 4) returns 0.
  double uniform(double lo, double hi) { return lo + (hi - lo) * (next() / 4294967296.0); }
  // Both ends are included: between(2, 4) takes the draw modulo 3 and adds 2. `hi` must not be
  // below `lo`; at lo - 1 the divisor would be zero.
  int between(int lo, int hi) { return lo + static_cast<int>(next() % (hi - lo + 1)); }
  bool chance(double p) { return uniform(0.0, 1.0) < p; }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[next() % N];
  }

 private:
  std::uint32_t s_;
};

// to_chars ignores the locale, so the decimal separator is a point as JSON requires. It writes no
// terminating NUL, which is why the append is bounded by r.ptr.
void put_double(std::string& out, double v, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  out.append(buf, r.ptr);
}

// The longest 64-bit value takes 20 characters with its sign, so 24 are enough.
void put_int(std::string& out, long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// make_long_route_answer() indexes this table modulo 15 and kTowns modulo 10, both written as
// literals. Change them together with the number of entries.
const char* const kTownStreets[] = {
    "Hauptstraße",    "Bahnhofstraße",   "Lindenallee",    "Am Mühlbach",    "Königsweg",
    "Schillerstraße", "Goethestraße",    "Marktplatz",     "Östlicher Ring", "Kirchgasse",
    "Gartenweg",      "Industriestraße", "Rue de la Gare", "Via Roma",       "Brückenstraße"};
const char* const kHighways[] = {"A 9", "A 8", "E 45", "A 3", "E 52", "A 93", "B 13"};
const char* const kTowns[] = {"München",  "Nürnberg", "Ingolstadt", "Regensburg", "Würzburg",
                              "Augsburg", "Salzburg", "Linz",       "Passau",     "Bamberg"};

// Angles are degrees added to the heading, positive to the right, so the geometry after the
// maneuver really bends the way its text says.
struct Turn {
  int type;
  const char* verb;      // "Turn right", used in the texts
  const char* succinct;  // "Turn right."
  double angle;          // change of heading
};
const Turn kTownTurns[] = {
    {10, "Turn right", "Turn right.", 90.0},
    {15, "Turn left", "Turn left.", -90.0},
    {9, "Bear right", "Bear right.", 35.0},
    {16, "Bear left", "Bear left.", -35.0},
    {11, "Make a sharp right", "Make a sharp right.", 135.0},
    {8, "Continue", "Continue.", 0.0},
};

// One maneuver in the service's own key order.
struct ManeuverText {
  int type = 0;
  std::string instruction, alert, pre, post, succinct;
  std::vector<std::string> streets;
  double bearing_before = 0.0, bearing_after = 0.0;
  // Indexes into the leg's shape. `begin` is set when the maneuver is created; `end`, the length
  // and the time stay zero until finish_maneuvers() runs.
  std::size_t begin = 0, end = 0;
  double length_km = 0.0, time_s = 0.0;
  std::string lanes;  // raw JSON, empty for none
  std::string sign;   // raw JSON, empty for none
  bool highway = false;
  bool toll = false;
};

// Times, lengths and costs with three decimals, as the service gives them.
double three_decimals(double v) {
  return std::round(v * 1000.0) / 1000.0;
}

// Rounding happens here, on the way out. The cost is taken from the unrounded time, so it can
// differ slightly from 1.27 times the rounded one.
test::AnswerManeuver answer_maneuver(const ManeuverText& m) {
  test::AnswerManeuver a;
  a.type = m.type;
  a.instruction = m.instruction;
  a.alert = m.alert;
  a.succinct = m.succinct;
  a.pre = m.pre;
  a.post = m.post;
  a.street_names = m.streets;
  a.bearing_before = static_cast<int>(std::lround(m.bearing_before));
  a.bearing_after = static_cast<int>(std::lround(m.bearing_after));
  a.time_s = three_decimals(m.time_s);
  a.length = three_decimals(m.length_km);
  a.cost = three_decimals(m.time_s * 1.27);
  a.begin = m.begin;
  a.end = m.end;
  a.highway = m.highway;
  a.toll = m.toll;
  a.lanes = m.lanes;
  a.sign = m.sign;
  a.more = R"("verbal_multi_cue":false,"travel_mode":"drive","travel_type":"car")";
  return a;
}

// Builds the raw JSON for two to four lanes, marking those that serve the maneuver. The type only
// selects a direction, so highway() passes 10 or 9 to get right-hand lanes for its ramps and
// exits, whatever their own type.
std::string lanes_for(Random& rnd, int type) {
  // Lane directions as bit sets: 1 through, 2 right, 4 left, ...
  const int count = rnd.between(2, 4);
  const int active_bit = type == 10 || type == 9 || type == 11 ? 2 : type == 8 ? 1 : 4;
  std::string s = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) s.push_back(',');
    // A left turn uses the first lane, a right turn the last, and going straight every lane but
    // the first. With type 10 and three lanes, the first two get directions 1 and the third gets
    // directions, valid and active 2.
    const bool edge = active_bit == 4 ? i == 0 : active_bit == 2 ? i == count - 1 : i > 0;
    const int dirs = edge ? active_bit : 1;
    s += "{\"directions\":";
    put_int(s, dirs);
    if (edge) {
      s += ",\"valid\":";
      put_int(s, active_bit);
      s += ",\"active\":";
      put_int(s, active_bit);
    }
    s += "}";
  }
  s += "]";
  return s;
}

std::string distance_words(double metres) {
  std::string s;
  if (metres >= 1000.0) {
    put_double(s, std::round(metres / 100.0) / 10.0, 1);
    s += " kilometers";
  } else {
    put_int(s, std::lround(metres / 50.0) * 50);
    s += " meters";
  }
  return s;
}

// Grows one leg. `pts` and `cum` run in parallel, cum[i] being the metres from the leg's start to
// pts[i]. The caller has to put in the first point and its 0.0 before town() or highway(), because
// both continue from the last point.
struct Builder {
  Random rnd;
  std::vector<LngLat> pts;
  std::vector<double> cum;
  std::vector<ManeuverText> maneuvers;
  std::vector<test::LimitSpan> limits;
  std::vector<test::IndexSpan> tunnels;
  // Running direction in degrees, left unwrapped while it accumulates and brought into a circle
  // only when a bearing is stored.
  double heading = 0.0;
  bool toll = false;

  explicit Builder(std::uint32_t seed) : rnd(seed) {}

  void add_point(double spacing_m) {
    LngLat p = test::moved_toward(pts.back(), heading, spacing_m);
    // Measures the distance between the actual points instead of adding `spacing_m`, so `cum`
    // agrees with the shape. It must come before the push below, or pts.back() would be `p` itself
    // and the step zero.
    cum.push_back(cum.back() + haversine_m(pts.back(), p));
    pts.push_back(p);
  }

  // A speed limit over the shape indexes, unknown (null) when `kph` is negative.
  void limit(std::size_t from, std::size_t to, int kph) {
    limits.push_back({from, to, kph < 0 ? std::nullopt : std::optional<int>(kph)});
  }

  // Town streets from shape index `pts.size() - 1` for `count` more points.
  void town(int count, const char* town_name) {
    std::size_t begin = pts.size() - 1;
    const std::size_t stop_at = begin + static_cast<std::size_t>(count);
    const char* street = rnd.pick(kTownStreets);
    while (pts.size() - 1 < stop_at) {
      const std::size_t street_begin = pts.size() - 1;
      const int street_points = rnd.between(18, 70);
      const int limit = rnd.chance(0.3) ? 30 : 50;
      // The second condition cuts the last street short, so the section adds exactly `count`
      // points.
      for (int i = 0; i < street_points && pts.size() - 1 < stop_at; ++i) {
        heading += rnd.uniform(-4.0, 4.0);
        add_point(rnd.uniform(6.0, 22.0));
      }
      // `this->` is needed because the local `limit` hides the method. Neighbouring spans share an
      // index: the next one starts where this one ends.
      this->limit(street_begin, pts.size() - 1, rnd.chance(0.05) ? -1 : limit);
      // Leaves before adding a turn, since the ramp or the arrival that follows begins at this
      // same point.
      if (pts.size() - 1 >= stop_at) break;
      // A turn onto the next street.
      const Turn& t = rnd.pick(kTownTurns);
      // fmod keeps the sign of its argument, so a turn is added first: a heading of -30 becomes
      // 330. The bearing after the turn adds 720 to leave room for the turn itself.
      const double before = std::fmod(heading + 360.0, 360.0);
      heading += t.angle;
      const char* next_street = rnd.pick(kTownStreets);
      ManeuverText m;
      m.type = t.type;
      m.begin = pts.size() - 1;
      m.bearing_before = before;
      m.bearing_after = std::fmod(heading + 720.0, 360.0);
      m.streets.push_back(next_street);
      if (rnd.chance(0.15)) m.streets.push_back(town_name);
      m.instruction = std::string(t.verb) + " onto " + next_street + ".";
      m.alert = std::string(t.verb) + " onto " + next_street + ".";
      m.pre = m.instruction;
      m.succinct = t.succinct;
      if (rnd.chance(0.45)) m.lanes = lanes_for(rnd, t.type);
      maneuvers.push_back(std::move(m));
      street = next_street;
    }
    (void)street;
  }

  // A highway stretch, entered by a ramp and left by an exit.
  void highway(int count) {
    const std::size_t stop_at = pts.size() - 1 + static_cast<std::size_t>(count);
    const char* road = rnd.pick(kHighways);
    {
      ManeuverText m;
      m.type = 18;  // ramp on the right
      m.begin = pts.size() - 1;
      m.bearing_before = std::fmod(heading + 360.0, 360.0);
      heading += rnd.uniform(-20.0, 20.0);
      m.bearing_after = std::fmod(heading + 720.0, 360.0);
      const char* toward = rnd.pick(kTowns);
      m.streets.push_back(road);
      m.instruction = std::string("Take the ") + road + " ramp toward " + toward + ".";
      m.alert = std::string("Take the ") + road + " ramp.";
      m.pre = m.instruction;
      m.succinct = "Take the ramp.";
      m.sign = std::string("{\"exit_branch_elements\":[{\"text\":\"") + road +
               "\"}],\"exit_toward_elements\":[{\"text\":\"" + toward + "\"}]}";
      m.lanes = lanes_for(rnd, 10);
      m.highway = true;
      maneuvers.push_back(std::move(m));
    }
    while (pts.size() - 1 < stop_at) {
      const std::size_t stretch_begin = pts.size() - 1;
      const int stretch_points = rnd.between(250, 700);
      // The second draw happens only if the first fails, which gives 130 in 40 percent of the
      // stretches, and 120 and 100 in 30 percent each.
      const int limit = rnd.chance(0.4) ? 130 : rnd.chance(0.5) ? 120 : 100;
      const bool tunnel = rnd.chance(0.08);
      // One bend for the whole stretch makes a steady curve; the smaller change per point in the
      // loop only roughens it.
      const double bend = rnd.uniform(-0.8, 0.8);
      for (int i = 0; i < stretch_points && pts.size() - 1 < stop_at; ++i) {
        heading += bend + rnd.uniform(-0.5, 0.5);
        add_point(rnd.uniform(25.0, 140.0));
      }
      this->limit(stretch_begin, pts.size() - 1, rnd.chance(0.1) ? -1 : limit);
      if (tunnel) tunnels.push_back({stretch_begin + 10, stretch_begin + 40});
      if (pts.size() - 1 >= stop_at) break;
      // Keep on the highway, or change to another one at an interchange.
      ManeuverText m;
      m.begin = pts.size() - 1;
      m.bearing_before = std::fmod(heading + 360.0, 360.0);
      m.highway = true;
      m.toll = toll;
      if (rnd.chance(0.5)) {
        const char* next = rnd.pick(kHighways);
        const char* toward = rnd.pick(kTowns);
        m.type = 23;  // keep right
        m.streets.push_back(next);
        m.instruction = std::string("Keep right to take ") + next + " toward " + toward + ".";
        m.alert = std::string("Keep right to take ") + next + ".";
        m.pre = m.instruction;
        m.succinct = "Keep right.";
        m.sign = std::string("{\"exit_number_elements\":[{\"text\":\"") +
                 std::to_string(rnd.between(1, 99)) +
                 "\"}],\"exit_branch_elements\":[{\"text\":\"" + next +
                 "\"}],\"exit_toward_elements\":[{\"text\":\"" + toward + "\"}]}";
        m.lanes = lanes_for(rnd, 9);
        road = next;
      } else {
        m.type = 8;  // continue
        m.streets.push_back(road);
        m.instruction = std::string("Continue on ") + road + ".";
        m.pre = m.instruction;
        m.succinct = "Continue.";
      }
      heading += rnd.uniform(-15.0, 15.0);
      m.bearing_after = std::fmod(heading + 720.0, 360.0);
      maneuvers.push_back(std::move(m));
    }
    ManeuverText exit;
    exit.type = 20;  // exit on the right
    // The exit starts at the last highway point, and the heading turns here before town() adds the
    // next one, so the bend falls on the exit.
    exit.begin = pts.size() - 1;
    exit.bearing_before = std::fmod(heading + 360.0, 360.0);
    heading += rnd.uniform(20.0, 60.0);
    exit.bearing_after = std::fmod(heading + 720.0, 360.0);
    const char* toward = rnd.pick(kTowns);
    exit.streets.push_back(toward);
    exit.instruction = std::string("Take the exit toward ") + toward + ".";
    exit.alert = exit.instruction;
    exit.pre = exit.instruction;
    exit.succinct = "Take the exit.";
    exit.sign = std::string("{\"exit_number_elements\":[{\"text\":\"") +
                std::to_string(rnd.between(1, 99)) + "\"}],\"exit_toward_elements\":[{\"text\":\"" +
                toward + "\"}]}";
    exit.lanes = lanes_for(rnd, 10);
    exit.highway = true;
    maneuvers.push_back(std::move(exit));
  }
};

// Fills in what follows from the geometry: ends, lengths, times, post texts.
void finish_maneuvers(std::vector<ManeuverText>& ms, const std::vector<double>& cum) {
  for (std::size_t i = 0; i < ms.size(); ++i) {
    ManeuverText& m = ms[i];
    // Maneuvers cover the leg without gaps: each ends where the next begins. The last runs to the
    // final point, which for an arrival is also its beginning, so its length and time are zero.
    // All points and maneuvers must be in place before this runs.
    m.end = i + 1 < ms.size() ? ms[i + 1].begin : cum.size() - 1;
    const double metres = cum[m.end] - cum[m.begin];
    m.length_km = metres / 1000.0;
    // Assumed average speeds in metres per second, about 112 km/h on highways and 40 km/h
    // elsewhere.
    m.time_s = metres / (m.highway ? 31.0 : 11.0);
    // Type 4 is the arrival. A stretch of 300 m or less keeps the post text it had, which is
    // "Continue." for a leg's first maneuver and empty for the others.
    if (metres > 300.0 && m.type != 4) {
      m.post = "Continue for " + distance_words(metres) + ".";
    }
  }
}

}  // namespace

// Chains the legs: the last point and heading of one are the start of the next, so the answer has
// one more location than it has legs.
std::string make_long_route_answer(const LongRoutePlan& plan) {
  test::RouteAnswer answer{.id = "long-tour"};
  test::AnswerTrip& trip = answer.trip;
  double trip_length_km = 0.0;
  double trip_time_s = 0.0;
  LngLat at{11.576, 48.137};
  double heading = 10.0;
  // Locations with six decimals, as the service gives them.
  auto location = [](LngLat p, std::string street) {
    return test::AnswerLocation{{std::round(p.lng * 1e6) / 1e6, std::round(p.lat * 1e6) / 1e6},
                                std::move(street)};
  };
  trip.locations.push_back(location(at, ""));
  for (int leg = 0; leg < plan.legs; ++leg) {
    // Each leg draws from its own generator, so a plan with more legs but the same seed and points
    // per leg begins with the same legs.
    Builder b(plan.seed + static_cast<std::uint32_t>(leg) * 7919u);
    b.heading = heading;
    b.toll = leg % 4 == 1;
    b.pts.push_back(at);
    b.cum.push_back(0.0);
    const char* from_town = kTowns[leg % 10];
    const char* to_town = kTowns[(leg + 1) % 10];

    ManeuverText first;
    first.type = 1;
    first.begin = 0;
    first.streets.push_back(kTownStreets[leg % 15]);
    first.instruction = std::string("Drive north on ") + kTownStreets[leg % 15] + ".";
    first.pre = first.instruction;
    first.post = "Continue.";
    first.bearing_after = heading;
    b.maneuvers.push_back(first);

    // Splits the points into 15, 70 and 15 percent. With 1000 per leg, the town takes 150 and the
    // highway 700, reaching index 850; the last town adds 1000 - 1 - 850 = 149, as the starting
    // point already counts as one.
    const int town_points = plan.points_per_leg * 15 / 100;
    b.town(town_points, from_town);
    b.highway(plan.points_per_leg - 2 * town_points);
    b.town(plan.points_per_leg - 1 - static_cast<int>(b.pts.size() - 1), to_town);

    ManeuverText arrive;
    arrive.type = 4;
    arrive.begin = b.pts.size() - 1;
    arrive.instruction = "You have arrived at your destination.";
    arrive.alert = "You will arrive at your destination.";
    arrive.pre = arrive.instruction;
    b.maneuvers.push_back(arrive);
    finish_maneuvers(b.maneuvers, b.cum);

    const double length_km = b.cum.back() / 1000.0;
    double time_s = 0.0;
    for (const ManeuverText& m : b.maneuvers) time_s += m.time_s;
    // Totals add up the unrounded values and are rounded once after the loop, so rounding errors
    // do not pile up over many legs.
    trip_length_km += length_km;
    trip_time_s += time_s;

    test::AnswerLeg out{.shape = b.pts,
                        .time_s = three_decimals(time_s),
                        .attributes = {.speed_limits = b.limits, .tunnels = b.tunnels},
                        .length = three_decimals(length_km),
                        .cost = three_decimals(time_s * 1.27),
                        .has_time_restrictions = false,
                        .has_toll = b.toll,
                        .has_highway = true,
                        .has_ferry = false};
    for (const ManeuverText& m : b.maneuvers) out.maneuvers.push_back(answer_maneuver(m));
    trip.legs.push_back(std::move(out));

    // Takes the exact last point, not the rounded location, so consecutive legs join without a
    // gap.
    at = b.pts.back();
    heading = b.heading;
    trip.locations.push_back(location(at, kTownStreets[(leg + 3) % 15]));
  }
  trip.length = three_decimals(trip_length_km);
  trip.time_s = three_decimals(trip_time_s);
  trip.cost = three_decimals(trip_time_s * 1.27);
  trip.has_time_restrictions = false;
  trip.has_toll = true;
  trip.has_highway = true;
  trip.has_ferry = false;
  trip.status_message = "Found route between points";
  trip.status = 0;
  trip.language = "en-US";
  return test::to_text(answer);
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Aborts when the answer does not parse, is not a readable route or has no legs, so a benchmark
// does not go on to time an empty drive.
Trip make_trip(std::string name, std::string answer) {
  Trip trip;
  trip.name = std::move(name);
  std::optional<json::Document> doc = json::parse_document(answer);
  if (!doc) std::abort();
  Result<Route> route = read_route_answer(doc->root());
  if (!route || route->legs.empty()) std::abort();
  // Moved only now, because the parse above reads from `answer`.
  trip.answer = std::move(answer);
  trip.legs = route->legs.size();

  // Start at the first shape point; a stop at the end of every leg.
  const LngLat from = route->legs.front().shape.front();
  std::string start = "{\"from\":{\"lng\":";
  put_double(start, from.lng, 7);
  start += ",\"lat\":";
  put_double(start, from.lat, 7);
  start += "},\"stops\":[";
  for (std::size_t i = 0; i < route->legs.size(); ++i) {
    const LngLat end = route->legs[i].shape.back();
    if (i > 0) start.push_back(',');
    start += "{\"id\":\"stop-";
    put_int(start, static_cast<long long>(i + 1));
    start += "\",\"at\":[";
    put_double(start, end.lng, 7);
    start.push_back(',');
    put_double(start, end.lat, 7);
    start += "]}";
  }
  start += "]}";
  trip.start_params = std::move(start);

  // A fixed seed, separate from the route's, gives the same answer the same fixes on every run.
  Random rnd(7);
  std::uint64_t t = 1700000000000;
  for (const Leg& leg : route->legs) {
    trip.shape_points += leg.shape.size();
    trip.maneuvers += leg.maneuvers.size();
    const double length = leg.shape_length();
    double s = 0.0;
    while (s < length) {
      AlongPoint ap = point_at_along(leg, s);
      std::optional<double> limit;
      for (const SpeedLimitSpan& span : leg.speed_limits) {
        // A span covers the segments from `from` up to but not including `to`: 10 to 20 holds for
        // 10 through 19. The second test lets a span with equal ends still match its one segment.
        // The first match wins.
        if (span.from <= ap.seg && (ap.seg < span.to || ap.seg == span.from)) {
          limit = span.limit;
          break;
        }
      }
      // Converts km/h to m/s, taking 50 where the limit is unknown or no span matches. As fixes
      // are one second apart, the speed is also the distance to the next one: 50 km/h at a factor
      // of 0.9 is 12.5 m.
      const double speed = (limit ? *limit : 50.0) / 3.6 * rnd.uniform(0.85, 0.98);
      // GPS noise: a few metres beside the road.
      LngLat p = test::moved_toward(ap.point, ap.bearing_deg + 90.0, rnd.uniform(-4.0, 4.0));
      // Up to 3 degrees of error either way, shifted by a full circle to keep the sum positive: a
      // bearing of 1 with a draw of 358 gives 359.
      const double course = std::fmod(ap.bearing_deg + rnd.uniform(357.0, 363.0), 360.0);
      trip.fixes.push_back(HostFix{t, p.lng, p.lat, speed, course, 5.0});
      t += 1000;
      s += speed;
    }
    // Standing at the stop.
    const LngLat end = leg.shape.back();
    // The loop above stops short of the leg's end, so this fix is the one that puts the vehicle
    // exactly on the stop, almost at rest.
    trip.fixes.push_back(HostFix{t, end.lng, end.lat, 0.5, 0.0, 5.0});
    t += 1000;
  }
  return trip;
}

std::vector<Trip> all_trips(const std::string& fixture_dir) {
  std::vector<Trip> trips;
  trips.push_back(make_trip("long_route", make_long_route_answer()));
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(fixture_dir))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  // Directory iteration has no specified order; sorting keeps the trips in the same sequence on
  // every machine.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) trips.push_back(make_trip(f.stem().string(), read_file(f.string())));
  return trips;
}

// An unknown name or a malformed tour gives an empty Trip, which the caller has to check for. A
// fixture that exists but cannot be read as a route aborts in make_trip().
Trip find_trip(const std::string& fixture_dir, const std::string& name) {
  if (name == "long_route") return make_trip(name, make_long_route_answer());
  if (name.rfind("tour:", 0) == 0) {
    // tour:LEGS:POINTS_PER_LEG
    LongRoutePlan plan;
    char* end = nullptr;
    plan.legs = static_cast<int>(std::strtol(name.c_str() + 5, &end, 10));
    // "tour:12:3000" stops at the second colon with 12 legs. "tour:12" stops at the end of the
    // text and is turned away, and "tour::3000" fails because no digits give 0 legs.
    if (*end != ':' || plan.legs < 1) return Trip{};
    plan.points_per_leg = static_cast<int>(std::strtol(end + 1, &end, 10));
    if (*end != '\0' || plan.points_per_leg < 200) return Trip{};
    return make_trip(name, make_long_route_answer(plan));
  }
  std::filesystem::path p = std::filesystem::path(fixture_dir) / (name + ".json");
  if (!std::filesystem::exists(p)) return Trip{};
  return make_trip(name, read_file(p.string()));
}

// restart() tests h_ before assigning it, so h_ must already be null when this body runs.
Driver::Driver(const Trip& trip) : trip_(trip) {
  restart();
}

Driver::~Driver() {
  kelo_free(h_);
}

// Replaces the controller with a fresh one, so nothing carries over from the previous replay. The
// start has to come before the route answer, which supplies the route for it. The returned strings
// are not inspected but still have to be freed.
void Driver::restart() {
  if (h_ != nullptr) kelo_free(h_);
  h_ = kelo_new(nullptr);
  kelo_free_string(kelo_start(h_, trip_.start_params.c_str()));
  kelo_free_string(kelo_route_answer(h_, 1, trip_.answer.c_str()));
  next_ = 0;
}

// Returns the size in bytes of the controller's output, measured before the string is freed. There
// is no bounds check: call it at most trip_.fixes.size() times, then restart().
std::size_t Driver::feed_next() {
  const HostFix& f = trip_.fixes[next_++];
  char* out = kelo_update(h_, f.time_ms, f.lng, f.lat, f.speed, f.course, f.accuracy);
  std::size_t n = std::strlen(out);
  kelo_free_string(out);
  return n;
}

}  // namespace kelo::bench
