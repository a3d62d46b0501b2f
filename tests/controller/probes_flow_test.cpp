// Speed probes through a real drive: when samples leave the engine and when
// they are withheld. Drivers are promised that nothing from the first 500 m
// after a reset and nothing from the last 500 m before a hand-over is shared.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drive.h"

namespace kelo::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const char* const kShare = "{\"share_speeds\":true}";

// `more`: raw top-level members of the answer.
std::string straight_route(double from_m, double to_m, const std::string& more = "") {
  return to_text(RouteAnswer{.trip = {.legs = {AnswerLeg{north_line(from_m, to_m), {{0}}, 300}}},
                             .more = more});
}

// A guided drive north along a straight road to one stop at its end. Fixes
// are given in seconds and metres along the road; the "probe" events of every
// result are kept with the time of the command that produced them.
struct Drive {
  Host host;
  std::vector<std::pair<std::int64_t, json::Value>> probes;

  explicit Drive(const char* options, double length_m = 3000.0, const std::string& top = "")
      : host(options) {
    host.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" +
               stop_json("end", offset(length_m)) + "]}");
    host.answer(host.request_id(), straight_route(0, length_m, top));
  }
  void at(std::int64_t t_s, double m, double course = 10.0, double speed = 20.0) {
    host.fix(t_s * 1000, offset(m), speed, course);
    keep(t_s * 1000);
  }
  // One fix a second from `from_s` to `to_s`, at `where(t)` metres.
  template <class F>
  void drive(std::int64_t from_s, std::int64_t to_s, F where) {
    for (std::int64_t t = from_s; t <= to_s; ++t) at(t, where(t));
  }
  void keep(std::int64_t t_ms) {
    for (json::Value& p : host.of_type("probe")) probes.emplace_back(t_ms, std::move(p));
  }
};

// The sample times (ms) of a "probe" event.
std::vector<double> times(const json::Value& probe) {
  std::vector<double> out;
  for (const json::Value& s : *probe.find("samples")->array())
    out.push_back(s.find("time")->number().value_or(-1));
  return out;
}

std::vector<double> seconds(std::initializer_list<int> s) {
  std::vector<double> out;
  for (int v : s) out.push_back(v * 1000.0);
  return out;
}

// Samples are taken every 5 s, at 0 m, 499.5 m, 500.5 m and 1000 m. Only the
// one at 500.5 m lies beyond the first 500 m, and it may leave only once the
// vehicle is 500 m further on, at 1000.5 m. The sample at 500.5 m comes from
// a fix without a course: it takes the road's bearing.
void privacy_drive(Drive& d, bool past_release) {
  const double m[] = {0,     100,   200,   300, 400, 499.5, 499.7, 499.9,
                      500.1, 500.3, 500.5, 600, 700, 800,   900,   1000};
  for (std::int64_t t = 0; t < 16; ++t) d.at(t, m[t], t == 10 ? kNaN : 10.0);
  if (past_release) d.at(16, 1001);
}

void expect_only_the_sample_at_500_5(const json::Value& probe) {
  const json::Array& samples = *probe.find("samples")->array();
  ASSERT_EQ(samples.size(), 1u);
  const json::Value& s = samples[0];
  EXPECT_EQ(s.find("time")->number(), 10000.0);
  EXPECT_NEAR(*s.find("lat")->number(), offset(500.5).lat, 1e-9);
  EXPECT_NEAR(*s.find("lng")->number(), 13.4, 1e-9);
  EXPECT_EQ(s.find("speed")->number(), 20.0);
  EXPECT_NEAR(*s.find("course")->number(), 0.0, 1e-6);
}

