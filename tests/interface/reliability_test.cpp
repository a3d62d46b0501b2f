// Cases where the host would suffer although the library stays alive: late
// answers that would bring served stops back, positions that are no number,
// clocks far below zero, routes without a line to follow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "drive.h"
#include "json/reader.h"
#include "json/writer.h"

namespace kelo::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string ids_of(const std::string& stops_left) {
  std::string out;
  json::Value v = parse_json(stops_left);
  for (const json::Value& s : *v.array()) out += (out.empty() ? "" : " ") + *s.find("id")->string();
  return out;
}

// A drive north through stops "a" (500 m) and "b" (1000 m), whose first
// reroute request fails and is sent again by the ticks while guidance goes on.
struct OfflineReroute {
  Host h{"{\"off_route_fixes\":2,\"off_route_ms\":0}"};
  std::int64_t t = 0;
  int arrivals = 0;
  std::string all;  // every result, in order

  std::string keep(const std::string& s) {
    all += s;
    return s;
  }
  void fix(double north_m, double east_m = 0.0, double speed = 10.0, std::int64_t after_ms = 1000) {
    keep(h.fix(t += after_ms, offset(north_m, east_m), speed, 0.0));
    arrivals += static_cast<int>(h.of_type("arrive").size());
  }
  void tick() { keep(h.tick(t)); }
  std::string stops_left() { return ids_of(take(kelo_stops_left(h.handle()))); }

  // Starts on a route through both stops, then leaves it while the service
  // cannot be reached; returns the id of the request the ticks sent again.
  std::uint64_t asked_again(const std::vector<AnswerLeg>& legs, const std::string& stops) {
    keep(h.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":" + stops + "}"));
    keep(h.answer(1, route_answer(legs)));
    fix(100);
    fix(200, 200);
    fix(250, 200);
    EXPECT_EQ(h.last_types(), "progress state need_route");
    std::uint64_t first = h.request_id();
    keep(h.failed(first));
    EXPECT_EQ(h.last_types(), "state connection");  // back to guiding, offline
    // Still off the route, the ticks send the request again after 5 s,
    // without leaving guidance.
    for (int i = 0; i < 5; ++i) {
      fix(260, 200);
      tick();
      if (h.last_types() == "need_route") return h.request_id();
    }
    ADD_FAILURE() << "the request was not sent again";
    return 0;
  }
};

// A stop list of these stops.
std::string stop_list(std::initializer_list<std::string> stops) {
  std::string out = "[";
  for (const std::string& s : stops) {
    if (out.size() > 1) out += ',';
    out += s;
  }
  out += ']';
  return out;
}

const std::string kTwoStops =
    stop_list({stop_json("a", offset(500)), stop_json("b", offset(1000))});

TEST(LateAnswer, ARerouteAnsweredAfterAStopWasPassedIsAskedAgainForTheStopsLeft) {
  OfflineReroute d;
  std::uint64_t id = d.asked_again({{north_line(0, 500)}, {north_line(500, 1000)}}, kTwoStops);
  // Back on the route, the vehicle reaches "a" before the answer comes.
  d.fix(400, 0.0, 10.0, 20000);
  d.fix(490, 0.0, 10.0, 9000);
  d.fix(500, 0.0, 0.0);
  ASSERT_EQ(d.arrivals, 1);
  ASSERT_EQ(d.stops_left(), "b");

  // The answer leads from where the vehicle was when it asked, through "a".
  std::string late =
      d.keep(d.h.answer(id, route_answer({{north_line(250, 500)}, {north_line(500, 1000)}})));
  EXPECT_EQ(d.h.last_types(), "connection state need_route") << late;
  EXPECT_EQ(d.stops_left(), "b");
  json::Value need = d.h.of_type("need_route").at(0);
  EXPECT_EQ(json::to_text(*need.find("reason")), "\"off_route\"");
  EXPECT_EQ(ids_of(json::to_text(*need.find("request")->find("stops"))), "b");

  // The new answer is followed to "b"; "a" is never arrived at again.
  d.keep(d.h.answer(d.h.request_id(), route_answer({{north_line(500, 1000)}})));
  EXPECT_EQ(d.h.last_types(), "route reroute state");
  for (double n = 590; n <= 990; n += 100) d.fix(n, 0.0, 10.0, 10000);
  d.fix(1000, 0.0, 0.0);
  EXPECT_EQ(d.arrivals, 2);
  EXPECT_EQ(d.stops_left(), "");
  EXPECT_EQ(take(kelo_stop_states(d.h.handle())),
            R"([{"id":"a","state":"done"},{"id":"b","state":"done"}])");
}

TEST(LateAnswer, AnArrivalThatEndsTheRunDropsTheRequestStillOut) {
  OfflineReroute d;
  std::uint64_t id =
      d.asked_again({{north_line(0, 500)}}, stop_list({stop_json("a", offset(500))}));
  d.fix(400, 0.0, 10.0, 20000);
  d.fix(490, 0.0, 10.0, 9000);
  d.fix(500, 0.0, 0.0);
  ASSERT_EQ(d.h.last_types(), "progress arrive state");
  // Neither the answer nor a failure of the dropped request does anything,
  // and the ticks send nothing again.
  EXPECT_EQ(d.h.answer(id, route_answer({{north_line(250, 500)}})), "[]");
  EXPECT_EQ(d.h.failed(id), "[]");
  for (int i = 0; i < 120; ++i) {
    d.t += 1000;
    EXPECT_EQ(d.h.tick(d.t), "[]");
  }
  EXPECT_EQ(d.arrivals, 1);
  EXPECT_EQ(d.stops_left(), "");
}

