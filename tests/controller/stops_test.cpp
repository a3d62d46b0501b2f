// Stops and arrival as a host sees them: approach, arrive, waiting at stops
// in continuous mode, leaving them unfinished, and the stop commands, with
// the stop queries checked against the events at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "drive.h"
#include "geo/geodesy.h"

namespace kelo::test {
namespace {

const double kMPerDegLat = kEarthDiameterM / 2.0 * kDegToRad;

// A stop on the test plane: metres north and east of (13.4, 52.5).
struct Place {
  std::string id;
  double north = 0.0;
  double east = 0.0;
  std::string more;  // further raw members of the stop object
};

std::string stops_text(const std::vector<Place>& places) {
  std::string s = "[";
  for (const Place& p : places) {
    if (s.size() > 1) s += ',';
    s += stop_json(p.id, offset(p.north, p.east), p.more);
  }
  return s + "]";
}

// North and east metres of a position written as {"lat":..,"lng":..}.
std::pair<double, double> plane_of(const json::Value& at) {
  double lat = *at.find("lat")->number();
  double lng = *at.find("lng")->number();
  return {(lat - 52.5) * kMPerDegLat, (lng - 13.4) * kMPerDegLat * std::cos(52.5 * kDegToRad)};
}

// A straight leg between two plane points, a shape point at least every 100 m.
std::vector<LngLat> straight(std::pair<double, double> a, std::pair<double, double> b) {
  double d = std::hypot(b.first - a.first, b.second - a.second);
  int n = std::max(1, static_cast<int>(std::ceil(d / 100.0)));
  std::vector<LngLat> pts;
  for (int i = 0; i <= n; ++i) {
    double f = static_cast<double>(i) / n;
    pts.push_back(offset(a.first + f * (b.first - a.first), a.second + f * (b.second - a.second)));
  }
  return pts;
}

// A leg as the route answers below build it: straight, opening with "To <id>.".
AnswerLeg leg_to(const std::string& id, std::pair<double, double> from,
                 std::pair<double, double> to) {
  return AnswerLeg{straight(from, to), {{0, 10, "To " + id + "."}}};
}

// "id:state" words of a JSON array of objects with "id" and "state".
std::string words(const json::Value& list) {
  std::string out;
  for (const json::Value& e : *list.array())
    out += (out.empty() ? "" : " ") + *e.find("id")->string() + ":" + *e.find("state")->string();
  return out;
}

// One guided delivery run from (13.4, 52.5), driven on plane coordinates.
// Every route answer is built from the request it answers: one straight leg
// per requested stop.
class Delivery {
 public:
  explicit Delivery(const std::vector<Place>& places, const char* options = nullptr)
      : host(options) {
    host.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":" + stops_text(places) + "}");
    answer();
  }

  // Answers the need_route of the last result.
  std::string answer() {
    json::Value need = host.of_type("need_route").at(0);
    const json::Value& request = *need.find("request");
    std::vector<AnswerLeg> legs;
    std::pair<double, double> from = plane_of(*request.find("from"));
    for (const json::Value& s : *request.find("stops")->array()) {
      std::pair<double, double> to = plane_of(*s.find("at"));
      legs.push_back(leg_to(*s.find("id")->string(), from, to));
      from = to;
    }
    return host.answer(*need.find("id")->uint_value(), route_answer(legs));
  }

  // One fix at a plane point, a second after the previous one or as long as
  // the stated speed takes to come from there, whichever is longer. The
  // progress it reports must list the stops ahead as kelo_stops_left did
  // before it.
  std::string at(double north, double east = 0.0, double speed = 10.0) {
    std::string before = left();
    double step_ms = speed > 0.0 ? 1000.0 * std::fabs(north - north_) / speed : 0.0;
    north_ = north;
    t_ += step_ms > 1000.0 ? static_cast<std::int64_t>(step_ms) : 1000;
    host.fix(t_, offset(north, east), speed, 0.0);
    std::string shown = progress_states();
    if (!shown.empty()) {
      EXPECT_EQ(before.substr(0, shown.size()), shown) << "fix at " << north;
    }
    return host.last();
  }

  // Fixes every 100 m north from the last one up to `north`: the types of
  // their events but "progress", in order.
  std::string drive(double north, double east = 0.0) {
    std::string seen;
    double from = north_;
    int n = std::max(1, static_cast<int>(std::ceil(std::fabs(north - from) / 100.0)));
    for (int i = 1; i <= n; ++i) {
      at(from + (north - from) * i / n, east);
      json::Value events = host.events();
      for (const json::Value& e : *events.array()) {
        const std::string& type = *e.find("type")->string();
        if (type != "progress") seen += (seen.empty() ? "" : " ") + type;
      }
    }
    return seen;
  }

