// What a phone's GPS makes of the vehicle's true position. The simulator
// knows where the vehicle is; the fixes it sends carry the errors real
// receivers show, each kind switched on and sized by its own setting so that
// a drive can be repeated with exactly one kind of error at a time.
#pragma once

#include <cstdint>
#include <string>

#include "geo.h"
#include "geo/lnglat.h"

namespace kelo::sim {

struct GpsModel {
  // White noise: an independent error every second (standard deviation in
  // metres, north and east each). This is what --noise has always given.
  double white_m = 0.0;
  // Slowly drifting error, as multipath and the atmosphere give: a
  // first-order Gauss-Markov process with this standard deviation (metres)
  // and correlation time (seconds). The position is off by metres in the
  // same direction for a minute, not by a new amount every second.
  double drift_m = 0.0;
  double drift_tau_s = 60.0;
  // Urban outliers: with this probability a fix starts a jump of about
  // outlier_m in a random direction that lasts one to three fixes (a
  // reflection off a building, a satellite lost behind one).
  double outlier_rate = 0.0;
  double outlier_m = 60.0;
  // Drift while standing: the vehicle stands still, the position wanders by
  // about this many metres, the course is anything and the speed small but
  // not zero.
  double standing_m = 0.0;
  // Arrival at speed: the vehicle reaches a stop rolling and comes to rest
  // this many metres past it along the way it arrived, the first fix there
  // still carrying the arrival speed and course.
  double overshoot_m = 0.0;
  // Course noise that grows as the speed falls: the standard deviation of
  // the course is this many degrees at 1 m/s and falls with the speed (a
  // receiver derives the course from the movement, which is small when slow).
  double slow_course_deg = 0.0;

  // Whether any of the models beyond white noise is on.
  bool extra() const;
};

// Reads one --gps value: white:M, drift:M[:TAU], outliers:RATE[:M],
// standing:M, arrival:M or slow-course:DEG. False with a message when it
// does not read.
bool parse_gps(const std::string& text, GpsModel& model, std::string& error);
// The settings in words, for the title of a drive ("" when none is on).
std::string describe_gps(const GpsModel& model);

// One fix as the phone reports it.
struct GpsFix {
  LngLat p;
  double speed = 0.0;
  double course = 0.0;
  double accuracy = 5.0;
};

class Gps {
 public:
  // The white noise is drawn from the drive's own random source, exactly as
  // the simulator always drew it; the other models draw from a source of
  // their own, so that switching one on leaves the white noise of a seed as
  // it was.
  Gps(const GpsModel& model, std::uint64_t seed);
  // The fix for one second: the true position, speed (m/s) and direction of
  // travel. rng is the drive's random source (three numbers a fix).
  GpsFix fix(LngLat truth, double speed, double bearing, Random& rng);

 private:
  GpsModel m_;
  Random rng_;
  // Gauss-Markov state, metres north and east.
  double drift_n_ = 0.0;
  double drift_e_ = 0.0;
  // The outlier under way: its offset and how many fixes it still lasts.
  double jump_n_ = 0.0;
  double jump_e_ = 0.0;
  int jump_left_ = 0;
  // Wandering while standing, metres north and east.
  double stand_n_ = 0.0;
  double stand_e_ = 0.0;
  // Rolling past a stop: the offset while at rest and the way it arrived.
  double last_speed_ = 0.0;
  double last_bearing_ = 0.0;
  double over_n_ = 0.0;
  double over_e_ = 0.0;
  bool resting_ = false;
};

}  // namespace kelo::sim
