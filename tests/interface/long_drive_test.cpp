// A long drive through the C exports: 327 km of a real routing answer, a fix
// at every shape point, stretches without reception, motion samples, the
// journal taken along the way, and arrival. Besides checking the drive, this
// is the program the memory checker runs: every string is freed, every
// handle released.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drive.h"
#include "geo/geodesy.h"
#include "kelo.h"

namespace kelo {
namespace {

using test::Host;
using test::stop_json;

std::vector<LngLat> shape_of(const std::string& answer) {
  json::Value route = test::parse_json(test::take(kelo_route_parse(answer.c_str())));
  std::vector<LngLat> out;
  for (const json::Value& leg : *route.find("legs")->array())
    for (const json::Value& p : *leg.find("shape")->array())
      out.push_back({*(*p.array())[0].number(), *(*p.array())[1].number()});
  return out;
}

TEST(LongDrive, NewYorkToTheEndWithGapsAndTheJournal) {
  const std::string answer = test::fixture("new_york_long_miles.json");
  const std::vector<LngLat> shape = shape_of(answer);
  ASSERT_GT(shape.size(), 3000u);

  Host h(R"({"share_speeds":true})");
  kelo_journal(h.handle(), true);
  h.start(R"({"from":{"lng":)" + std::to_string(shape.front().lng) + R"(,"lat":)" +
          std::to_string(shape.front().lat) + R"(},"stops":[)" + stop_json("end", shape.back()) +
          "]}");
  h.answer(h.request_id(), answer);
  ASSERT_NE(h.last().find("\"guiding\""), std::string::npos) << h.last();

  std::int64_t t = 1'000'000;
  std::size_t progress = 0, estimated = 0, journal_lines = 0, announcements = 0;
  auto count = [&](const std::string& result) {
    for (std::size_t at = result.find("\"type\":\"progress\""); at != std::string::npos;
         at = result.find("\"type\":\"progress\"", at + 1))
      ++progress;
    if (result.find("\"estimated\":true") != std::string::npos) ++estimated;
    if (result.find("\"announcement\"") != std::string::npos) ++announcements;
  };
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const double step_m = i ? haversine_m(shape[i - 1], shape[i]) : 0.0;
    t += static_cast<std::int64_t>(step_m / 30.0 * 1000.0) + 1;
    if (i % 500 == 250) {
      // No reception for a while: ticks and motion samples only.
      for (int k = 1; k <= 8; ++k) {
        count(h.tick(t + 1000 * k));
        test::take(kelo_motion(h.handle(), t + 1000 * k, 0.5, 0.1, 0.0));
      }
      continue;
    }
    test::take(kelo_motion(h.handle(), t - 50, 0.0, 0.2, 0.0));
    const double course = i ? initial_bearing_deg(shape[i - 1], shape[i]) : 0.0;
    count(h.fix(t, shape[i], 30.0, course, 5.0));
    if (i % 1000 == 999) {
      std::string lines = test::take(kelo_journal_take(h.handle()));
      for (char c : lines) journal_lines += c == '\n';
    }
  }
  for (int k = 0; k < 6; ++k) count(h.fix(t += 1000, shape.back(), 0.0, 0.0, 5.0));
  const std::string last = h.last();
  std::string states = test::take(kelo_stop_states(h.handle()));
  std::string journal = test::take(kelo_journal_take(h.handle()));
  for (char c : journal) journal_lines += c == '\n';

  EXPECT_GT(progress, shape.size() / 2);
  EXPECT_GT(estimated, 0u);
  EXPECT_GT(announcements, 10u);
  EXPECT_NE(states.find("\"done\""), std::string::npos) << states;
  EXPECT_GT(journal_lines, shape.size());
  EXPECT_NE(h.stop().find("\"idle\""), std::string::npos);
}

}  // namespace
}  // namespace kelo