  std::string complete(const char* id) { return host.keep(kelo_complete_stop(host.handle(), id)); }
  std::string complete_all(const char* ids) {
    return host.keep(kelo_complete_stops(host.handle(), ids));
  }
  std::string skip(const char* id) { return host.keep(kelo_skip_stop(host.handle(), id)); }
  std::string reopen(const char* id) { return host.keep(kelo_reopen_stop(host.handle(), id)); }
  std::string set_stops(const std::vector<Place>& places) {
    return host.keep(kelo_set_stops(host.handle(), stops_text(places).c_str()));
  }

  // kelo_stop_states and kelo_stops_left as "id:state" words.
  std::string states() { return words(parse_json(take(kelo_stop_states(host.handle())))); }
  std::string left() { return words(parse_json(take(kelo_stops_left(host.handle())))); }

  // The ids of the stops the last result's need_route asks for.
  std::string requested() const {
    std::string ids;
    json::Value need = host.of_type("need_route").at(0);
    for (const json::Value& s : *need.find("request")->find("stops")->array())
      ids += (ids.empty() ? "" : " ") + *s.find("id")->string();
    return ids;
  }
  std::string reason() const { return *host.of_type("need_route").at(0).find("reason")->string(); }

  // The stop states of the last result's "progress", empty without one.
  std::string progress_states() const {
    auto p = host.of_type("progress");
    return p.empty() ? "" : words(*p.back().find("progress")->find("stop_states"));
  }

  // The stops of the last result's events of one type, as "id@leg" words
  // ("null" for an arrival without a stop).
  std::string stops_of(const std::string& type) const {
    std::string out;
    for (const json::Value& e : host.of_type(type)) {
      const json::Value* stop = e.find("stop");
      if (!out.empty()) out += ' ';
      out += stop->is_null() ? std::string("null") : *stop->find("id")->string();
      if (const json::Value* leg = e.find("leg")) {
        out += '@';
        out += std::to_string(*leg->uint_value());
      }
    }
    return out;
  }
  // The mode named by the last result's "state" event.
  std::string mode() const { return *host.of_type("state").at(0).find("state")->string(); }
  double distance_of(const std::string& type) const {
    return *host.of_type(type).at(0).find("distance_m")->number();
  }

  Host host;

