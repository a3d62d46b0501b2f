// Free drive as a host sees it: when map matching is asked for, how the
// matched road is followed, and how failed or unusable matches are retried.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "controller/controller.h"
#include "drive.h"

namespace kelo::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A road going north from (13.4, 52.5): the matched stretch (0 to 10 m) is
// named and limited by its edge, the road ahead (10 to 3010 m) by its spans.
std::string road_answer(std::optional<std::string> session = std::nullopt,
                        std::optional<bool> probes = std::nullopt) {
  return to_text(MatchAnswer{
      .matched =
          MatchedPart{
              .shape = {offset(0), offset(10)},
              .edges = {{.begin = 0, .end = 1, .names = {"Main Street"}, .speed_limit = 50}}},
      .ahead = AheadPart{.shape = north_line(10, 3010),
                         .names = {{0, 30, "Main Street"}},
                         .attributes = {.speed_limits = {{0, 30, 50}}}},
      .session = std::move(session),
      .probes = probes});
}

// One controller in free drive; positions are metres north of (13.4, 52.5)
// and metres east of the road.
struct FreeDrive {
  Host host;
  explicit FreeDrive(const std::string& params = "{}") {
    host.keep(kelo_start_free_drive(host.handle(), params.c_str()));
  }
  std::string at(std::int64_t t, double north_m, double east_m = 0.0, double speed = 10.0,
                 double accuracy = 5.0) {
    return host.fix(t, offset(north_m, east_m), speed, 0.0, accuracy);
  }
  std::string answer(std::uint64_t id, const std::string& text) {
    return host.keep(kelo_match_answer(host.handle(), id, text.c_str()));
  }
  std::string failed(std::uint64_t id) { return host.keep(kelo_match_failed(host.handle(), id)); }
  // Two fixes a second apart: the first request (id 1 on a fresh handle).
  void first_request() {
    at(0, 0);
    at(1000, 10);
    ASSERT_EQ(host.last_types(), "need_match");
  }
  // The fix times in the body of the last result's need_match.
  std::vector<double> points() const {
    std::vector<double> out;
    auto m = host.of_type("need_match");
    if (m.size() != 1) return out;
    if (const json::Array* a = m[0].find("body")->find("points")->array())
      for (const json::Value& p : *a) out.push_back(p.find("time_ms")->number().value_or(-1));
    return out;
  }
  // The progress object of the last result's "progress" event.
  json::Value progress() const {
    auto p = host.of_type("progress");
    return p.size() == 1 ? *p[0].find("progress") : json::Value();
  }
};

TEST(FreeDriveStart, AsksOnceTwoGoodFixesLieASecondApart) {
  FreeDrive fd(R"({"costing":"bicycle","language":"de-DE","units":"miles","extra":{"k":1}})");
  EXPECT_EQ(fd.host.last(), R"([{"state":"free_drive","type":"state"}])");
  EXPECT_EQ(fd.at(1000, 0), "[]");
  EXPECT_EQ(fd.at(1999, 10), "[]");               // 999 ms after the first: not kept
  EXPECT_EQ(fd.at(2500, 15, 0, 10, 50.1), "[]");  // not accurate enough: not kept
  fd.at(3000, 20);
  ASSERT_EQ(fd.host.last_types(), "need_match");
  EXPECT_EQ(fd.host.request_id(), 1u);
  EXPECT_EQ(fd.points(), (std::vector<double>{1000, 3000}));
  const json::Value body = *fd.host.of_type("need_match")[0].find("body");
  EXPECT_EQ(*body.find("costing")->string(), "bicycle");
  EXPECT_EQ(*body.find("language")->string(), "de-DE");
  EXPECT_EQ(*body.find("units")->string(), "miles");
  EXPECT_EQ(body.find("k")->number(), 1.0);
  const json::Value& p = (*body.find("points")->array())[1];
  EXPECT_EQ(p.find("accuracy")->number(), 5.0);
  EXPECT_EQ(p.find("speed")->number(), 10.0);
  EXPECT_NEAR(*p.find("lat")->number(), offset(20).lat, 1e-9);
}

TEST(FreeDriveStart, LeavesGuidanceAndItsSessionBehind) {
  FreeDrive fd;
  fd.host.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" +
                stop_json("end", offset(2000)) + "]}");
  fd.host.answer(1,
                 to_text(RouteAnswer{.trip = {.legs = {AnswerLeg{north_line(0, 2000), {{0}}, 200}}},
                                     .session = "s1"}));
  ASSERT_EQ(fd.host.of_type("state").size(), 1u);
  fd.host.keep(kelo_start_free_drive(fd.host.handle(), "{}"));
  EXPECT_EQ(fd.host.last(), R"([{"state":"free_drive","type":"state"}])");
  EXPECT_EQ(take(kelo_stops_left(fd.host.handle())), "[]");
  fd.at(0, 0);
  fd.at(1000, 10);
  ASSERT_EQ(fd.host.last_types(), "need_match");
  EXPECT_EQ(fd.host.request_id(), 2u);
  EXPECT_EQ(fd.host.of_type("need_match")[0].find("body")->find("session"), nullptr);
}