TEST(ProbeHandOver, WithholdsTheFirstAndLastFiveHundredMetres) {
  struct Case {
    const char* ending;
    bool past_release;
    const char* types;
  };
  const Case cases[] = {
      {"stop", false, "state"},
      {"stop", true, "probe state"},
      {"start", false, "state need_route"},
      {"start", true, "probe state need_route"},
      {"free drive", false, "state"},
      {"free drive", true, "probe state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ending) + (c.past_release ? " at 1001 m" : " at 1000 m"));
    Drive d(kShare);
    privacy_drive(d, c.past_release);
    EXPECT_TRUE(d.probes.empty());
    std::string ending = c.ending;
    if (ending == "stop") d.host.stop();
    if (ending == "start")
      d.host.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" +
                   stop_json("end", offset(3000)) + "]}");
    if (ending == "free drive") d.host.keep(kelo_start_free_drive(d.host.handle(), "{}"));
    EXPECT_EQ(d.host.last_types(), c.types);
    if (c.past_release) expect_only_the_sample_at_500_5(d.host.of_type("probe")[0]);
    // The hand-over emptied the track: nothing is left for a second one.
    EXPECT_EQ(d.host.stop(), R"([{"state":"idle","type":"state"}])");
  }
}

TEST(ProbeHandOver, SharingFollowsTheAnswerThenTheOption) {
  struct Case {
    const char* options;
    const char* top;
    bool shared;
  };
  const Case cases[] = {
      {nullptr, "", false},
      {kShare, "", true},
      {nullptr, "\"probes\":true", true},
      {kShare, "\"probes\":false", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options ? c.options : "defaults") + " " + c.top);
    Drive d(c.options, 3000.0, c.top);
    privacy_drive(d, true);
    d.host.stop();
    EXPECT_EQ(d.host.last_types(), c.shared ? "probe state" : "state");
  }
}

// At 21 m/s the sample taken at t s lies at 21 t m, and is released 23.8 s
// later (500 m on): the first one beyond 500 m is taken at 25 s.
TEST(ProbeHandOver, PeriodicallyEveryMinuteOfControllerTime) {
  Drive d(kShare, 5000.0);
  d.drive(0, 130, [](std::int64_t t) { return 21.0 * t; });
  ASSERT_EQ(d.probes.size(), 2u);
  EXPECT_EQ(d.probes[0].first, 60000);
  EXPECT_EQ(times(d.probes[0].second), seconds({25, 30, 35}));
  EXPECT_EQ(d.probes[1].first, 120000);
  EXPECT_EQ(times(d.probes[1].second), seconds({40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95}));
  const json::Value& s = d.probes[0].second.find("samples")->array()->front();
  EXPECT_EQ(s.find("course")->number(), 10.0);
  EXPECT_NEAR(*s.find("lat")->number(), offset(525).lat, 1e-9);

  // A tick moves the controller's time on as well.
  d.host.tick(179999);
  d.keep(179999);
  EXPECT_EQ(d.probes.size(), 2u);
  d.host.tick(180000);
  d.keep(180000);
  ASSERT_EQ(d.probes.size(), 3u);
  EXPECT_EQ(times(d.probes[2].second), seconds({100, 105}));
}

TEST(ProbeHandOver, NothingWhileNoSampleWasReleased) {
  // 490 m in the first 100 s, then 21 m/s: the first sample released is the
  // one of 105 s, at 129 s. The minute that ended at 120 s had nothing to
  // hand over, so it waits for the next minute.
  Drive d(kShare, 5000.0);
  auto where = [](std::int64_t t) { return t <= 100 ? 4.9 * t : 490.0 + 21.0 * (t - 100); };
  d.drive(0, 179, where);
  EXPECT_TRUE(d.probes.empty());
  d.at(180, where(180));
  ASSERT_EQ(d.probes.size(), 1u);
  EXPECT_EQ(d.probes[0].first, 180000);
  EXPECT_EQ(times(d.probes[0].second),
            seconds({105, 110, 115, 120, 125, 130, 135, 140, 145, 150, 155}));
}

