// Command sequences over small routing answers made from the fuzz input
// itself: one to three legs of a few to a few tens of points that wind at
// random, maneuvers where the input puts them (in order or not, beyond the
// shape or not), speed-limit and tunnel spans, listed stops, sessions and
// switches, an alternative, miles or kilometres. An answer of a few kilobytes
// keeps every command cheap, so this target runs thousands of inputs a second
// where the one over the fixtures' answers runs tens; the commands, free drive
// and the journal replay check are the same.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "../command_run.h"
#include "testing/answers.h"

namespace {

using namespace kelo::fuzz;
using kelo::LngLat;
namespace test = kelo::test;

class MadeAnswers {
 public:
  const Answer& first(std::uint8_t, FuzzedDataProvider& in) { return make(in); }

  // A new answer, or one made before (a reroute may bring the same road back).
  const Answer& pick(FuzzedDataProvider& in) {
    if (!made_.empty() && in.ConsumeBool())
      return made_[in.ConsumeIntegralInRange<std::size_t>(0, made_.size() - 1)];
    return make(in);
  }

 private:
  // A winding line from `from`: each point turns by up to 60 degrees and lies
  // 3 to 150 m after the one before.
  static std::vector<LngLat> shape(FuzzedDataProvider& in, LngLat from, double& heading) {
    std::size_t n;
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
      case 0:
        n = 0;
        break;
      case 1:
        n = 1;
        break;
      default:
        n = in.ConsumeIntegralInRange<std::size_t>(2, 40);
    }
    std::vector<LngLat> points;
    LngLat at = from;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) {
        heading += in.ConsumeIntegralInRange<int>(-60, 60);
        at = test::moved_toward(at, heading, in.ConsumeIntegralInRange<int>(3, 150));
      }
      points.push_back(at);
    }
    return points;
  }

  static std::string text(FuzzedDataProvider& in) {
    constexpr const char* kTexts[] = {"", "Turn left onto 5th Avenue.", "In 500 feet, keep right.",
                                      "Continue for 2 kilometers.", "You have arrived."};
    return kTexts[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTexts) - 1)];
  }

  // A departure, maneuvers where the input puts them, and usually an arrival.
  static std::vector<test::AnswerManeuver> maneuvers(FuzzedDataProvider& in, std::size_t points) {
    std::vector<test::AnswerManeuver> out;
    std::size_t last = points == 0 ? 0 : points - 1;
    out.push_back({.begin = 0, .time_s = 20, .pre = text(in), .type = 1});
    int turns = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < turns; ++i) {
      std::size_t begin = in.ConsumeIntegralInRange<std::size_t>(0, last + 2);
      out.push_back({.begin = begin,
                     .time_s = static_cast<double>(in.ConsumeIntegralInRange<int>(0, 600)),
                     .pre = text(in),
                     .alert = text(in),
                     .post = text(in),
                     .type = in.ConsumeIntegralInRange<int>(0, 40),
                     .street_names = {"Main Street"}});
    }
    if (in.ConsumeIntegralInRange<int>(0, 7) != 0)
      out.push_back({.begin = last, .time_s = 0, .pre = "You have arrived.", .type = 4});
    return out;
  }

  static test::AnswerAttributes attributes(FuzzedDataProvider& in, std::size_t points) {
    test::AnswerAttributes a;
    std::size_t top = points + 1;
    for (int i = in.ConsumeIntegralInRange<int>(0, 3); i > 0; --i) {
      test::LimitSpan s{in.ConsumeIntegralInRange<std::size_t>(0, top),
                        in.ConsumeIntegralInRange<std::size_t>(0, top), std::nullopt};
      if (in.ConsumeIntegralInRange<int>(0, 4) != 0) s.kph = in.ConsumeIntegralInRange<int>(0, 130);
      a.speed_limits.push_back(s);
    }
    for (int i = in.ConsumeIntegralInRange<int>(0, 2); i > 0; --i)
      a.tunnels.push_back({in.ConsumeIntegralInRange<std::size_t>(0, top),
                           in.ConsumeIntegralInRange<std::size_t>(0, top)});
    return a;
  }

  static test::AnswerTrip trip(FuzzedDataProvider& in, std::vector<LngLat>& all,
                               std::vector<LngLat>& ends) {
    test::AnswerTrip t;
    t.units = in.ConsumeBool() ? "kilometers" : "miles";
    LngLat from = kOrigin;
    double heading = in.ConsumeIntegralInRange<int>(0, 359);
    for (int legs = in.ConsumeIntegralInRange<int>(1, 3); legs > 0; --legs) {
      test::AnswerLeg leg;
      leg.shape = shape(in, from, heading);
      leg.maneuvers = maneuvers(in, leg.shape.size());
      leg.time_s = in.ConsumeIntegralInRange<int>(0, 3600);
      leg.length = static_cast<double>(leg.shape.size()) * 0.05;
      leg.attributes = attributes(in, leg.shape.size());
      all.insert(all.end(), leg.shape.begin(), leg.shape.end());
      if (!leg.shape.empty()) from = leg.shape.back();
      ends.push_back(from);
      t.legs.push_back(std::move(leg));
    }
    return t;
  }

  const Answer& make(FuzzedDataProvider& in) {
    Answer a;
    a.name = "made";
    test::RouteAnswer r;
    r.trip = trip(in, a.points, a.stops);
    if (in.ConsumeBool()) {
      std::vector<test::AnswerStop> stops;
      for (LngLat at : a.stops) stops.push_back({.at = at});
      if (!stops.empty()) stops.back().end = true;
      r.stops = std::move(stops);
    }
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        r.session = "made";
        r.probes = in.ConsumeBool();
        r.progress = in.ConsumeBool();
        break;
      case 1: {
        test::RouteAnswer alternative;
        std::vector<LngLat> points, ends;
        alternative.trip = trip(in, points, ends);
        r.alternatives.push_back(std::move(alternative));
        break;
      }
      case 2:
        r.trip.traffic = R"({"speeds":[[0,2,30]],"delay_s":120})";
        break;
      default:
        break;
    }
    a.text = test::to_text(r);
    // The drive needs somewhere to go even when every shape came out empty.
    if (a.points.empty()) a.points.push_back(kOrigin);
    made_.push_back(std::move(a));
    return made_.back();
  }

  std::deque<Answer> made_;  // references to these stay valid as more are made
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MadeAnswers answers;
  CommandRun<MadeAnswers>(answers, data, size, 32, 8).go();
  return 0;
}
