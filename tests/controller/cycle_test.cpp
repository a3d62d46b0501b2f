// The command cycle: the report step that closes commands, stop, reports off,
// the modes a guided run passes through and the controller clock.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <limits>

#include "controller/controller.h"
#include "core/round.h"
#include "drive.h"

namespace kelo::test {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Two 1 km legs north from (13.4, 52.5): stop "a" at 1000 m, stop "b" at 2000 m.
const std::string kTwoStops =
    "{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" +
    stop_json("a", offset(1000), "\"order_ids\":[11],\"stop_number\":1") + "," +
    stop_json("b", offset(2000), "\"order_ids\":[12],\"stop_number\":2") + "]}";

std::string listed_stop(LngLat p, bool end) {
  std::string s = "{\"lat\":";
  json::write_double(s, p.lat);
  s += ",\"lng\":";
  json::write_double(s, p.lng);
  return s + (end ? ",\"end\":true}" : "}");
}

// The answer's own stop list; without a "session" it switches reports on.
const std::string kListed =
    "\"stops\":[" + listed_stop(offset(1000), false) + "," + listed_stop(offset(2000), true) + "]";

// `more`: raw top-level members; `traffic`: the trip's traffic, raw JSON.
std::string two_leg_answer(const std::string& more = kListed, const std::string& traffic = "") {
  return to_text(RouteAnswer{
      .trip = {.legs = {AnswerLeg{north_line(0, 1000), {{0, 100, "Go north."}}, 100},
                        AnswerLeg{north_line(1000, 2000), {{0, 150, "Keep going."}}, 150}},
               .traffic = traffic},
      .more = more});
}

// A host guided along the two legs, reports on, no clock yet.
struct Guided {
  Host host;
  explicit Guided(const std::string& top = kListed, const char* options = nullptr) : host(options) {
    host.start(kTwoStops);
    host.answer(host.request_id(), two_leg_answer(top));
  }
};

// Drives 60 m east of the road until a reroute is asked for.
void leave_the_road(Host& h, std::int64_t t0) {
  for (int i = 0; i < 6; ++i) h.fix(t0 + 1000 * i, offset(100.0 * i, 60), 10, 0);
}

std::string last_type(const Host& h) {
  std::string t = h.last_types();
  std::size_t space = t.rfind(' ');
  return space == std::string::npos ? t : t.substr(space + 1);
}

// The "time_ms" of the report of the last result.
std::string report_time(const Host& h) {
  auto reports = h.of_type("report");
  return reports.empty() ? "(no report)" : json::to_text(*reports[0].find("body")->find("time_ms"));
}

TEST(ReportStep, FollowsTheFirstFixAfterTheRouteThenEveryInterval) {
  Guided g;
  Host& h = g.host;
  EXPECT_EQ(h.last_types(), "route announcement state");  // no clock yet: no report
  h.fix(0, offset(0));
  ASSERT_EQ(last_type(h), "report");
  // The body repeats the progress of the same fix, rounded.
  const json::Value progress = *h.of_type("progress")[0].find("progress");
  const json::Array& etas = *progress.find("stop_etas_s")->array();
  ASSERT_EQ(etas.size(), 2u);
  auto rounded = [](const json::Value& v) { return std::to_string(round_to_int(*v.number())); };
  EXPECT_EQ(json::to_text(h.of_type("report")[0]),
            R"({"body":{"estimated":false,"run_left_m":)" + rounded(*progress.find("run_left_m")) +
                R"(,"run_left_s":)" + rounded(*progress.find("run_left_s")) +
                R"(,"stops":[{"drive_s":)" + rounded(etas[0]) +
                R"(,"order_ids":[11],"state":"pending","stop_number":1},{"drive_s":)" +
                rounded(etas[1]) +
                R"(,"order_ids":[12],"state":"pending","stop_number":2}],"time_ms":0,)"
                R"("traffic":null},"type":"report"})");

  h.fix(30000, offset(300));
  EXPECT_TRUE(h.of_type("report").empty());
  h.fix(59999, offset(600));
  EXPECT_TRUE(h.of_type("report").empty());
  h.fix(60000, offset(600));
  ASSERT_EQ(last_type(h), "report");
  EXPECT_EQ(report_time(h), "60000");

  // Ticks report as well; an estimated position makes an estimated report.
  h.tick(119999);
  EXPECT_TRUE(h.of_type("report").empty());
  h.tick(120000);
  ASSERT_EQ(last_type(h), "report");
  EXPECT_EQ(json::to_text(*h.of_type("report")[0].find("body")->find("estimated")), "true");
}

TEST(ReportStep, WithoutProgressOnTheLegTheRouteIsSummed) {
  Host h;
  h.start(kTwoStops);
  h.tick(5000);
  EXPECT_EQ(h.last(), "[]");  // loading
  h.answer(1, two_leg_answer(kListed, R"({"level":"low","delay_s":4})"));
  EXPECT_EQ(h.last_types(), "route announcement state report");
  EXPECT_EQ(json::to_text(h.of_type("report")[0]),
            R"({"body":{"estimated":false,"run_left_m":2000,"run_left_s":250,"stops":[)"
            R"({"drive_s":100,"order_ids":[11],"state":"pending","stop_number":1},)"
            R"({"drive_s":250,"order_ids":[12],"state":"pending","stop_number":2}],)"
            R"("time_ms":5000,"traffic":{"delay_s":4,"level":"low"}},"type":"report"})");
}

TEST(ReportStep, IntervalHoldsAcrossTheWholeClock) {
  Host h;
  h.start(kTwoStops);
  h.tick(kMin);
  h.answer(1, two_leg_answer());
  ASSERT_EQ(last_type(h), "report");
  EXPECT_EQ(report_time(h), std::to_string(kMin));
  EXPECT_EQ(h.tick(kMin + 59999), "[]");
  h.tick(kMax);
  ASSERT_EQ(h.last_types(), "report");
  EXPECT_EQ(report_time(h), std::to_string(kMax));
  EXPECT_EQ(h.tick(kMax), "[]");
}

TEST(ReportStep, TheStartAnswerDecidesWhetherReportsAreOn) {
  struct Case {
    std::string top;
    bool reports;
  } cases[] = {
      {kListed, true},
      {kListed + ",\"session\":null", true},
      {kListed + ",\"progress\":true", true},
      {kListed + ",\"session\":\"s1\"", false},
      {kListed + ",\"progress\":false", false},
      {kListed + ",\"progress\":true,\"session\":\"s1\"", false},
      {"\"progress\":true", false},
      {"", false},
  };
  for (const Case& c : cases) {
    Host h;
    h.start(kTwoStops);
    h.tick(1000);
    h.answer(1, two_leg_answer(c.top));
    EXPECT_EQ(h.of_type("report").size(), c.reports ? 1u : 0u) << c.top;
    h.fix(2000, offset(10));
    h.fix(62000, offset(20));
    EXPECT_EQ(h.of_type("report").size(), c.reports ? 1u : 0u) << c.top;
  }
}

TEST(ReportStep, AReroutedAnswerMaySwitchReportsOff) {
  struct Case {
    std::string top;
    const char* types;
  } cases[] = {{"", "route reroute state report"},
               {"\"probes\":true", "route reroute state report"},
               {"\"progress\":false", "route reroute state"}};
  for (const Case& c : cases) {
    Guided g;
    Host& h = g.host;
    leave_the_road(h, 0);
    ASSERT_EQ(h.last_types(), "progress state need_route") << c.top;
    h.answer(h.request_id(), two_leg_answer(c.top));
    EXPECT_EQ(h.last_types(), c.types) << c.top;
  }
}

TEST(ReportStep, NoReportOutsideGuidingOrWhenStopsAndLegsDisagree) {
  Host idle;
  EXPECT_EQ(idle.tick(0), "[]");
  EXPECT_EQ(idle.tick(100000), "[]");

  Host loading;
  loading.start(kTwoStops);
  EXPECT_EQ(loading.tick(1000), "[]");
  loading.failed(1);
  EXPECT_EQ(loading.tick(100000), "[]");  // failed

  // Rerouting: a minute passes without a report; falling back to guiding
  // reports at the end of the same command.
  Guided g;
  leave_the_road(g.host, 0);
  std::uint64_t id = g.host.request_id();
  g.host.fix(70000, offset(600, 60));
  EXPECT_TRUE(g.host.of_type("report").empty());
  g.host.failed(id);
  EXPECT_EQ(g.host.last_types(), "state connection report");

  Host free;
  free.keep(kelo_start_free_drive(free.handle(), nullptr));
  free.tick(1000);
  free.tick(100000);
  EXPECT_TRUE(free.of_type("report").empty());

  // Three stops for a route of two legs.
  Host three;
  three.start("{\"stops\":[" + stop_json("a", offset(1000)) + "," + stop_json("b", offset(2000)) +
              "," + stop_json("c", offset(3000)) + "]}");
  three.tick(1000);
  three.answer(1, two_leg_answer());
  EXPECT_EQ(three.last_types(), "route announcement state");
  three.fix(2000, offset(10));
  EXPECT_TRUE(three.of_type("report").empty());
}

TEST(ReportsOff, AnswersNothingAndSilencesReportsUntilTheNextStartAnswer) {
  EXPECT_EQ(take(kelo_reports_off(nullptr)), R"([{"message":"no controller","type":"error"}])");
  Host fresh;
  EXPECT_EQ(fresh.keep(kelo_reports_off(fresh.handle())), "[]");

  Guided g;
  Host& h = g.host;
  h.tick(1000);
  ASSERT_EQ(h.last_types(), "report");
  EXPECT_EQ(h.keep(kelo_reports_off(h.handle())), "[]");
  h.fix(100000, offset(10));
  EXPECT_TRUE(h.of_type("report").empty());
  leave_the_road(h, 101000);
  h.answer(h.request_id(), two_leg_answer());  // installs a route: a report would be due
  EXPECT_EQ(h.last_types(), "route reroute state");

  h.start(kTwoStops);
  h.answer(h.request_id(), two_leg_answer());
  EXPECT_EQ(h.last_types(), "route announcement state report");
}

// A controller of the engine guided along the two legs with reports on.
struct Engine {
  Controller c{NavOptions{}};
  Events out;
  Engine() {
    c.execute(cmd::Start{*read_start_params(kTwoStops)}, out);
    c.execute(cmd::RouteAnswer(1, two_leg_answer()), out);
    out.clear();
  }
  std::string types() const {
    std::string s;
    for (const Event& e : out) s += std::string(s.empty() ? "" : " ") += event_type(e);
    return s;
  }
};

TEST(ReportStep, LeavesOutFinishedStopsAndWaitsWhileNoneRemain) {
  Engine e;
  e.c.itinerary.states["a"] = StopEntry{false, StopState::Done};
  e.c.itinerary.states["b"] = StopEntry{false, StopState::Skipped};
  e.c.execute(cmd::Tick{1000}, e.out);
  EXPECT_EQ(e.types(), "");
  EXPECT_TRUE(e.c.run.reports.due);
  EXPECT_FALSE(e.c.run.reports.last_ms);

  e.c.itinerary.states["b"] = StopEntry{false, StopState::Awaiting};
  e.c.execute(cmd::Tick{1001}, e.out);
  ASSERT_EQ(e.types(), "report");
  EXPECT_EQ(json::to_text(std::get<ev::Report>(e.out[0]).body),
            R"({"estimated":false,"run_left_m":2000,"run_left_s":250,"stops":[)"
            R"({"drive_s":250,"order_ids":[12],"state":"awaiting","stop_number":2}],)"
            R"("time_ms":1001,"traffic":null})");
  EXPECT_FALSE(e.c.run.reports.due);
  EXPECT_EQ(e.c.run.reports.last_ms, 1001);
}

TEST(ReportStep, ClosesEveryCommandButMotionAndReportsOff) {
  Engine e;
  e.c.execute(cmd::Tick{1000}, e.out);
  ASSERT_EQ(e.types(), "report");
  Fix fix{10.0, 0.0, 5.0, offset(20).lng, offset(20).lat, 3000};
  struct Command {
    const char* name;
    std::function<void(Controller&, Events&)> run;
    bool reports;
  } commands[] = {
      {"tick", [](Controller& c, Events& o) { c.execute(cmd::Tick{2000}, o); }, true},
      {"stale answer", [](Controller& c, Events& o) { c.execute(cmd::RouteAnswer(99, "{}"), o); },
       true},
      {"stale failure", [](Controller& c, Events& o) { c.execute(cmd::RouteFailed{99}, o); }, true},
      {"stale match", [](Controller& c, Events& o) { c.execute(cmd::MatchAnswer(99, "{}"), o); },
       true},
      {"stale match failure", [](Controller& c, Events& o) { c.execute(cmd::MatchFailed{99}, o); },
       true},
      {"same avoid", [](Controller& c, Events& o) { c.execute(cmd::SetAvoid{{"x"}}, o); }, true},
      {"skip unknown", [](Controller& c, Events& o) { c.execute(cmd::SkipStop{{"zz"}}, o); }, true},
      {"complete unknown",
       [](Controller& c, Events& o) { c.execute(cmd::CompleteStop{{"zz"}}, o); }, true},
      {"complete several",
       [](Controller& c, Events& o) { c.execute(cmd::CompleteStops{{"zz"}}, o); }, true},
      {"reopen unknown", [](Controller& c, Events& o) { c.execute(cmd::ReopenStop{{"zz"}}, o); },
       true},
      {"accept nothing", [](Controller& c, Events& o) { c.execute(cmd::AcceptFaster{}, o); }, true},
      {"choose nothing", [](Controller& c, Events& o) { c.execute(cmd::ChooseAlternative{3}, o); },
       true},
      {"fix", [&](Controller& c, Events& o) { c.execute(cmd::Update{fix}, o); }, true},
      {"motion",
       [](Controller& c, Events& o) {
         c.execute(cmd::Motion{3500, 0.1, 0.0, 0.0}, o);
       },
       false},
      {"reports off", [](Controller& c, Events& o) { c.execute(cmd::ReportsOff{}, o); }, false},
  };
  for (const Command& cmd : commands) {
    e.out.clear();
    e.c.run.reports.due = true;
    cmd.run(e.c, e.out);
    if (cmd.reports) {
      ASSERT_FALSE(e.out.empty()) << cmd.name;
      EXPECT_EQ(event_type(e.out.back()), "report") << cmd.name;
      EXPECT_FALSE(e.c.run.reports.due) << cmd.name;
    } else {
      EXPECT_TRUE(e.out.empty()) << cmd.name;
    }
  }
  EXPECT_EQ(e.c.mode, Mode::Guiding);
}

TEST(Stop, OnAFreshControllerOnlyGoesIdle) {
  Host h;
  EXPECT_EQ(h.stop(), R"([{"state":"idle","type":"state"}])");
  EXPECT_EQ(h.stop(), R"([{"state":"idle","type":"state"}])");
  EXPECT_EQ(take(kelo_stop(nullptr)), R"([{"message":"no controller","type":"error"}])");
}

TEST(Stop, ForgetsTheRequestTheRetryAndTheConnection) {
  Guided g("", "{\"lost_after_ms\":100000000}");
  Host& h = g.host;
  leave_the_road(h, 0);
  std::uint64_t id = h.request_id();
  h.failed(id);  // offline, retry at 10000
  h.tick(10000);
  ASSERT_EQ(h.last_types(), "need_route");
  id = h.request_id();
  EXPECT_EQ(h.stop(), R"([{"state":"idle","type":"state"}])");
  EXPECT_EQ(h.answer(id, two_leg_answer()), "[]");
  EXPECT_EQ(h.failed(id), "[]");
  EXPECT_EQ(h.tick(1000000), "[]");  // no retry left
  h.fix(1001000, offset(0));
  EXPECT_EQ(h.last(), "[]");
  // Back online without a word: the next usable answer brings no "connection".
  h.start(kTwoStops);
  EXPECT_EQ(h.last_types(), "state need_route");
  h.answer(h.request_id(), two_leg_answer());
  EXPECT_EQ(h.last_types(), "route announcement state report");
}

// One 2 km leg north; the vehicle drives 1500 m of it at 30 m/s.
void drive_for_probes(Host& h) {
  h.start("{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" + stop_json("end", offset(2000)) +
          "]}");
  h.answer(h.request_id(), route_answer({AnswerLeg{north_line(0, 2000), {{0, 200}}, 200}}));
  for (int i = 0; i <= 50; ++i) h.fix(1000 * i, offset(30.0 * i), 30.0, 0.0, 5.0);
}

TEST(Stop, HandsOverTheReleasedProbesFirst) {
  struct Case {
    const char* options;
    bool restart;
    const char* types;
  } cases[] = {
      {"{\"share_speeds\":true}", false, "probe state"},
      {"{\"share_speeds\":true}", true, "probe state need_route"},
      {"{\"share_speeds\":false}", false, "state"},
      {"{\"share_speeds\":false}", true, "state need_route"},
  };
  for (const Case& c : cases) {
    Host h(c.options);
    drive_for_probes(h);
    EXPECT_TRUE(h.of_type("probe").empty());
    if (c.restart)
      h.start(kTwoStops);
    else
      h.stop();
    EXPECT_EQ(h.last_types(), c.types) << c.options << c.restart;
    for (const json::Value& p : h.of_type("probe")) {
      const json::Array& samples = *p.find("samples")->array();
      ASSERT_FALSE(samples.empty());
      // Nothing from the first 500 m.
      EXPECT_GT(*samples.front().find("lat")->number(), offset(500).lat);
    }
    // The track was emptied: a second stop has nothing to hand over.
    EXPECT_EQ(h.stop(), R"([{"state":"idle","type":"state"}])");
  }
}

TEST(Modes, AGuidedRunPassesThroughEveryMode) {
  Host h("{\"lost_after_ms\":100000000}");
  std::vector<std::string> modes;
  auto collect = [&] {
    for (const json::Value& e : h.of_type("state")) modes.push_back(*e.find("state")->string());
  };
  const std::string start =
      "{\"from\":{\"lng\":13.4,\"lat\":52.5},\"stops\":[" + stop_json("end", offset(2000)) + "]}";
  h.start(start);
  collect();
  h.failed(h.request_id());
  collect();
  h.start(start);
  EXPECT_EQ(h.last_types(), "state need_route");
  collect();
  h.answer(h.request_id(), route_answer({AnswerLeg{north_line(0, 2000), {{0, 200}}, 200}}));
  collect();
  leave_the_road(h, 0);
  collect();
  h.failed(h.request_id());
  collect();
  // The retry goes out while guiding; its answer brings no change of mode.
  h.tick(10000);
  EXPECT_EQ(h.last_types(), "need_route");
  h.answer(h.request_id(), route_answer({AnswerLeg{north_line(500, 2000), {{0, 150}}, 150}}));
  EXPECT_EQ(h.last_types(), "connection route reroute");
  for (int i = 1; i <= 15; ++i) {
    h.fix(10000 + 10000 * i, offset(500.0 + 100.0 * i), 10, 0);
    collect();
  }
  EXPECT_EQ(h.last_types(), "progress arrive state");
  h.keep(kelo_start_free_drive(h.handle(), nullptr));
  collect();
  h.stop();
  collect();
  EXPECT_EQ(modes, (std::vector<std::string>{"loading", "failed", "loading", "guiding", "rerouting",
                                             "guiding", "arrived", "free_drive", "idle"}));
}

TEST(Clock, OnlyFixesAndTicksMoveItAndNeverBackwards) {
  Controller c{NavOptions{}};
  Events out;
  c.execute(cmd::Stop{}, out);
  c.execute(cmd::Start{*read_start_params(kTwoStops)}, out);
  EXPECT_FALSE(c.now);
  auto fix_at = [](std::int64_t t) { return Fix{10.0, 0.0, 5.0, 13.4, 52.5, t}; };
  struct Step {
    std::function<void()> run;
    std::int64_t now;
  } steps[] = {
      {[&] { c.execute(cmd::Tick{100}, out); }, 100},
      {[&] { c.execute(cmd::Tick{50}, out); }, 100},
      {[&] { c.execute(cmd::Update{fix_at(70)}, out); }, 100},
      {[&] { c.execute(cmd::Update{fix_at(150)}, out); }, 150},
      {[&] { c.execute(cmd::Stop{}, out); }, 150},
      {[&] { c.execute(cmd::Start{*read_start_params(kTwoStops)}, out); }, 150},
      {[&] { c.execute(cmd::RouteFailed{c.next_id - 1}, out); }, 150},
      {[&] { c.execute(cmd::Tick{kMin}, out); }, 150},
      {[&] { c.execute(cmd::Update{fix_at(kMax)}, out); }, kMax},
      {[&] { c.execute(cmd::Tick{0}, out); }, kMax},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    steps[i].run();
    EXPECT_EQ(c.now, steps[i].now) << i;
  }
  EXPECT_TRUE(c.ticking);

  Controller early{NavOptions{}};
  early.execute(cmd::Tick{kMin}, out);
  EXPECT_EQ(early.now, kMin);
}

}  // namespace
}  // namespace kelo::test
