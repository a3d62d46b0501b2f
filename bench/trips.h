// The trips the benchmarks drive: a synthetic long routing answer with many
// stops, and the real answers of the test fixtures, each with start
// parameters and a stream of fixes along its legs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kelo.h"

namespace kelo::bench {

// A long tour through many stops: every leg leaves town, runs along a highway
// and enters the next town. Towns have short shape segments and a maneuver at
// every few hundred metres; highways have long segments and an exit now and
// then. Every maneuver carries its verbal texts, street names and bearings;
// many carry lanes, highway exits carry signs; every stretch has a speed
// limit and some highway stretches are tunnels.
struct LongRoutePlan {
  int legs = 20;
  int points_per_leg = 26000;
  std::uint32_t seed = 20240611;
};

// The compact JSON text of the answer.
std::string make_long_route_answer(const LongRoutePlan& plan = {});

// One fix as a host passes it to kelo_update.
struct HostFix {
  std::uint64_t time_ms = 0;
  double lng = 0.0;
  double lat = 0.0;
  double speed = 0.0;
  double course = 0.0;
  double accuracy = 0.0;
};

struct Trip {
  std::string name;
  std::string answer;        // the routing answer text
  std::string start_params;  // from the first shape point, one stop at the end of each leg
  std::vector<HostFix> fixes;
  std::size_t shape_points = 0;
  std::size_t maneuvers = 0;
  std::size_t legs = 0;
};

// Reads the answer with the engine's reader to place the stops and the fixes:
// one fix a second at about the speed limit (50 km/h where there is none), a
// few metres beside the road, and one fix standing at the end of every leg.
Trip make_trip(std::string name, std::string answer);

// The synthetic tour first, then every answer of the fixture folder in name order.
std::vector<Trip> all_trips(const std::string& fixture_dir);
// The trip called `name`: "long_route", "tour:LEGS:POINTS_PER_LEG" (the
// synthetic tour with that plan) or a fixture's file name without ".json";
// an empty trip when there is none.
Trip find_trip(const std::string& fixture_dir, const std::string& name);

std::string read_file(const std::string& path);

// One handle driven through a trip. Guidance starts again after the last fix.
class Driver {
 public:
  explicit Driver(const Trip& trip);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Starts guidance on the trip with a new handle: kelo_start and the
  // routing answer.
  void restart();
  bool at_end() const { return next_ >= trip_.fixes.size(); }
  // Feeds the next fix with kelo_update and frees the result; returns the
  // length of the result text.
  std::size_t feed_next();

 private:
  const Trip& trip_;
  kelo_controller* h_ = nullptr;
  std::size_t next_ = 0;
};

}  // namespace kelo::bench