TEST(FreeDriveTrace, KeepsEveryOtherHalfSecondFixForThirtySeconds) {
  FreeDrive fd;
  for (std::int64_t t = 0; t <= 35000; t += 500) {
    std::string r = fd.at(t, static_cast<double>(t) / 100.0);
    if (t == 1000)
      EXPECT_EQ(fd.points(), (std::vector<double>{0, 1000}));
    else
      EXPECT_EQ(r, "[]") << t;  // the first request is still pending
  }
  EXPECT_EQ(fd.failed(1), R"([{"online":false,"type":"connection"}])");
  // The fix at 35.5 s is not kept itself, but pushes the one of 5 s out of the window.
  fd.at(35500, 355);
  ASSERT_EQ(fd.host.last_types(), "need_match");
  EXPECT_EQ(fd.host.request_id(), 2u);
  std::vector<double> expected;
  for (double t = 6000; t <= 35000; t += 1000) expected.push_back(t);
  EXPECT_EQ(fd.points(), expected);
}

TEST(FreeDriveSchedule, AsksEveryFiveSecondsOnTheRoadAndAtOnceOffIt) {
  FreeDrive fd;
  fd.first_request();
  EXPECT_EQ(fd.answer(1, road_answer()), "[]");
  for (std::int64_t t = 2000; t <= 5000; t += 1000) {
    fd.at(t, t / 100.0);
    EXPECT_EQ(fd.host.last_types(), "progress") << t;
  }
  fd.at(5999, 59.99);
  EXPECT_EQ(fd.host.last_types(), "progress");
  fd.at(6000, 60);
  EXPECT_EQ(fd.host.last_types(), "progress need_match");
  EXPECT_EQ(fd.host.request_id(), 2u);
  EXPECT_EQ(fd.answer(2, road_answer()), "[]");
  fd.at(7000, 70);
  EXPECT_EQ(fd.host.last_types(), "progress");

  // 60 m beside the road (off_route_m is 40): asked at once, 1 s after the last.
  fd.at(8000, 80, 60);
  EXPECT_EQ(fd.host.last_types(), "need_match");
  EXPECT_EQ(fd.host.request_id(), 3u);
  EXPECT_EQ(fd.failed(3), R"([{"online":false,"type":"connection"}])");
  for (std::int64_t t = 9000; t <= 12000; t += 1000) EXPECT_EQ(fd.at(t, t / 100.0, 60), "[]") << t;
  EXPECT_EQ(fd.at(12999, 129.99, 60), "[]");
  fd.at(13000, 130, 60);
  EXPECT_EQ(fd.host.last_types(), "need_match");
  EXPECT_EQ(fd.host.request_id(), 4u);
  EXPECT_EQ(fd.failed(4), "[]");
  EXPECT_EQ(fd.at(17999, 179.99, 60), "[]");
  fd.at(18000, 180, 60);
  EXPECT_EQ(fd.host.last_types(), "need_match");

  // A new road: leaving it is news again, 2 s after the last request.
  EXPECT_EQ(fd.answer(5, road_answer()), R"([{"online":true,"type":"connection"}])");
  fd.at(19000, 190);
  EXPECT_EQ(fd.host.last_types(), "progress");
  fd.at(20000, 200, 60);
  EXPECT_EQ(fd.host.last_types(), "need_match");
}

TEST(FreeDriveRoad, AnswerWhileOfflineInstallsTheRoadQuietly) {
  FreeDrive fd;
  fd.first_request();
  EXPECT_EQ(fd.failed(1), R"([{"online":false,"type":"connection"}])");
  for (std::int64_t t = 2000; t <= 5000; t += 1000) EXPECT_EQ(fd.at(t, t / 100.0), "[]");
  fd.at(6000, 60);
  ASSERT_EQ(fd.host.last_types(), "need_match");
  EXPECT_EQ(fd.host.request_id(), 2u);
  EXPECT_EQ(fd.answer(2, road_answer("m1")), R"([{"online":true,"type":"connection"}])");

  fd.at(7000, 70);
  ASSERT_EQ(fd.host.last_types(), "progress");
  json::Value p = fd.progress();
  EXPECT_EQ(*p.find("road_name")->string(), "Main Street");
  EXPECT_EQ(p.find("speed_limit_kph")->number(), 50.0);
  EXPECT_EQ(p.find("leg")->number(), 0.0);
  EXPECT_NEAR(*p.find("along_leg_m")->number(), 70.0, 0.01);
  EXPECT_NEAR(*p.find("leg_left_m")->number(), 2940.0, 0.1);

  for (std::int64_t t = 8000; t <= 10000; t += 1000) fd.at(t, t / 100.0);
  fd.at(11000, 110);
  ASSERT_EQ(fd.host.last_types(), "progress need_match");
  EXPECT_EQ(*fd.host.of_type("need_match")[0].find("body")->find("session")->string(), "m1");

  // Without fixes the position moves on along the road, still named.
  fd.host.tick(13000);
  ASSERT_EQ(fd.host.last_types(), "progress");
  p = fd.progress();
  EXPECT_EQ(*p.find("estimated")->boolean(), true);
  EXPECT_EQ(*p.find("road_name")->string(), "Main Street");
}

