// Command sequences over small routing answers made from the fuzz input
// itself: one to three legs of up to sixteen points that wind at random,
// maneuvers where the input puts them (in order or not, beyond the shape or
// not), speed-limit and tunnel spans, listed stops, sessions and switches, an
// alternative, miles or kilometres. An answer of a kilobyte or two keeps every
// command cheap, and an input is short: six commands, a drive among them of at
// most four fixes, on routes short enough to be driven to their end. So this
// target runs thousands of inputs a second where the one over the fixtures'
// answers runs tens; the commands, free drive and the journal replay check
// are the same.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "../command_run.h"
#include "json/writer.h"
#include "testing/places.h"
#include "testing/polyline.h"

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
  // The answer's text is written as its parts are drawn from the input, in
  // the routing service's order of members: one text grown in place costs a
  // fraction of building records and writing each member as a text of its
  // own, and every input makes at least one answer.
  static void number(std::string& t, double d) { kelo::json::write_double(t, d); }
  static void index(std::string& t, std::size_t v) { kelo::json::write_uint(t, v); }

  // A winding line from `from` of up to sixteen points: each turns by up to 60
  // degrees and lies 3 to 150 m after the one before.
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
        n = in.ConsumeIntegralInRange<std::size_t>(2, 16);
    }
    std::vector<LngLat> points;
    points.reserve(n);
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

  static std::string_view text(FuzzedDataProvider& in) {
    constexpr std::string_view kTexts[] = {"", "Turn left onto 5th Avenue.",
                                           "In 500 feet, keep right.", "Continue for 2 kilometers.",
                                           "You have arrived."};
    return kTexts[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTexts) - 1)];
  }

  // A verbal instruction member, left out when empty (the texts need no
  // escapes).
  static void verbal(std::string& t, std::string_view key, std::string_view s) {
    if (s.empty()) return;
    t += ",\"verbal_";
    t += key;
    t += "_instruction\":\"";
    t += s;
    t += '"';
  }

  static void maneuver(std::string& t, int type, std::string_view alert, std::string_view pre,
                       std::string_view post, bool street, double time_s, std::size_t begin) {
    t += "{\"type\":";
    kelo::json::write_int(t, type);
    t += ",\"instruction\":\"go\"";
    verbal(t, "transition_alert", alert);
    verbal(t, "pre_transition", pre);
    verbal(t, "post_transition", post);
    if (street) t += ",\"street_names\":[\"Main Street\"]";
    t += ",\"time\":";
    number(t, time_s);
    t += ",\"begin_shape_index\":";
    index(t, begin);
    t += '}';
  }

  // A departure, maneuvers where the input puts them, and usually an arrival.
  static void maneuvers(FuzzedDataProvider& in, std::size_t points, std::string& t) {
    std::size_t last = points == 0 ? 0 : points - 1;
    t += '[';
    maneuver(t, 1, "", text(in), "", false, 20, 0);
    for (int turns = in.ConsumeIntegralInRange<int>(0, 3); turns > 0; --turns) {
      const std::size_t begin = in.ConsumeIntegralInRange<std::size_t>(0, last + 2);
      const auto time_s = static_cast<double>(in.ConsumeIntegralInRange<int>(0, 600));
      const std::string_view pre = text(in), alert = text(in), post = text(in);
      const int type = in.ConsumeIntegralInRange<int>(0, 40);
      t += ',';
      maneuver(t, type, alert, pre, post, true, time_s, begin);
    }
    if (in.ConsumeIntegralInRange<int>(0, 7) != 0) {
      t += ',';
      maneuver(t, 4, "", "You have arrived.", "", false, 0, last);
    }
    t += ']';
  }

  // Speed-limit and tunnel spans over shape indexes up to one past the end;
  // the member is left out when there are none.
  static void attributes(FuzzedDataProvider& in, std::size_t points, std::string& t) {
    const std::size_t top = points + 1;
    std::string a;
    if (int limits = in.ConsumeIntegralInRange<int>(0, 3); limits > 0) {
      a += "\"speed_limits\":[";
      for (int i = 0; i < limits; ++i) {
        if (i) a += ',';
        a += '[';
        index(a, in.ConsumeIntegralInRange<std::size_t>(0, top));
        a += ',';
        index(a, in.ConsumeIntegralInRange<std::size_t>(0, top));
        a += ',';
        if (in.ConsumeIntegralInRange<int>(0, 4) != 0)
          kelo::json::write_int(a, in.ConsumeIntegralInRange<int>(0, 130));
        else
          a += "null";
        a += ']';
      }
      a += ']';
    }
    if (int tunnels = in.ConsumeIntegralInRange<int>(0, 2); tunnels > 0) {
      a += a.empty() ? "\"tunnels\":[" : ",\"tunnels\":[";
      for (int i = 0; i < tunnels; ++i) {
        if (i) a += ',';
        a += '[';
        index(a, in.ConsumeIntegralInRange<std::size_t>(0, top));
        a += ',';
        index(a, in.ConsumeIntegralInRange<std::size_t>(0, top));
        a += ']';
      }
      a += ']';
    }
    if (a.empty()) return;
    t += ",\"attributes\":{";
    t += a;
    t += '}';
  }

  // A trip of one to three legs, its closing brace left off so that members
  // drawn later can still be put in it.
  static void trip(FuzzedDataProvider& in, std::string& t, std::vector<LngLat>& all,
                   std::vector<LngLat>& ends) {
    const char* units = in.ConsumeBool() ? "kilometers" : "miles";
    LngLat from = kOrigin;
    double heading = in.ConsumeIntegralInRange<int>(0, 359);
    double time_s = 0;
    t += "{\"legs\":[";
    for (int legs = in.ConsumeIntegralInRange<int>(1, 3), i = 0; i < legs; ++i) {
      if (i) t += ',';
      const std::vector<LngLat> points = shape(in, from, heading);
      t += "{\"maneuvers\":";
      maneuvers(in, points.size(), t);
      const auto leg_time = static_cast<double>(in.ConsumeIntegralInRange<int>(0, 3600));
      time_s += leg_time;
      t += ",\"summary\":{\"time\":";
      number(t, leg_time);
      t += ",\"length\":";
      number(t, static_cast<double>(points.size()) * 0.05);
      t += '}';
      attributes(in, points.size(), t);
      t += ",\"shape\":";
      kelo::json::write_string(t, test::encode_polyline(points));
      t += '}';
      all.insert(all.end(), points.begin(), points.end());
      if (!points.empty()) from = points.back();
      ends.push_back(from);
    }
    t += "],\"summary\":{\"time\":";
    number(t, time_s);
    t += ",\"length\":2.0},\"units\":\"";
    t += units;
    t += '"';
  }

  const Answer& make(FuzzedDataProvider& in) {
    Answer a;
    a.name = "made";
    std::string& t = a.text;
    t.reserve(4096);
    t += "{\"trip\":";
    trip(in, t, a.points, a.stops);
    const std::size_t trip_end = t.size();
    t += '}';
    if (in.ConsumeBool()) {
      // The end of every leg, the last one the end of the drive.
      t += ",\"stops\":[";
      for (std::size_t i = 0; i < a.stops.size(); ++i) {
        t += i ? ",{\"lat\":" : "{\"lat\":";
        number(t, a.stops[i].lat);
        t += ",\"lng\":";
        number(t, a.stops[i].lng);
        t += i + 1 == a.stops.size() ? ",\"end\":true}" : "}";
      }
      t += ']';
    }
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        t += ",\"session\":\"made\",\"probes\":";
        t += in.ConsumeBool() ? "true" : "false";
        t += ",\"progress\":";
        t += in.ConsumeBool() ? "true" : "false";
        break;
      case 1: {
        std::vector<LngLat> points, ends;
        t += ",\"alternatives\":[{\"trip\":";
        trip(in, t, points, ends);
        t += "}}]";
        break;
      }
      case 2:
        t.insert(trip_end, R"(,"traffic":{"speeds":[[0,2,30]],"delay_s":120})");
        break;
      default:
        break;
    }
    t += '}';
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
  CommandRun<MadeAnswers>(answers, data, size, 6, 4).go();
  return 0;
}
