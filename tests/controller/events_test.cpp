// The JSON object of every event, written from Event records directly: key
// order, integers against doubles, null against omitted keys, and the stops,
// bodies and copied values inside.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support.h"
#include "wire/events.h"

namespace kelo::test {
namespace {

std::string text(const Event& e) {
  json::Buffer out;
  json::Writer w(out);
  event_to_json(w, e);
  return out.str();
}

// The text has to hold a JSON object, since the result is dereferenced without a check. The object
// is returned by value because the parsed value it came from is a temporary that ends with the
// statement.
json::Object object(std::string_view json_text) {
  return *parse_json(json_text).object();
}

// Sets only the id and the position, so the expected text below also pins the defaults of the
// other fields.
NavStop plain_stop() {
  NavStop s;
  s.id = "a";
  // Longitude comes first here: 13.4 is written as lng and 52.5 as lat, and the output puts lat
  // first because keys are sorted.
  s.at = {13.4, 52.5};
  return s;
}
// An unset stop_number is written as null, while unset approach_m, arrive_m, approach and extra
// leave no key at all.
constexpr const char* kPlainStop =
    R"({"at":{"lat":52.5,"lng":13.4},"id":"a","is_end":false,"order_ids":[],"stop_number":null})";

// A stop with every optional field, its copied objects given out of order.
NavStop full_stop() {
  NavStop s;
  s.id = "s1";
  s.at = {13.25, 52.125};
  s.order_ids = {7, -2};
  s.stop_number = 4;
  s.is_end = true;
  s.approach_m = 500.0;
  s.arrive_m = 25.5;
  // Sorting must reach nested objects, so portal comes before walk_m and lat before lng in the
  // output. Number kinds survive the copy as well: 40 stays an integer and 13.0 stays a double.
  s.approach = parse_json(R"({"walk_m":40,"portal":{"lng":13.0,"lat":52.0}})");
  s.extra = object(R"({"b":1,"a":{"z":null,"c":[1,2.5]}})");
  return s;
}
// Keys are sorted at each level, but arrays keep their order, as in [7,-2]. The null inside extra
// is copied as it stands, unlike an unset field of the stop itself, which may be omitted.
constexpr const char* kFullStop =
    R"({"approach":{"portal":{"lat":52.0,"lng":13.0},"walk_m":40},"approach_m":500.0,)"
    R"("arrive_m":25.5,"at":{"lat":52.125,"lng":13.25},"extra":{"a":{"c":[1,2.5],"z":null},"b":1},)"
    R"("id":"s1","is_end":true,"order_ids":[7,-2],"stop_number":4})";

// Names are spelled out by hand so that a changed string fails here. The loop sees only the rows
// listed, so a new mode needs its own row.
TEST(EventJson, StateNamesEveryMode) {
  struct Case {
    Mode mode;
    const char* name;
  } cases[] = {{Mode::Idle, "idle"},           {Mode::Loading, "loading"},
               {Mode::Guiding, "guiding"},     {Mode::Rerouting, "rerouting"},
               {Mode::Arrived, "arrived"},     {Mode::Failed, "failed"},
               {Mode::FreeDrive, "free_drive"}};
  for (const Case& c : cases)
    EXPECT_EQ(text(ev::State{c.mode}),
              std::string(R"({"state":")") + c.name + R"(","type":"state"})");
}

TEST(EventJson, RerouteNamesEveryReason) {
  struct Case {
    RerouteReason reason;
    const char* name;
  } cases[] = {{RerouteReason::OffRoute, "off_route"},
               {RerouteReason::StopsChanged, "stops_changed"},
               {RerouteReason::Traffic, "traffic"},
               {RerouteReason::Alternative, "alternative"},
               {RerouteReason::OptionsChanged, "options_changed"}};
  for (const Case& c : cases)
    EXPECT_EQ(text(ev::Reroute{c.reason}),
              std::string(R"({"reason":")") + c.name + R"(","type":"reroute"})");
}

TEST(EventJson, AnnouncementKindsAndEscapedText) {
  // Leg 1 and maneuver 2 differ on purpose in the expected text: swapping the two fields would
  // show.
  EXPECT_EQ(text(ev::AnnouncementEv{Announcement{"Turn left.", 1, 2, AnnouncementKind::Alert}}),
            R"({"announcement":{"kind":"alert","leg":1,"maneuver":2,"text":"Turn left."},)"
            R"("type":"announcement"})");
  EXPECT_EQ(
      text(ev::AnnouncementEv{Announcement{"a", 0, 0, AnnouncementKind::Pre}}),
      R"({"announcement":{"kind":"pre","leg":0,"maneuver":0,"text":"a"},"type":"announcement"})");
  EXPECT_EQ(
      text(ev::AnnouncementEv{Announcement{"Say \"hi\"\\\n\x01", 0, 3, AnnouncementKind::Post}}),
      R"({"announcement":{"kind":"post","leg":0,"maneuver":3,"text":"Say \"hi\"\\\n\u0001"},)"
      R"("type":"announcement"})");
}

TEST(EventJson, ArriveWithAndWithoutAStop) {
  // The stop key stays and holds null when there is no stop, so a reader finds the same keys in
  // both forms of the event.
  EXPECT_EQ(text(ev::Arrive{std::nullopt, 3}), R"({"leg":3,"stop":null,"type":"arrive"})");
  EXPECT_EQ(text(ev::Arrive{plain_stop(), 0}),
            std::string(R"({"leg":0,"stop":)") + kPlainStop + R"(,"type":"arrive"})");
}

TEST(EventJson, ApproachAndLeftUnfinishedCarryTheWholeStop) {
  EXPECT_EQ(
      text(ev::Approach{full_stop(), 2, 123.5}),
      std::string(R"({"distance_m":123.5,"leg":2,"stop":)") + kFullStop + R"(,"type":"approach"})");
  EXPECT_EQ(
      text(ev::LeftUnfinished{plain_stop(), 151.0}),
      std::string(R"({"distance_m":151.0,"stop":)") + kPlainStop + R"(,"type":"left_unfinished"})");
  // A distance that could not be measured is null, never a bare NaN.
  EXPECT_EQ(
      text(ev::LeftUnfinished{plain_stop(), std::nan("")}),
      std::string(R"({"distance_m":null,"stop":)") + kPlainStop + R"(,"type":"left_unfinished"})");
}

// Everything but the start and the single stop is left at its default, so the full text expected
// in the next test also pins defaults such as "auto", "en-US" and "kilometers".
RouteRequest one_stop_request() {
  RouteRequest r;
  r.from = {13.0, 52.0};
  NavStop end;
  end.id = "end";
  end.at = {13.5, 52.5};
  r.stops = {end};
  return r;
}

TEST(EventJson, NeedRouteForAStartHasANullReasonAndThreeBodies) {
  ev::NeedRoute e;
  e.id = 1;
  e.purpose = RoutePurpose::Start;
  e.request = one_stop_request();
  // One request is written in four shapes. The request itself nests the stop position under "at";
  // open_body flattens it beside the id; spath_body puts start and stop into one "locations" list
  // with "lon" instead of "lng"; superroute_body keeps only the coordinates of the stop and has no
  // costing. No session is set, so open_body has no session key.
  EXPECT_EQ(
      text(e),
      R"({"id":1,"open_body":{"costing":"auto","from":{"lat":52.0,"lng":13.0},"language":"en-US",)"
      R"("nav_attributes":true,"stops":[{"id":"end","lat":52.5,"lng":13.5}],"traffic":"live",)"
      R"("turn_lanes":true,"units":"kilometers"},"purpose":"start","reason":null,"request":{)"
      R"("alternatives":0,"avoid":[],"costing":"auto","extra":{},"from":{"lat":52.0,"lng":13.0},)"
      R"("heading":null,"language":"en-US","stops":[{"at":{"lat":52.5,"lng":13.5},"id":"end",)"
      R"("is_end":false,"order_ids":[],"stop_number":null}],"units":"kilometers"},"spath_body":{)"
      R"("costing":"auto","directions_type":"instructions","language":"en-US","locations":[{)"
      R"("lat":52.0,"lon":13.0,"type":"break"},{"lat":52.5,"lon":13.5,"type":"break"}],)"
      R"("nav_attributes":true,"turn_lanes":true,"units":"kilometers"},"superroute_body":{)"
      R"("from":{"lat":52.0,"lng":13.0},"language":"en-US","nav_attributes":true,"stops":[{)"
      R"("lat":52.5,"lng":13.5}],"turn_lanes":true,"units":"kilometers"},"type":"need_route"})");
}

TEST(EventJson, NeedRouteReasonOnlyForReroutesAndSessionOnlyInTheOpenBody) {
  struct Case {
    RoutePurpose purpose;
    std::optional<RerouteReason> reason;
    const char* purpose_text;
    const char* reason_json;
  } cases[] = {
      {RoutePurpose::Reroute, RerouteReason::Traffic, "reroute", R"("traffic")"},
      {RoutePurpose::Reroute, RerouteReason::OptionsChanged, "reroute", R"("options_changed")"},
      {RoutePurpose::TrafficCheck, std::nullopt, "traffic_check", "null"},
      // A reason never shows for anything but a reroute.
      {RoutePurpose::Start, RerouteReason::OffRoute, "start", "null"},
  };
  for (const Case& c : cases) {
    ev::NeedRoute e;
    e.id = 42;
    e.purpose = c.purpose;
    e.reason = c.reason;
    e.request = one_stop_request();
    e.session = "s-9";
    e.live_traffic = false;
    // Parsed back because only a few keys matter here. The value is kept in a variable since find
    // returns pointers into it.
    json::Value v = parse_json(text(e));
    EXPECT_EQ(*v.find("purpose")->string(), c.purpose_text);
    // Comparing as JSON text lets one column hold both a quoted string and a bare null, and shows
    // that the key is present even when there is no reason.
    EXPECT_EQ(json::to_text(*v.find("reason")), c.reason_json);
    EXPECT_EQ(json::to_text(*v.find("open_body")->find("session")), R"("s-9")");
    EXPECT_EQ(json::to_text(*v.find("open_body")->find("traffic")), R"("none")");
    // A null pointer from find means the key is absent, which is different from a key holding JSON
    // null.
    EXPECT_EQ(v.find("superroute_body")->find("session"), nullptr);
    EXPECT_EQ(v.find("spath_body")->find("session"), nullptr);
    EXPECT_EQ(v.find("request")->find("session"), nullptr);
  }
}

TEST(EventJson, FasterRouteWritesOnlyTheSummaryOfItsRoute) {
  EXPECT_EQ(text(ev::FasterRoute{1500.0, 90.0, std::nullopt, 120.5, false}),
            R"({"length_m":1500.0,"saves_s":120.5,"taken":false,"time_s":90.0,"traffic":null,)"
            R"("type":"faster_route"})");
  // The large time switches to exponent form, 1e+16, and the NaN saving becomes null. The copied
  // traffic object has its keys sorted and keeps 30 as an integer.
  EXPECT_EQ(text(ev::FasterRoute{3.0, 1e16, parse_json(R"({"level":"heavy","delay_s":30})"),
                                 std::nan(""), true}),
            R"({"length_m":3.0,"saves_s":null,"taken":true,"time_s":1e+16,)"
            R"("traffic":{"delay_s":30,"level":"heavy"},"type":"faster_route"})");
}

TEST(EventJson, SmallEvents) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(text(ev::Speeding{50.0, 61.2}),
            R"({"limit_kph":50.0,"speed_kph":61.2,"type":"speeding"})");
  // JSON has no infinity, so it is written as null, just like NaN.
  EXPECT_EQ(text(ev::Speeding{50.0, inf}),
            R"({"limit_kph":50.0,"speed_kph":null,"type":"speeding"})");
  EXPECT_EQ(text(ev::SpeedingEnded{}), R"({"type":"speeding_ended"})");
  EXPECT_EQ(text(ev::Connection{false}), R"({"online":false,"type":"connection"})");
  EXPECT_EQ(text(ev::Connection{true}), R"({"online":true,"type":"connection"})");
  // These two calls pin where small numbers change form: 1e-6 uses an exponent, while 0.00001 is
  // written out in full. The second also checks that negative zero keeps its sign.
  EXPECT_EQ(text(ev::ReturnToRoute{270.5, 1e-6}),
            R"({"bearing_deg":270.5,"distance_m":1e-6,"type":"return_to_route"})");
  EXPECT_EQ(text(ev::ReturnToRoute{-0.0, 0.00001}),
            R"({"bearing_deg":-0.0,"distance_m":0.00001,"type":"return_to_route"})");
}

TEST(EventJson, AlternativesWithdrawnAndOffered) {
  // With nothing to offer, routes is an empty array rather than null or a missing key.
  EXPECT_EQ(text(ev::Alternatives{}), R"({"routes":[],"type":"alternatives"})");
  AlternativeSummary a;
  a.index = 1;
  a.time_s = 600.0;
  a.length_m = 9000.5;
  a.toll = true;
  a.ferry = true;
  a.delta_time_s = -30.0;
  a.delta_length_m = 1e-6;
  // Shape points are written as bare [lng,lat] pairs, unlike other positions, which are objects
  // with named keys. The highway flag is left unset and must come out as false.
  a.shape = {{13.4, 52.5}, {13.5, 52.6}};
  EXPECT_EQ(text(ev::Alternatives{{a}}),
            R"({"routes":[{"delta_length_m":1e-6,"delta_time_s":-30.0,"ferry":true,)"
            R"("highway":false,"index":1,"length_m":9000.5,"shape":[[13.4,52.5],[13.5,52.6]],)"
            R"("time_s":600.0,"toll":true}],"type":"alternatives"})");
}

TEST(EventJson, NeedMatchAndReportCopyTheirBodies) {
  // The largest 64-bit id must keep all its digits. Passing through a double would round
  // 18446744073709551615 up to 18446744073709551616.
  EXPECT_EQ(text(ev::NeedMatch{std::numeric_limits<std::uint64_t>::max(),
                               parse_json(R"({"shape":[],"costing":"auto"})")}),
            R"({"body":{"costing":"auto","shape":[]},"id":18446744073709551615,)"
            R"("type":"need_match"})");
  EXPECT_EQ(text(ev::Report{parse_json(R"({"time_ms":-1,"stops":[],"traffic":null})")}),
            R"({"body":{"stops":[],"time_ms":-1,"traffic":null},"type":"report"})");
}

TEST(EventJson, ProbeWritesMissingSpeedAndCourseAsNull) {
  ev::Probe p;
  // The two optionals are speed, then course; the second sample gives them different values, 12.25
  // and 359.5, so a swap would fail. Times are signed integers, tested with -5 and the 64-bit
  // maximum.
  p.samples.push_back(ProbeSample{-5, {13.4, 52.5}, std::nullopt, std::nullopt});
  p.samples.push_back(
      ProbeSample{std::numeric_limits<std::int64_t>::max(), {-0.0, 0.00001}, 12.25, 359.5});
  EXPECT_EQ(text(p), R"({"samples":[{"course":null,"lat":52.5,"lng":13.4,"speed":null,"time":-5},)"
                     R"({"course":359.5,"lat":0.00001,"lng":-0.0,"speed":12.25,)"
                     R"("time":9223372036854775807}],"type":"probe"})");
  EXPECT_EQ(text(ev::Probe{}), R"({"samples":[],"type":"probe"})");
}

TEST(EventJson, RouteAndProgressAreWrappedWithTheirType) {
  Route r;
  // One default leg is enough to show that empty lists are written as [] and zero lengths and
  // times as 0.0.
  r.legs.push_back(Leg{});
  auto route = std::make_shared<const Route>(r);
  EXPECT_EQ(text(ev::RouteEv{route}),
            R"({"route":{"language":"en-US","legs":[{"cum":[],"length_m":0.0,"maneuvers":[],)"
            R"("shape":[],"time_s":0.0}],"length_m":0.0,"stops":[],"time_s":0.0,"traffic":null},)"
            R"("type":"route"})");
  Progress p;
  // The event is built from the address of p, so p has to stay alive until the text is written. An
  // unset road name, speed limit or estimated flag leaves no key in the progress object.
  EXPECT_EQ(text(ev::ProgressEv{&p}),
            R"({"progress":{"along_leg_m":0.0,"leg":0,"leg_left_m":0.0,"leg_left_s":0.0,)"
            R"("maneuver":0,"run_left_m":0.0,"run_left_s":0.0,"snapped":{"against":false,)"
            R"("along_m":0.0,"bearing":0.0,"off_m":0.0,"point":{"lat":0.0,"lng":0.0},"seg":0},)"
            R"("stop_etas_s":[],"stop_states":[],"to_next_maneuver_m":0.0},"type":"progress"})");
}

TEST(EventJson, ArrayKeepsTheOrderOfTheEvents) {
  json::Buffer empty;
  events_to_json_array(empty, {});
  EXPECT_EQ(empty.view(), "[]");
  Events events{ev::State{Mode::Guiding}, ev::SpeedingEnded{}, ev::Connection{true},
                ev::Arrive{std::nullopt, 0}};
  json::Buffer out;
  events_to_json_array(out, events);
  EXPECT_EQ(out.view(),
            R"([{"state":"guiding","type":"state"},{"type":"speeding_ended"},)"
            R"({"online":true,"type":"connection"},{"leg":0,"stop":null,"type":"arrive"}])");
}

}  // namespace
}  // namespace kelo::test