TEST(ProbeHandOver, OnArrivalAtTheLastStop) {
  Drive d(kShare, 1600.0);
  d.drive(0, 76, [](std::int64_t t) { return 21.0 * t; });
  d.at(77, 1600);
  ASSERT_EQ(d.probes.size(), 2u);
  EXPECT_EQ(d.probes[0].first, 60000);
  EXPECT_EQ(times(d.probes[0].second), seconds({25, 30, 35}));
  // The sample of 55 s (1155 m) lies within 500 m of the stop: dropped.
  EXPECT_EQ(d.probes[1].first, 77000);
  EXPECT_EQ(times(d.probes[1].second), seconds({40, 45, 50}));
  const std::string types = d.host.last_types();
  ASSERT_NE(types.find("state"), std::string::npos) << types;
  EXPECT_LT(types.find("arrive"), types.find("probe")) << types;
  EXPECT_LT(types.find("probe"), types.find("state")) << types;
  EXPECT_EQ(*d.host.of_type("state")[0].find("state")->string(), "arrived");
  EXPECT_EQ(d.host.stop(), R"([{"state":"idle","type":"state"}])");
}

TEST(ProbeHandOver, SwitchedOffSharingForgetsTheTrack) {
  for (bool off : {true, false}) {
    SCOPED_TRACE(off ? "switched off for a while" : "left on");
    Drive d(kShare, 5000.0);
    d.drive(0, 59, [](std::int64_t t) { return 21.0 * t; });
    ASSERT_TRUE(d.probes.empty());
    d.host.keep(kelo_set_avoid(d.host.handle(), "[\"tolls\"]"));
    ASSERT_EQ(d.host.last_types(), "state need_route");
    d.host.answer(d.host.request_id(),
                  straight_route(1200, 5000, off ? "\"probes\":false" : "\"probes\":true"));
    d.at(60, 1260);
    d.host.keep(kelo_set_avoid(d.host.handle(), "[]"));
    ASSERT_EQ(d.host.last_types(), "state need_route");
    d.host.answer(d.host.request_id(), straight_route(1200, 5000, "\"probes\":true"));
    d.drive(61, 93, [](std::int64_t t) { return 21.0 * t; });
    d.host.stop();
    d.keep(94000);
    if (off) {
      // The samples released before were dropped, and after the switch the
      // first 500 m are withheld again: the 672 m driven since give nothing.
      EXPECT_TRUE(d.probes.empty());
    } else {
      ASSERT_EQ(d.probes.size(), 2u);
      EXPECT_EQ(times(d.probes[0].second), seconds({25, 30, 35}));
      EXPECT_EQ(times(d.probes[1].second), seconds({40, 45, 50, 55, 60, 65}));
    }
  }
}

TEST(ProbeHandOver, FreeDriveSharesWhenTheMatchSaysSo) {
  Host host;
  host.keep(kelo_start_free_drive(host.handle(), "{}"));
  auto at = [&](std::int64_t t) { host.fix(t * 1000, offset(21.0 * t), 20.0, 10.0); };
  at(0);
  at(1);
  ASSERT_EQ(host.last_types(), "need_match");
  std::string road =
      to_text(MatchAnswer{.ahead = AheadPart{.shape = north_line(0, 3000)}, .probes = true});
  EXPECT_EQ(take(kelo_match_answer(host.handle(), 1, road.c_str())), "[]");
  // Shared from the fix at 2 s (42 m): samples every 105 m from there, the
  // ones of 27 s and 32 s are the first beyond 500 m and 500 m behind at 60 s.
  for (std::int64_t t = 2; t <= 60; ++t) {
    at(t);
    EXPECT_TRUE(host.of_type("probe").empty()) << t;
  }
  host.stop();
  ASSERT_EQ(host.last_types(), "probe state");
  EXPECT_EQ(times(host.of_type("probe")[0]), seconds({27, 32}));
}

}  // namespace
}  // namespace kelo::test