 private:
  std::int64_t t_ = 0;
  double north_ = 0.0;
};

const std::vector<Place> kThree = {{"a", 500}, {"b", 1000}, {"c", 1500}};
const char* kContinuous = "{\"continuous\":true}";
const std::string kArrived = R"([{"state":"arrived","type":"state"}])";
const std::string kGuiding = R"([{"state":"guiding","type":"state"}])";

std::string announced(const Host& h) {
  std::string out;
  for (const json::Value& e : h.of_type("announcement"))
    out += (out.empty() ? "" : " ") + *e.find("announcement")->find("text")->string();
  return out;
}

// ---------------------------------------------------------------- approach

TEST(Approach, OncePerRouteAndOnceMoreAfterANewRoute) {
  Delivery r({{"a", 500, 0, "\"approach_m\":500"}, {"b", 1000}});
  r.at(50);
  EXPECT_EQ(r.stops_of("approach"), "a@0");
  EXPECT_NEAR(r.distance_of("approach"), 450.0, 0.5);
  EXPECT_EQ(r.left(), "a:approaching b:pending");
  r.at(100);
  EXPECT_EQ(r.stops_of("approach"), "");
  // The same list again still asks for a new route; once it is installed the
  // stop, still approaching, is announced as near once more.
  r.set_stops({{"a", 500, 0, "\"approach_m\":500"}, {"b", 1000}});
  EXPECT_EQ(r.reason(), "stops_changed");
  r.answer();
  r.at(150);
  EXPECT_EQ(r.stops_of("approach"), "a@0");
  EXPECT_NEAR(r.distance_of("approach"), 350.0, 0.5);
  r.at(200);
  EXPECT_EQ(r.stops_of("approach"), "");
}

TEST(Approach, StopsWithinReachAtOneFixComeInStopOrder) {
  Delivery r({{"a", 500}, {"b", 630}, {"c", 2000}});
  r.at(380);
  auto approach = r.host.of_type("approach");
  ASSERT_EQ(r.stops_of("approach"), "a@0 b@1");
  EXPECT_NEAR(*approach[0].find("distance_m")->number(), 120.0, 0.5);
  EXPECT_NEAR(*approach[1].find("distance_m")->number(), 250.0, 0.5);
  EXPECT_EQ(r.left(), "a:approaching b:approaching c:pending");
}

// ------------------------------------------------- arriving without waiting

TEST(Arrival, EachStopIsDoneInTurnAndTheLastEndsTheRun) {
  Delivery r(kThree);
  EXPECT_EQ(r.drive(500), "approach arrive announcement");
  EXPECT_EQ(r.stops_of("arrive"), "a@0");
  EXPECT_EQ(announced(r.host), "To b.");
  EXPECT_EQ(r.states(), "a:done b:pending c:pending");
  EXPECT_EQ(r.left(), "b:pending c:pending");
  EXPECT_EQ(r.drive(1000), "approach arrive announcement");
  EXPECT_EQ(r.stops_of("arrive"), "b@1");
  EXPECT_EQ(r.drive(1500), "approach arrive state");
  EXPECT_EQ(r.stops_of("arrive"), "c@2");
  EXPECT_EQ(r.mode(), "arrived");
  EXPECT_EQ(r.states(), "a:done b:done c:done");
  EXPECT_EQ(r.left(), "");
  EXPECT_EQ(r.at(1500), "[]");  // arrived: fixes are only recorded
}

TEST(Arrival, SpeedProbesAreHandedOverBeforeTheRunEnds) {
  Delivery r({{"a", 1500}}, "{\"share_speeds\":true}");
  EXPECT_EQ(r.drive(1500), "approach probe arrive probe state");
}

// --------------------------------------------------------- host commands

TEST(Complete, APendingStopLeavesTheListAndAsksForANewRoute) {
  Delivery r(kThree);
  r.drive(200);
  r.complete("b");
  EXPECT_EQ(r.host.last_types(), "state need_route");
  EXPECT_EQ(r.mode(), "rerouting");
  EXPECT_EQ(r.reason(), "stops_changed");
  EXPECT_EQ(r.requested(), "a c");
  EXPECT_EQ(r.states(), "b:done a:pending c:pending");
  EXPECT_EQ(r.left(), "a:pending c:pending");
  r.answer();
  EXPECT_EQ(r.host.last_types(), "route reroute state");
  EXPECT_EQ(r.drive(500), "approach arrive announcement");
  EXPECT_EQ(r.stops_of("arrive"), "a@0");
  EXPECT_EQ(announced(r.host), "To c.");
  EXPECT_EQ(r.drive(1500), "approach arrive state");
  EXPECT_EQ(r.states(), "b:done a:done c:done");
}

TEST(Complete, SeveralAtOnceAndAllAtOnce) {
  Delivery r(kThree);
  r.at(100);
  r.complete_all(R"(["c","a","c","nobody"])");
  EXPECT_EQ(r.host.last_types(), "state need_route");
  EXPECT_EQ(r.requested(), "b");
  EXPECT_EQ(r.states(), "c:done a:done b:pending");

  // With nothing left the run ends at once and the pending request is
  // dropped: its answer comes too late.
  std::uint64_t id = r.host.request_id();
  EXPECT_EQ(r.complete_all(R"(["b"])"), kArrived);
  EXPECT_EQ(r.host.answer(id, route_answer({AnswerLeg{north_line(100, 1000)}})), "[]");
  EXPECT_EQ(r.host.tick(100000), "[]");
  EXPECT_EQ(r.left(), "");
  EXPECT_EQ(r.states(), "c:done a:done b:done");
}

TEST(Skip, RemovesTheStopAndAsksForANewRoute) {
  Delivery r(kThree);
  r.at(100);
  r.skip("b");
  EXPECT_EQ(r.host.last_types(), "state need_route");
  EXPECT_EQ(r.reason(), "stops_changed");
  EXPECT_EQ(r.requested(), "a c");
  EXPECT_EQ(r.states(), "b:skipped a:pending c:pending");
  EXPECT_EQ(r.left(), "a:pending c:pending");
}

TEST(Skip, SkippingWhatRemainsEndsTheRun) {
  // The last stop, while driving to it.
  Delivery r(kThree);
  r.drive(1000);
  EXPECT_EQ(r.skip("c"), kArrived);
  EXPECT_EQ(r.states(), "c:skipped a:done b:done");
  EXPECT_EQ(r.left(), "");
  EXPECT_EQ(r.at(1100), "[]");

  // The last stop while a new route is being asked for: that request is
  // dropped with the run.
  Delivery s(kThree);
  s.drive(1000);
  s.set_stops({{"c", 1500}});
  std::uint64_t id = s.host.request_id();
  EXPECT_EQ(s.skip("c"), kArrived);
  EXPECT_EQ(s.host.answer(id, route_answer({AnswerLeg{north_line(1000, 1500)}})), "[]");
  EXPECT_EQ(s.left(), "");
}

TEST(SetStops, AnEmptyListEndsTheRunAndSkipsEveryStopLeft) {
  Delivery r(kThree);
  r.drive(500);
  EXPECT_EQ(r.set_stops({}), kArrived);
  EXPECT_EQ(r.states(), "b:skipped c:skipped a:done");
  EXPECT_EQ(r.left(), "");
  // Nothing to reopen the run with but the skipped stops themselves.
  r.reopen("b");
  EXPECT_EQ(r.host.last_types(), "state need_route");
  EXPECT_EQ(r.mode(), "rerouting");
  EXPECT_EQ(r.requested(), "b");
  EXPECT_EQ(r.left(), "b:pending");
}

TEST(SetStops, ANewOrderReroutesAndAnOmittedStopIsSkipped) {
  Delivery r(kThree);
  r.at(100);
  r.set_stops({{"c", 1500}, {"a", 500}});
  EXPECT_EQ(r.host.last_types(), "state need_route");
  EXPECT_EQ(r.requested(), "c a");
  EXPECT_EQ(r.states(), "b:skipped c:pending a:pending");
  EXPECT_EQ(r.left(), "c:pending a:pending");
  // A second change while that request is pending replaces it.
  std::uint64_t first = r.host.request_id();
  r.set_stops({{"b", 1000}, {"c", 1500}});
  EXPECT_EQ(r.host.last_types(), "need_route");
  EXPECT_EQ(r.requested(), "b c");
  EXPECT_EQ(r.states(), "a:skipped b:pending c:pending");
  r.answer();
  EXPECT_EQ(r.host.last_types(), "route reroute state");
  EXPECT_EQ(r.host.answer(first, route_answer({AnswerLeg{north_line(100, 1500)}})), "[]");
  EXPECT_EQ(r.drive(1000), "approach arrive announcement");
  EXPECT_EQ(r.stops_of("arrive"), "b@0");
}

TEST(SetStops, ListingAServedStopAgainMakesItPendingAndNext) {
  Delivery r(kThree);
  r.drive(500);
  r.at(600);
  r.set_stops(kThree);
  EXPECT_EQ(r.requested(), "a b c");
  EXPECT_EQ(r.states(), "a:pending b:pending c:pending");
  EXPECT_EQ(r.left(), "a:pending b:pending c:pending");
}

TEST(Reopen, ASkippedStopComesBackAsTheNextStop) {
  Delivery r(kThree);
  r.at(100);
  r.skip("b");
  r.answer();
  r.drive(500);
  EXPECT_EQ(r.stops_of("arrive"), "a@0");
  EXPECT_EQ(r.left(), "c:pending");
  r.reopen("b");
  EXPECT_EQ(r.host.last_types(), "state need_route");
  EXPECT_EQ(r.requested(), "b c");
  EXPECT_EQ(r.states(), "a:done b:pending c:pending");
  r.answer();
  EXPECT_EQ(r.drive(1000), "approach arrive announcement");
  EXPECT_EQ(r.stops_of("arrive"), "b@0");
  EXPECT_EQ(r.states(), "a:done b:done c:pending");
}

TEST(Reopen, AStopDoneEarlierOnThisRouteGoesBackInFrontOfTheRest) {
  Delivery r(kThree);
  r.drive(1000);
  r.at(1100);
  r.reopen("a");
  EXPECT_EQ(r.host.last_types(), "state need_route");
  EXPECT_EQ(r.requested(), "a c");
  EXPECT_EQ(r.states(), "b:done a:pending c:pending");
  EXPECT_EQ(r.left(), "a:pending c:pending");
}

TEST(Reopen, AfterArrivalAskForARouteBack) {
  Delivery r(kThree);
  r.drive(1500);
  r.reopen("b");
  EXPECT_EQ(r.host.last_types(), "state need_route");
  EXPECT_EQ(r.requested(), "b");
  EXPECT_EQ(r.left(), "b:pending");
  r.answer();
  EXPECT_EQ(r.host.last_types(), "route reroute state");
  EXPECT_EQ(r.states(), "a:done c:done b:pending");
}

// Each fix names the stops ahead: ids that need escapes, that are long or
// not ASCII read back as they were given, as the stop list has them, and a
// change of ids (the first stop done) shows on the next fix.
TEST(StopStates, ProgressNamesEveryIdAsGiven) {
  const std::string long_id(60, 'x');
  const std::string fits(38, 'y');  // quoted, just fits the entry's own copy
  Delivery r({{"q\"uote\\", 500}, {long_id, 1000}, {"\xc3\xbcn\tl", 1500}, {fits, 2000}});
  r.at(100);
  r.at(200);
  const std::string all = "q\"uote\\:pending " + long_id + ":pending \xc3\xbcn\tl:pending " + fits;
  EXPECT_EQ(r.progress_states(), all + ":pending");
  r.complete("q\"uote\\");
  if (!r.host.of_type("need_route").empty()) r.answer();
  r.at(300);
  EXPECT_EQ(r.progress_states(), long_id + ":pending \xc3\xbcn\tl:pending " + fits + ":pending");
}

// ------------------------------------------------------- continuous mode

TEST(Continuous, ArrivalWaitsAtTheStopUntilTheHostActs) {
  Delivery r(kThree, kContinuous);
  EXPECT_EQ(r.drive(500), "approach arrive");
  EXPECT_EQ(r.stops_of("arrive"), "a@0");
  EXPECT_EQ(r.left(), "a:awaiting b:pending c:pending");
  // Held at the stop: no second arrival, no announcements, and standing
  // 60 m beside the road for long is not off the route.
  for (int i = 0; i < 12; ++i) r.at(500, 60, 0.0);
  EXPECT_EQ(r.host.last_types(), "progress");
  EXPECT_EQ(r.progress_states(), "a:awaiting b:pending c:pending");

  // Completed while still there: no new route, the next leg begins.
  r.at(500);
  EXPECT_EQ(r.complete("a"), R"([{"announcement":{"kind":"pre","leg":1,"maneuver":0,)"
                             R"("text":"To b."},"type":"announcement"}])");
  EXPECT_EQ(r.states(), "a:done b:pending c:pending");
  EXPECT_EQ(r.left(), "b:pending c:pending");

  // Skipping the awaited stop moves on the same way.
  EXPECT_EQ(r.drive(1000), "approach arrive");
  EXPECT_EQ(r.skip("b"), R"([{"announcement":{"kind":"pre","leg":2,"maneuver":0,)"
                         R"("text":"To c."},"type":"announcement"}])");
  EXPECT_EQ(r.states(), "a:done b:skipped c:pending");

  // The last stop: the run ends only when the host completes it.
  EXPECT_EQ(r.drive(1500), "approach arrive");
  r.at(1500, 0, 0.0);
  EXPECT_EQ(r.host.last_types(), "progress");
  EXPECT_EQ(r.complete("c"), kArrived);
  EXPECT_EQ(r.states(), "a:done b:skipped c:done");
  EXPECT_EQ(r.left(), "");
}

TEST(Continuous, StopsAtOneSpotAreReachedTogether) {
  Delivery r({{"a", 500}, {"a2", 500, 8}, {"a3", 500, 12}, {"d", 1500}}, kContinuous);
  r.drive(500);
  EXPECT_EQ(r.stops_of("arrive"), "a@0 a2@1");
  EXPECT_EQ(r.left(), "a:awaiting a2:awaiting a3:approaching d:pending");
  // Completing the second first: it moves behind the current leg, which
  // then ends at the first, still awaited.
  EXPECT_EQ(r.complete("a2"), "[]");
  EXPECT_EQ(r.states(), "a2:done a:awaiting a3:approaching d:pending");
  EXPECT_EQ(r.left(), "a:awaiting a3:approaching d:pending");
  // Still held there: no off-route, no arrival.
  r.at(500, 5, 0.0);
  EXPECT_EQ(r.host.last_types(), "progress");
  EXPECT_EQ(r.complete("a"), R"([{"announcement":{"kind":"pre","leg":2,"maneuver":0,)"
                             R"("text":"To a3."},"type":"announcement"}])");
  EXPECT_EQ(r.left(), "a3:approaching d:pending");
}

TEST(Continuous, DrivingAwayLeavesTheStopUnfinishedAndComingBackArrivesAgain) {
  Delivery r(kThree, kContinuous);
  r.drive(500);
  r.at(500, 140);
  EXPECT_EQ(r.host.last_types(), "progress");
  r.at(500, 151);
  EXPECT_EQ(r.host.last_types(), "progress left_unfinished");
  EXPECT_EQ(r.stops_of("left_unfinished"), "a");
  EXPECT_GT(r.distance_of("left_unfinished"), 150.0);
  EXPECT_LT(r.distance_of("left_unfinished"), 151.5);
  EXPECT_EQ(r.left(), "a:awaiting b:pending c:pending");
  r.at(500, 170);
  EXPECT_EQ(r.host.last_types(), "progress");
  r.at(500);
  EXPECT_EQ(r.stops_of("arrive"), "a@0");
  // Back and waiting: leaving again is noticed again.
  r.at(500, 160);
  EXPECT_EQ(r.stops_of("left_unfinished"), "a");

  // Every stop awaited at the spot is left at once.
  Delivery s({{"a", 500}, {"a2", 500, 8}, {"d", 1500}}, kContinuous);
  s.drive(500);
  s.at(500, 170);
  EXPECT_EQ(s.stops_of("left_unfinished"), "a a2");
  EXPECT_EQ(s.left(), "a:awaiting a2:awaiting d:pending");
}

TEST(Continuous, AnEntranceAndAWalkWidenTheStop) {
  // The entrance is 100 m east of the stop; 40 m of walking are allowed.
  LngLat portal = offset(500, 100);
  std::string approach = "\"approach\":{\"portal\":{\"lat\":" + std::to_string(portal.lat) +
                         ",\"lng\":" + std::to_string(portal.lng) + "},\"walk_m\":40}";
  Delivery r({{"a", 500, 0, approach}, {"b", 1000}}, kContinuous);
  r.drive(500);
  r.at(500, 285);  // 285 m from the stop, 185 m from the entrance
  EXPECT_EQ(r.stops_of("left_unfinished"), "");
  r.at(500, 295);
  EXPECT_EQ(r.stops_of("left_unfinished"), "a");
  EXPECT_NEAR(r.distance_of("left_unfinished"), 195.0, 0.5);
}

TEST(Continuous, CompletingAfterDrivingAwayAsksForANewRoute) {
  Delivery r(kThree, kContinuous);
  r.drive(500);
  r.at(500, 200);
  r.complete("a");
  EXPECT_EQ(r.host.last_types(), "state need_route");
  EXPECT_EQ(r.reason(), "stops_changed");
  EXPECT_EQ(r.requested(), "b c");
  r.answer();
  EXPECT_EQ(r.states(), "a:done b:pending c:pending");
}

TEST(Continuous, ChangingOtherStopsWhileWaitingReroutes) {
  Delivery r(kThree, kContinuous);
  r.drive(500);
  r.skip("c");
  EXPECT_EQ(r.host.last_types(), "state need_route");
  EXPECT_EQ(r.requested(), "a b");
  EXPECT_EQ(r.states(), "c:skipped a:awaiting b:pending");
  // Completing the awaited stop while that request is pending asks again,
  // for the stops that are left now.
  std::uint64_t first = r.host.request_id();
  r.complete("a");
  EXPECT_EQ(r.host.last_types(), "need_route");
  EXPECT_EQ(r.requested(), "b");
  EXPECT_EQ(r.host.answer(first, route_answer({AnswerLeg{north_line(500, 1000)}})), "[]");
  r.reopen("a");
  EXPECT_EQ(r.host.last_types(), "need_route");
  EXPECT_EQ(r.requested(), "a b");
  r.answer();
  // The new route starts where the vehicle waits; the stop is still awaited.
  r.at(500, 0, 0.0);
  EXPECT_EQ(r.left(), "a:awaiting b:pending");
  r.complete("a");
  EXPECT_EQ(announced(r.host), "To b.");
  EXPECT_EQ(r.states(), "c:skipped a:done b:pending");
}

TEST(Continuous, ReopeningAtTheStopWaitsThereAgain) {
  Delivery r(kThree, kContinuous);
  r.drive(500);
  r.complete("a");
  // Still at the stop: it is awaited again, with no new route.
  EXPECT_EQ(r.reopen("a"), "[]");
  EXPECT_EQ(r.left(), "a:awaiting b:pending c:pending");
  r.at(500, 0, 0.0);
  EXPECT_EQ(r.host.last_types(), "progress");
  r.complete("a");
  EXPECT_EQ(announced(r.host), "To b.");

  // The last stop, after the run ended: waiting there guides again.
  r.drive(1000);
  r.complete("b");
  r.drive(1500);
  EXPECT_EQ(r.complete("c"), kArrived);
  EXPECT_EQ(r.reopen("c"), kGuiding);
  EXPECT_EQ(r.left(), "c:awaiting");
  r.at(1500, 0, 0.0);
  EXPECT_EQ(r.host.last_types(), "progress");
  EXPECT_EQ(r.complete("c"), kArrived);
}

TEST(Continuous, ReopeningFarFromTheStopAsksForARouteBack) {
  Delivery r(kThree, kContinuous);
  r.drive(500);
  r.complete("a");
  r.drive(700);
  r.reopen("a");
  EXPECT_EQ(r.host.last_types(), "state need_route");
  EXPECT_EQ(r.requested(), "a b c");
  EXPECT_EQ(r.left(), "a:pending b:approaching c:pending");
}

// ------------------------------------------------------------- bad input

TEST(BadInput, CommandsThatNameNothingChangeNothing) {
  struct Case {
    const char* what;
    std::function<std::string(Delivery&)> command;
  };
  const Case cases[] = {
      {"complete unknown", [](Delivery& r) { return r.complete("zz"); }},
      {"complete empty id", [](Delivery& r) { return r.complete(""); }},
      {"complete several unknown", [](Delivery& r) { return r.complete_all(R"(["zz","yy"])"); }},
      {"complete none", [](Delivery& r) { return r.complete_all("[]"); }},
      {"complete a served stop", [](Delivery& r) { return r.complete("a"); }},
      {"skip unknown", [](Delivery& r) { return r.skip("zz"); }},
      {"skip a served stop", [](Delivery& r) { return r.skip("a"); }},
      {"reopen unknown", [](Delivery& r) { return r.reopen("zz"); }},
      {"reopen a stop never passed", [](Delivery& r) { return r.reopen("b"); }},
  };
  for (const Case& c : cases) {
    for (const char* options : {static_cast<const char*>(nullptr), kContinuous}) {
      Delivery r(kThree, options);
      r.drive(500);
      r.complete("a");  // continuous: a is awaited; otherwise this does nothing
      r.at(600);
      std::string states = r.states();
      EXPECT_EQ(c.command(r), "[]") << c.what;
      EXPECT_EQ(r.states(), states) << c.what;
      EXPECT_EQ(r.left(), "b:pending c:pending") << c.what;
      r.at(650);
      EXPECT_EQ(r.host.last_types(), "progress") << c.what;
    }
  }
}

TEST(BadInput, CommandsOutsideGuidanceChangeNothing) {
  // Before the route comes: completing and reopening do not apply.
  Host h(kContinuous);
  h.start("{\"stops\":" + stops_text(kThree) + "}");
  EXPECT_EQ(h.keep(kelo_complete_stop(h.handle(), "a")), "[]");
  EXPECT_EQ(h.keep(kelo_complete_stops(h.handle(), R"(["a","b"])")), "[]");
  EXPECT_EQ(h.keep(kelo_reopen_stop(h.handle(), "a")), "[]");
  EXPECT_EQ(words(parse_json(take(kelo_stops_left(h.handle())))), "a:pending b:pending c:pending");

  // After the run ended: completing does not apply, and neither does
  // reopening once guidance was stopped.
  Delivery r(kThree);
  r.drive(1500);
  EXPECT_EQ(r.complete("c"), "[]");
  EXPECT_EQ(r.skip("c"), "[]");
  r.host.stop();
  EXPECT_EQ(r.reopen("c"), "[]");
  EXPECT_EQ(r.states(), "a:done b:done c:done");
}

TEST(BadInput, DuplicateIdsShareOneStateAndNeverBreakTheRun) {
  // Two stops named alike: the first match is served, the state is shared.
  Delivery r({{"x", 500}, {"y", 1000}, {"x", 1500}});
  EXPECT_EQ(r.left(), "x:pending y:pending x:pending");
  r.drive(500);
  EXPECT_EQ(r.left(), "y:pending x:done");
  r.complete_all(R"(["y","y"])");
  EXPECT_EQ(r.requested(), "x");
  r.answer();
  EXPECT_EQ(r.drive(1500), "arrive state");
  EXPECT_EQ(r.states(), "y:done x:done x:done");

  // Skipping another stop looks at every stop left again: the namesake of a
  // served stop shares its "done" until then, and is to be served after all.
  Delivery t({{"x", 500}, {"y", 1000}, {"x", 1500}});
  t.drive(500);
  EXPECT_EQ(t.left(), "y:pending x:done");
  t.skip("y");
  EXPECT_EQ(t.left(), "x:pending");
  EXPECT_EQ(t.requested(), "x");

  // A list naming one stop twice keeps both.
  Delivery s(kThree, kContinuous);
  s.at(100);
  s.set_stops({{"b", 1000}, {"b", 1200}});
  EXPECT_EQ(s.requested(), "b b");
  s.answer();
  s.drive(1000);
  EXPECT_EQ(s.stops_of("arrive"), "b@0");
  s.complete("b");
  EXPECT_EQ(s.left(), "b:done");
  // Skipping the namesake that is left drops it and ends the run.
  EXPECT_EQ(s.skip("b"), kArrived);
  EXPECT_EQ(s.left(), "");
}

TEST(BadInput, APositionThatIsNotANumberDoesNotLeaveTheStop) {
  Delivery r(kThree, kContinuous);
  r.drive(500);
  double nan = std::numeric_limits<double>::quiet_NaN();
  r.host.keep(kelo_update(r.host.handle(), 100000, nan, nan, 0.0, 0.0, 5.0));
  EXPECT_EQ(r.host.last(), R"([{"message":"no position","type":"error"}])");
  EXPECT_EQ(r.left(), "a:awaiting b:pending c:pending");
  r.at(500, 0, 0.0);
  EXPECT_EQ(r.host.last_types(), "progress");
}

// -------------------------------------- a route with more legs than stops

// One stop, but the service answers with three legs: the arrivals at the
// ends of the extra legs have no stop, and the leg index passes the list.
TEST(MoreLegsThanStops, ArrivalsWithoutStopsKeepTheListUsable) {
  Host h;
  h.start("{\"stops\":" + stops_text({{"a", 500}}) + "}");
  h.answer(h.request_id(),
           route_answer({leg_to("a", {0, 0}, {500, 0}), leg_to("m", {500, 0}, {1000, 0}),
                         leg_to("n", {1000, 0}, {1500, 0})}));
  std::int64_t t = 0;
  auto drive = [&](double from, double to) {
    for (double n = from; n <= to; n += 100) h.fix(t += 10000, offset(n), 10.0, 0.0);
  };
  auto left = [&] { return words(parse_json(take(kelo_stops_left(h.handle())))); };
  auto states = [&] { return words(parse_json(take(kelo_stop_states(h.handle())))); };
  drive(100, 500);
  drive(600, 1000);
  EXPECT_EQ(json::to_text(h.of_type("arrive").at(0)), R"({"leg":1,"stop":null,"type":"arrive"})");
  EXPECT_EQ(left(), "");
  EXPECT_EQ(states(), "a:done");
  // Commands that name nothing still change nothing.
  EXPECT_EQ(h.keep(kelo_skip_stop(h.handle(), "zz")), "[]");
  EXPECT_EQ(h.keep(kelo_complete_stop(h.handle(), "a")), "[]");
  h.fix(t += 10000, offset(1100), 10.0, 0.0);
  EXPECT_EQ(h.last_types(), "progress");

  // A new stop is the next one to drive to.
  h.keep(kelo_set_stops(h.handle(), stops_text({{"b", 2000}}).c_str()));
  EXPECT_EQ(h.last_types(), "state need_route");
  EXPECT_EQ(left(), "b:pending");
  EXPECT_EQ(states(), "a:done b:pending");
  h.answer(h.request_id(), route_answer({leg_to("b", {1100, 0}, {2000, 0})}));
  EXPECT_EQ(h.last_types(), "route reroute state");
  EXPECT_EQ(left(), "b:pending");
}

TEST(MoreLegsThanStops, ReopenedStopsAreNextAgain) {
  // x is skipped on the way; the new route to a has two more legs.
  Host h;
  h.start("{\"stops\":" + stops_text({{"a", 500}, {"x", 800}}) + "}");
  h.answer(h.request_id(),
           route_answer({leg_to("a", {0, 0}, {500, 0}), leg_to("x", {500, 0}, {800, 0})}));
  std::int64_t t = 0;
  h.fix(t += 1000, offset(0), 10.0, 0.0);
  h.keep(kelo_skip_stop(h.handle(), "x"));
  h.answer(h.request_id(),
           route_answer({leg_to("a", {0, 0}, {500, 0}), leg_to("m", {500, 0}, {1000, 0}),
                         leg_to("n", {1000, 0}, {1500, 0})}));
  for (double n = 100; n <= 1000; n += 100) h.fix(t += 10000, offset(n), 10.0, 0.0);
  auto left = [&] { return words(parse_json(take(kelo_stops_left(h.handle())))); };
  EXPECT_EQ(left(), "");

  // From the passed stops.
  h.keep(kelo_reopen_stop(h.handle(), "x"));
  EXPECT_EQ(h.last_types(), "state need_route");
  EXPECT_EQ(left(), "x:pending");
  EXPECT_EQ(words(parse_json(take(kelo_stop_states(h.handle())))), "a:done x:pending");

  // From the list itself: the new route is not answered yet, so a is still
  // listed behind the leg index.
  h.keep(kelo_reopen_stop(h.handle(), "a"));
  EXPECT_EQ(h.last_types(), "need_route");
  EXPECT_EQ(left(), "a:pending x:pending");
}

TEST(NoStops, ARouteWithoutStopsArrivesAtTheEndOfEachLeg) {
  Host h;
  h.start("{}");
  h.answer(h.request_id(),
           route_answer({leg_to("m", {0, 0}, {300, 0}), leg_to("n", {300, 0}, {600, 0})}));
  std::int64_t t = 0;
  std::string arrivals;
  for (double n = 100; n <= 600; n += 100) {
    h.fix(t += 10000, offset(n), 10.0, 0.0);
    for (const json::Value& e : h.of_type("arrive")) arrivals += json::to_text(e);
  }
  EXPECT_EQ(arrivals,
            R"({"leg":0,"stop":null,"type":"arrive"}{"leg":1,"stop":null,"type":"arrive"})");
  EXPECT_EQ(h.of_type("state").size(), 1u);
  EXPECT_EQ(take(kelo_stops_left(h.handle())), "[]");
  EXPECT_EQ(take(kelo_stop_states(h.handle())), "[]");
  EXPECT_EQ(h.keep(kelo_set_stops(h.handle(), "[]")), "[]");
}

}  // namespace
}  // namespace kelo::test
