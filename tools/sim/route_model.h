// The routing answer the simulated drive is planned on, the path the vehicle
// actually drives, and the answers the simulator gives when the engine asks
// for a new route on the way.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/result.h"
#include "geo.h"
#include "json/value.h"
#include "testing/answers.h"

namespace kelo::sim {

// A stretch of the original route between two distances from its start.
struct Stretch {
  double from_m = 0.0;
  double to_m = 0.0;
  bool contains(double m) const { return m >= from_m && m <= to_m; }
};

// One shape point of the original answer, its legs laid end to end.
struct RoutePoint {
  LngLat p;
  double route_m = 0.0;  // distance from the start of the route
  double pace = 0.0;     // planned speed (m/s) on the segment that starts here
  std::size_t leg = 0;   // leg of the original answer
  bool leg_end = false;  // last point of its leg
};

struct RouteStop {
  std::string id;
  LngLat at;
  std::size_t point = 0;  // index of the leg's last point in the route's points
};

// One point of the path the vehicle drives.
struct CoursePoint {
  LngLat p;
  double cum = 0.0;       // metres along the course
  double route_m = 0.0;   // the matching distance along the original route
  double pace = 0.0;      // planned speed (m/s) from here on
  bool on_route = false;  // the segment from here on lies on the original route
  std::string stop;       // id of the stop at this point, or empty
};

class Course {
 public:
  Course() = default;
  // Computes the distances along the course; drops repeated points, keeping
  // the stop mark of either.
  explicit Course(std::vector<CoursePoint> points);

  double length() const { return points_.empty() ? 0.0 : points_.back().cum; }
  const std::vector<CoursePoint>& points() const { return points_; }

  struct Here {
    LngLat p;
    double bearing = 0.0;
    double route_m = 0.0;
    double pace = 0.0;
    bool on_route = false;
  };
  // The vehicle's place at `s` metres along the course (clamped to it).
  Here at(double s) const;

 private:
  std::vector<CoursePoint> points_;
};

// A stop as a route request lists it.
struct WantedStop {
  std::string id;
  LngLat at;
};

// An answer made by the simulator and the course that follows the route in it.
struct MadeAnswer {
  std::string text;
  Course course;
  double join_route_m = 0.0;     // where the new route meets the original
  double join_distance_m = 0.0;  // from the start of the new route to that point
};

class OriginalRoute {
 public:
  // Reads a routing answer. Tunnel stretches are marked in the answers handed
  // to the engine when `mark_tunnels` is set, as a routing service marks real
  // tunnels.
  static Result<OriginalRoute> read(const std::string& text, std::vector<Stretch> tunnels,
                                    bool mark_tunnels);

  const std::vector<RoutePoint>& points() const { return points_; }
  const std::vector<RouteStop>& stops() const { return stops_; }
  // The length of the shapes, along which every place on the route is measured.
  double length_m() const { return points_.empty() ? 0.0 : points_.back().route_m; }
  // The driving time the simulated vehicle plans by, seconds: the pace of
  // every segment.
  double time_s() const { return time_s_; }
  // Length and time as the answer states them, which the engine's "route"
  // event reports too.
  double stated_length_m() const { return stated_length_m_; }
  double stated_time_s() const { return stated_time_s_; }
  // Metres per unit of the answer's distances: a mile or a kilometre.
  double unit_m() const { return unit_m_; }
  std::size_t leg_count() const { return leg_count_; }
  const std::string& units() const { return units_; }
  const std::string& language() const { return language_; }

  // The answer to the start request.
  const std::string& start_answer() const { return start_answer_; }
  // The course of the whole original route.
  Course course() const;

  struct Place {
    LngLat p;
    double bearing = 0.0;
  };
  Place at(double route_m) const;

  // Where along the route a recorded position lies: the distance from the
  // start of the route's nearest point between `from_m` and `to_m` (of two
  // about as near, the one nearer `near_m`), or NaN when that point is more
  // than `max_off_m` away.
  double locate(LngLat p, double from_m, double to_m, double near_m, double max_off_m) const;

  // The course of a vehicle at `here` that leaves the route at `route_m` and
  // comes back `length_m` further on, passing `side_m` metres to the right.
  Course detour(LngLat here, double route_m, double length_m, double side_m) const;

  // A new route from `from` (the vehicle, `vehicle_route_m` along the original)
  // to the nearest point of the original route from `min_route_m` on, then
  // along the original route through the stops wanted.
  MadeAnswer reroute(LngLat from, double vehicle_route_m, double min_route_m,
                     const std::vector<WantedStop>& stops) const;

 private:
  struct Maneuver {
    test::AnswerManeuver written;  // the answer's own members, to be spanned anew
    int type = 0;
    double begin_m = 0.0;
    double end_m = 0.0;
  };
  struct NewPoint {
    LngLat p;
    double route_m = 0.0;
    double pace = 0.0;
    bool original = false;  // lies on the original route
  };
  // The way past a stop of the original route that the new route does not
  // go to, between points `from` and `to` (`from` >= 1; the new route has come
  // to `start` before it): leave the original route after point `leave`
  // (`from` - 1: at once), pass the points `around`, and come back at point
  // `rejoin`.
  struct Bypass {
    std::size_t leave = 0;
    std::vector<LngLat> around;
    std::size_t rejoin = 0;
  };
  Bypass bypass(const RouteStop& stop, LngLat start, std::size_t from, std::size_t to) const;
  std::string write_answer(const std::vector<std::vector<NewPoint>>& legs,
                           const std::vector<WantedStop>& stops) const;
  std::vector<test::IndexSpan> tunnel_spans(const std::vector<NewPoint>& leg) const;

  std::vector<RoutePoint> points_;
  std::vector<RouteStop> stops_;
  std::vector<Maneuver> maneuvers_;
  std::vector<Stretch> tunnels_;
  bool mark_tunnels_ = false;
  std::size_t leg_count_ = 0;
  double time_s_ = 0.0;
  double stated_length_m_ = 0.0;
  double stated_time_s_ = 0.0;
  double unit_m_ = 1000.0;
  std::string units_ = "kilometers";
  std::string language_ = "en-US";
  std::string start_answer_;
};

}  // namespace kelo::sim
