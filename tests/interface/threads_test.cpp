// Handles are independent: eight controllers driven at the same time on eight
// threads give, each, exactly what the same drive gives when it runs alone.
// The functions without a handle run on the same threads in between. Run
// under ThreadSanitizer too, where any shared state would show as a race.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "drive.h"
#include "kelo.h"

namespace kelo {
namespace {

using test::AnswerLeg;
using test::Host;
using test::offset;
using test::route_answer;
using test::RouteAnswer;
using test::stop_json;
using test::to_text;

constexpr int kThreads = 8;

// A straight line north from `from_m` to `to_m`, `east_m` east of the origin,
// a point every 100 m.
std::vector<LngLat> line_north(double from_m, double to_m, double east_m) {
  std::vector<LngLat> out;
  for (double d = from_m; d < to_m; d += 100.0) out.push_back(offset(d, east_m));
  out.push_back(offset(to_m, east_m));
  return out;
}

// One full drive: start, answer, fixes along the route, a stretch without
// fixes (ticks only), a detour that asks for a new route, the answer to it,
// fixes to the stop and arrival, with the journal on throughout. Returns every
// result in order, the journal text last. Each variant drives a route of its
// own length and options.
std::string full_drive(int variant) {
  const double length_m = 1500.0 + 100.0 * variant;
  const double east_m = 20.0 * variant;
  const std::string options =
      variant % 2 ? R"({"share_speeds":true,"continuous":true})" : R"({"power":"saving"})";
  Host h(options.c_str());
  kelo_journal(h.handle(), true);
  std::string log;
  auto keep = [&log](const std::string& result) {
    log += result;
    log += '\n';
  };

  const LngLat stop = offset(length_m, east_m);
  keep(h.start(R"({"from":{"lng":)" + std::to_string(offset(0, east_m).lng) +
               R"(,"lat":52.5},"stops":[)" + stop_json("end", stop) + "]}"));
  const std::vector<LngLat> line = line_north(0.0, length_m, east_m);
  // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) about
  // "s" + std::to_string(...).
  std::string session = "s";
  session += std::to_string(variant);
  keep(h.answer(
      h.request_id(),
      to_text(RouteAnswer{
          .trip = {.legs = {AnswerLeg{line,
                                      {{0, 60, "Drive north.", "Soon north.", "Keep going."},
                                       {line.size() / 2, 60, "Keep right."}},
                                      length_m / 10.0,
                                      {.speed_limits = {{0, 5, 30}}, .tunnels = {{6, 9}}}}}},
          .session = session,
          .probes = true})));

  std::int64_t t = 1000;
  double along = 0.0;
  for (; along < 500.0; along += 12.0, t += 1000) keep(h.fix(t, offset(along, east_m), 12.0, 0.0));
  // Through a tunnel: ticks only, the position is estimated.
  for (int i = 0; i < 6; ++i) keep(h.tick(t + 1000 * i));
  t += 6000;
  along += 72.0;
  // A detour 200 m east of the route until a new route is asked for.
  std::uint64_t reroute = 0;
  for (int i = 0; i < 12 && reroute == 0; ++i, t += 1000) {
    keep(h.fix(t, offset(along + 12.0 * i, east_m + 200.0), 12.0, 0.0));
    if (!h.of_type("need_route").empty()) reroute = h.request_id();
  }
  EXPECT_NE(reroute, 0u) << "variant " << variant << " never rerouted";
  const double back_m = along + 150.0;
  std::vector<LngLat> detour = line_north(back_m, length_m, east_m);
  detour.insert(detour.begin(), offset(back_m, east_m + 200.0));
  keep(h.answer(reroute, route_answer({AnswerLeg{detour, {{0, 30, "Turn left."}}, 90.0}})));
  // Along the new route to the stop, then standing at it.
  keep(h.fix(t, offset(back_m, east_m + 200.0), 12.0, 270.0));
  for (double d = back_m; d <= length_m; d += 12.0, t += 1000)
    keep(h.fix(t, offset(d, east_m), 12.0, 0.0));
  for (int i = 0; i < 6; ++i, t += 1000) keep(h.fix(t, stop, 0.0, 0.0));
  keep(h.tick(t + 60000));
  keep(h.keep(kelo_stop_states(h.handle())));
  keep(h.keep(kelo_journal_take(h.handle())));
  return log;
}

// Calls without a handle, made on every thread beside its drive.
std::string free_calls(int variant) {
  static const char* kLocales[] = {"de_AT", "zh-Hant-HK", "sr", "pt_BR", "xx", "", "EN_us", "cs"};
  std::string out = test::take(kelo_language_for(kLocales[variant % 8]));
  out += test::take(kelo_route_parse(test::fixture("berlin_one_leg.json").c_str())).substr(0, 64);
  out += kelo_version();
  return out;
}

TEST(Threads, HandlesDrivenAtOnceGiveWhatEachGivesAlone) {
  std::vector<std::string> alone(kThreads), alone_free(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    alone[i] = full_drive(i);
    alone_free[i] = free_calls(i);
  }
  // The drive must reach everything it is meant to exercise.
  for (const char* type : {"\"route\"", "\"progress\"", "\"estimated\":true", "\"reroute\"",
                           "\"arrive\"", "\"announcement\"", "\"call\":\"fix\""})
    EXPECT_NE(alone[0].find(type), std::string::npos) << type;
  // Variants differ, so that a mix-up between handles would show.
  EXPECT_NE(alone[0], alone[1]);

  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> together(kThreads), together_free(kThreads);
    std::vector<std::thread> threads;
    std::latch go(kThreads);  // every thread starts driving at the same moment
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([i, &together, &together_free, &go] {
        go.arrive_and_wait();
        together_free[i] = free_calls(i);
        together[i] = full_drive(i);
        together_free[i] += free_calls(i + 1);
      });
    }
    for (std::thread& th : threads) th.join();
    for (int i = 0; i < kThreads; ++i) {
      EXPECT_EQ(together[i], alone[i]) << "variant " << i << ", round " << round;
      EXPECT_EQ(together_free[i], alone_free[i] + free_calls(i + 1)) << "variant " << i;
    }
  }
}

}  // namespace
}  // namespace kelo