TEST(FreeDriveRoad, SpeedingOnTheRoadEndsWhenLeavingIt) {
  FreeDrive fd;
  fd.at(0, 0, 0, 16);
  fd.at(1000, 16, 0, 16);
  fd.answer(1, road_answer());
  for (std::int64_t t = 2000; t <= 4000; t += 1000) {
    fd.at(t, t * 0.016, 0, 16);
    EXPECT_EQ(fd.host.last_types(), "progress") << t;
  }
  fd.at(5000, 80, 0, 16);  // 57.6 km/h for 3 s where 50 is allowed
  ASSERT_EQ(fd.host.last_types(), "progress speeding");
  auto s = fd.host.of_type("speeding")[0];
  EXPECT_EQ(s.find("limit_kph")->number(), 50.0);
  EXPECT_DOUBLE_EQ(*s.find("speed_kph")->number(), 57.6);
  fd.at(6000, 96, 0, 16);
  EXPECT_EQ(fd.host.last_types(), "progress need_match");
  fd.at(7000, 112, 60, 16);
  EXPECT_EQ(fd.host.last_types(), "speeding_ended");
  fd.at(8000, 128, 60, 16);
  EXPECT_EQ(fd.host.last(), "[]");
}

// A fix without a position is refused: it never reaches the trace sent to the
// matching service as null coordinates.
TEST(FreeDriveRoad, APositionThatIsNotANumberIsRefused) {
  FreeDrive fd;
  fd.first_request();
  fd.answer(1, road_answer());
  fd.at(2000, 20);
  ASSERT_EQ(fd.host.last_types(), "progress");
  fd.host.keep(kelo_update(fd.host.handle(), 3000, kNaN, kNaN, 10.0, 0.0, 5.0));
  EXPECT_EQ(fd.host.last(), R"([{"message":"no position","type":"error"}])");
  fd.at(6000, 80);
  ASSERT_EQ(fd.host.last_types(), "progress need_match");
  const json::Value need = fd.host.of_type("need_match")[0];
  for (const json::Value& point : *need.find("body")->find("points")->array())
    EXPECT_TRUE(point.find("lat")->is_number() && point.find("lng")->is_number());
}

TEST(FreeDriveRetry, FailedMatchIsAskedAgainByTheTick) {
  FreeDrive fd;
  fd.first_request();
  EXPECT_EQ(fd.failed(1), R"([{"online":false,"type":"connection"}])");
  EXPECT_EQ(fd.host.tick(5999), "[]");
  fd.host.tick(6000);
  ASSERT_EQ(fd.host.last_types(), "need_match");
  EXPECT_EQ(fd.host.request_id(), 2u);
  EXPECT_EQ(fd.points(), (std::vector<double>{0, 1000}));

  // A second failure waits 10 s; meanwhile the fixes leave the asking to the tick.
  EXPECT_EQ(fd.failed(2), "[]");
  for (std::int64_t t = 7000; t <= 15000; t += 1000) EXPECT_EQ(fd.at(t, t / 100.0), "[]") << t;
  EXPECT_EQ(fd.host.tick(15999), "[]");
  fd.host.tick(16000);
  ASSERT_EQ(fd.host.last_types(), "need_match");
  EXPECT_EQ(fd.host.request_id(), 3u);

  // An unreadable answer is the third failure (20 s). When the retry falls
  // due the trace has aged out: nothing is asked until it holds two fixes.
  EXPECT_EQ(fd.answer(3, "{}"), "[]");
  EXPECT_EQ(fd.at(50000, 500, 0, 10, 60.0), "[]");
  EXPECT_EQ(fd.host.tick(50000), "[]");
  EXPECT_EQ(fd.at(51000, 510), "[]");
  EXPECT_EQ(fd.at(52000, 520), "[]");
  fd.host.tick(52000);
  ASSERT_EQ(fd.host.last_types(), "need_match");
  EXPECT_EQ(fd.host.request_id(), 4u);
  EXPECT_EQ(fd.points(), (std::vector<double>{51000, 52000}));
}