TEST(FixPosition, AFixWithoutAFinitePositionIsRefusedAndNeverReachesARequest) {
  Host h("{\"off_route_fixes\":2,\"off_route_ms\":0}");
  kelo_journal(h.handle(), true);
  h.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" + stop_json("a", offset(1000)) +
          "]}");
  h.answer(1, route_answer({{north_line(0, 1000)}}));
  h.fix(1000, offset(100));
  std::string before = take(kelo_journal_take(h.handle()));
  for (double bad : {kNaN, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(take(kelo_update(h.handle(), 2000, bad, 52.5, 10.0, 0.0, 5.0)),
              R"([{"message":"no position","type":"error"}])");
    EXPECT_EQ(take(kelo_update(h.handle(), 2000, 13.4, -bad, 10.0, 0.0, 5.0)),
              R"([{"message":"no position","type":"error"}])");
  }
  EXPECT_EQ(take(kelo_journal_take(h.handle())), "");  // nothing journalled
  EXPECT_NE(before, "");
  // The next request starts from the last real position.
  h.fix(3000, offset(200, 300));
  h.fix(4000, offset(210, 300));
  ASSERT_EQ(h.last_types(), "progress state need_route");
  const json::Value need = h.of_type("need_route").at(0);
  const json::Value* from = need.find("request")->find("from");
  EXPECT_NEAR(*from->find("lat")->number(), offset(210, 300).lat, 1e-9);
  EXPECT_TRUE(from->find("lng")->is_number());
}

TEST(Clock, ReroutingWorksWithAClockFarBelowZero) {
  for (std::int64_t start : {std::int64_t{-1} << 40, -(std::int64_t{1} << 50),
                             std::numeric_limits<std::int64_t>::min() / 2}) {
    SCOPED_TRACE(start);
    Host h("{\"off_route_fixes\":2,\"off_route_ms\":0}");
    h.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" + stop_json("a", offset(1000)) +
            "]}");
    h.answer(1, route_answer({{north_line(0, 1000)}}));
    h.fix(start, offset(100));
    h.fix(start + 1000, offset(200, 300));
    h.fix(start + 2000, offset(210, 300));
    EXPECT_EQ(h.last_types(), "progress state need_route");
  }
}

// A leg shape of "" or of bytes that decode to fewer than two points.
std::string answer_with_shapes(const std::vector<std::string>& shapes) {
  std::string legs;
  for (const std::string& s : shapes) {
    if (!legs.empty()) legs += ",";
    legs += "{\"shape\":\"" + s + "\",\"summary\":{\"length\":0.5,\"time\":30}}";
  }
  return "{\"trip\":{\"legs\":[" + legs +
         "],\"summary\":{\"length\":1.0,\"time\":60},\"units\":\"kilometers\"}}";
}

TEST(ShapelessRoute, AnAnswerWithoutALineToFollowIsUnusable) {
  const std::string one_point = encode_polyline({offset(0)});
  for (const std::vector<std::string>& shapes :
       std::vector<std::vector<std::string>>{{""}, {"?"}, {one_point}, {"", one_point}}) {
    Host h;
    h.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" + stop_json("a", offset(500)) +
            "]}");
    std::string answer = answer_with_shapes(shapes);
    EXPECT_EQ(h.answer(1, answer), R"([{"state":"failed","type":"state"}])") << answer;
    // Reading it without a controller still works as before.
    std::string parsed = take(kelo_route_parse(answer.c_str()));
    EXPECT_EQ(parsed.find("\"error\""), std::string::npos) << parsed;
  }
}

TEST(ShapelessRoute, ALegWithoutALineAmongUsableOnesIsMeasuredAtItsPoint) {
  // The first leg has one point (where stop "a" is, 300 m north); the second
  // runs on from there.
  Host h;
  h.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" + stop_json("a", offset(300)) + "," +
          stop_json("b", offset(1000)) + "]}");
  h.answer(1, answer_with_shapes(
                  {encode_polyline({offset(300)}), encode_polyline(north_line(300, 1000))}));
  ASSERT_EQ(h.last_types(), "route state");
  h.fix(1000, offset(270), 5.0);
  ASSERT_EQ(h.last_types(), "progress approach");
  const json::Value progress = *h.of_type("progress").at(0).find("progress");
  EXPECT_EQ(json::to_text(*progress.find("leg")), "0");
  EXPECT_EQ(json::to_text(*progress.find("leg_left_m")), "0.0");
  // Standing there, the vehicle arrives, and the next leg is followed.
  for (std::int64_t t = 2000; t <= 5000; t += 1000) h.fix(t, offset(300), 0.0);
  EXPECT_EQ(ids_of(take(kelo_stops_left(h.handle()))), "b");
  h.fix(6000, offset(400));
  EXPECT_EQ(h.last_types(), "progress");
  EXPECT_EQ(json::to_text(*h.of_type("progress").at(0).find("progress")->find("leg")), "1");
}

}  // namespace
}  // namespace kelo::test