TEST(FreeDriveAnswers, StaleAndUnusableAnswers) {
  struct Case {
    const char* name;
    std::function<std::string(FreeDrive&)> act;
    const char* result;
    bool still_pending;
  };
  const std::string offline = R"([{"online":false,"type":"connection"}])";
  const Case cases[] = {
      {"stale match answer", [](FreeDrive& f) { return f.answer(2, road_answer()); }, "[]", true},
      {"stale match failure", [](FreeDrive& f) { return f.failed(2); }, "[]", true},
      {"stale route failure", [](FreeDrive& f) { return f.host.failed(7); }, "[]", true},
      {"no road", [](FreeDrive& f) { return f.answer(1, "{\"matched\":{\"shape\":\"\"}}"); },
       offline.c_str(), false},
      {"not JSON", [](FreeDrive& f) { return f.answer(1, "{\"matched\":"); }, offline.c_str(),
       false},
      {"null text",
       [](FreeDrive& f) { return f.host.keep(kelo_match_answer(f.host.handle(), 1, nullptr)); },
       offline.c_str(), false},
      {"a trip document",
       [](FreeDrive& f) { return f.answer(1, route_answer({AnswerLeg{north_line(0, 500)}})); },
       offline.c_str(), false},
      {"route failure for the match", [](FreeDrive& f) { return f.host.failed(1); },
       offline.c_str(), false},
      {"unreadable route answer for the match",
       [](FreeDrive& f) { return f.host.answer(1, "nonsense"); }, offline.c_str(), false},
  };
  for (const Case& c : cases) {
    FreeDrive fd;
    fd.first_request();
    EXPECT_EQ(c.act(fd), c.result) << c.name;
    // Only a request still pending takes the road now.
    EXPECT_EQ(fd.answer(1, road_answer()), "[]") << c.name;
    fd.at(2000, 20);
    EXPECT_EQ(fd.host.last_types(), c.still_pending ? "progress" : "") << c.name;
  }
}

TEST(FreeDriveAnswers, RouteAnswerForTheMatchIsAMatchAnswer) {
  FreeDrive fd;
  fd.first_request();
  // Failed through the routing export: still a match, retried as one.
  EXPECT_EQ(fd.host.failed(1), R"([{"online":false,"type":"connection"}])");
  fd.host.tick(6000);
  ASSERT_EQ(fd.host.last_types(), "need_match");
  ASSERT_EQ(fd.host.request_id(), 2u);
  EXPECT_EQ(fd.host.answer(2, road_answer("r1")), R"([{"online":true,"type":"connection"}])");
  fd.at(7000, 70);
  ASSERT_EQ(fd.host.last_types(), "progress");
  EXPECT_EQ(*fd.progress().find("road_name")->string(), "Main Street");
  fd.at(11000, 110);
  ASSERT_EQ(fd.host.last_types(), "progress need_match");
  EXPECT_EQ(*fd.host.of_type("need_match")[0].find("body")->find("session")->string(), "r1");
}

TEST(FreeDriveAnswers, LateAnswerOutsideFreeDriveInstallsNothing) {
  // Through the exports a stop drops the request, so its answer is stale.
  FreeDrive fd;
  fd.first_request();
  fd.host.stop();
  EXPECT_EQ(fd.answer(1, road_answer()), "[]");

  // Should the answer still be awaited in another mode, it is taken for its
  // session, sharing switch and connection, but no road is followed.
  Controller c{NavOptions{}};
  Events out;
  c.execute(cmd::StartFreeDrive{FreeDriveParams{}}, out);
  c.execute(cmd::Update{Fix{10.0, 0.0, 5.0, offset(0).lng, offset(0).lat, 0}}, out);
  c.execute(cmd::Update{Fix{10.0, 0.0, 5.0, offset(10).lng, offset(10).lat, 1000}}, out);
  c.execute(cmd::MatchFailed{1}, out);
  ASSERT_FALSE(c.run.connection.online());
  c.execute(cmd::Update{Fix{10.0, 0.0, 5.0, offset(60).lng, offset(60).lat, 6000}}, out);
  ASSERT_TRUE(c.run.connection.pending());
  ASSERT_EQ(c.run.connection.pending()->id, 2u);
  c.mode = Mode::Idle;
  out.clear();
  c.execute(cmd::MatchAnswer(2, road_answer("late", true)), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(event_type(out[0]), "connection");
  EXPECT_TRUE(c.run.connection.online());
  EXPECT_FALSE(c.run.connection.pending());
  EXPECT_EQ(c.run.session, "late");
  EXPECT_EQ(c.run.probes_switch, true);
  EXPECT_EQ(c.run.connection.retry().state, RetryState::None);
  EXPECT_EQ(c.run.route, nullptr);
  EXPECT_EQ(c.route_generation, 0u);
}

}  // namespace
}  // namespace kelo::test
