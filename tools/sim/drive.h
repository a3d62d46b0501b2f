// One simulated drive: the simulator plays the host app. It creates a
// controller, starts guidance, answers every route request itself, sends a
// position fix and a tick every second while the vehicle drives the route
// (or plays positions recorded on a real drive), and writes down what the
// engine said and where.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "geo.h"
#include "gps.h"
#include "json/value.h"
#include "kelo.h"
#include "route_model.h"

namespace kelo::sim {

struct DetourPlan {
  double at_m = 0.0;         // where the vehicle leaves the route
  double length_m = 1200.0;  // how much further on it would come back by itself
  double side_m = 300.0;     // how far to the right it drives (negative: left)
};

// A stop command the driver gives on the way.
struct StopAction {
  std::string command;  // "skip", "complete" or "reopen"
  std::string id;
  double at_m = 0.0;
};

// A position recorded on a real drive (a phone's GPS track). Speed (m/s),
// course (degrees) and accuracy (m) are NaN when the recording lacks them.
struct RecordedFix {
  std::int64_t t = 0;  // milliseconds since 1970
  LngLat p;
  double speed = std::numeric_limits<double>::quiet_NaN();
  double course = std::numeric_limits<double>::quiet_NaN();
  double accuracy = std::numeric_limits<double>::quiet_NaN();
};

// Told what really happened, for measuring a drive: where the vehicle truly
// was at each fix sent, and every event of the engine.
class DriveObserver {
 public:
  virtual ~DriveObserver() = default;
  // route_m: the place on the original route the vehicle last drove;
  // on_route: it is on the original route now.
  virtual void truth(std::int64_t t, LngLat p, double route_m, bool on_route, double speed) = 0;
  virtual void event(std::int64_t t, const json::Value& e) = 0;
};

struct Settings {
  std::string answer_name;  // for the title
  double speed_kmh = 0.0;   // 0: the pace the route plans
  double noise_m = 0.0;     // standard deviation of the GPS error
  GpsModel gps;             // the other kinds of GPS error (white_m: noise_m)
  DriveObserver* observer = nullptr;
  std::uint64_t seed = 1;
  std::vector<Stretch> tunnels;  // no fixes there
  std::vector<Stretch> offline;  // route requests fail there
  bool mark_tunnels = true;
  std::vector<DetourPlan> detours;
  std::vector<StopAction> actions;
  bool continuous = false;
  double dwell_s = 20.0;  // time spent at each stop
  std::string options;    // options JSON of kelo_new
  double every_s = 60.0;  // a progress line at most this often
  bool json = false;      // raw event arrays instead of the timeline
  bool all = false;       // every event in the timeline
  double max_s = 0.0;     // 0: three times the planned time plus an hour
  // Recorded positions, in time order: when given, the drive plays them
  // instead of moving a simulated vehicle (speed, noise, tunnels and detours
  // do not apply).
  std::vector<RecordedFix> fixes;
};

// What the picture needs: where things happened.
struct Spot {
  std::int64_t t = 0;
  LngLat p;
  // What a fix sent to the engine carried (NaN: nothing); unused for the
  // engine's own positions.
  double speed = std::numeric_limits<double>::quiet_NaN();
  double course = std::numeric_limits<double>::quiet_NaN();
  double accuracy = std::numeric_limits<double>::quiet_NaN();
};
struct Said {
  std::int64_t t = 0;
  LngLat p;
  std::string kind;
  std::string text;     // what the voice says
  std::string written;  // the maneuver's written instruction, or empty (a post)
};
struct Marked {
  std::int64_t t = 0;
  LngLat p;
  std::string label;
};
// A part of the drive worth a closer look (a tunnel, a detour).
struct Incident {
  std::string label;
  std::vector<LngLat> points;
};

struct Recording {
  std::int64_t t0 = 0;  // the clock when guidance started
  bool miles = false;   // the answer measures in miles
  LngLat start;
  std::vector<Marked> stops;                             // id and position
  std::vector<std::vector<std::vector<LngLat>>> routes;  // each "route" event's legs
  std::vector<Spot> fixes;
  std::vector<Spot> snapped;
  std::vector<Spot> estimated;
  std::vector<Said> said;
  std::vector<Marked> reroutes;
  std::vector<Marked> arrivals;
  std::vector<Marked> connections;           // label "offline" or "online"
  std::vector<std::vector<LngLat>> tunnels;  // the road driven without fixes
  std::vector<Incident> incidents;
};

// "1:02:03" for a duration in seconds.
std::string clock_text(double seconds);
// A distance as the driver reads it: feet and miles when the answer measures
// in miles, metres and kilometres otherwise.
std::string distance_text(double m, bool miles);
// A place along the route: "km 12.3" or "mi 7.6".
std::string along_text(double m, bool miles);

// The timeline view of a drive: one line per thing the engine said (and per
// thing the simulated world did), with the time since the start, distances
// in the answer's units and the written instruction beside what the voice
// speaks. Shared by the simulator and the journal replay.
class Timeline {
 public:
  struct Style {
    bool miles = false;
    double every_s = 60.0;  // a progress line at most this often
    bool all = false;       // reports and traffic checks too
    bool quiet = false;     // no lines at all (raw event arrays instead)
  };
  Timeline(std::ostream& out, Style style, std::int64_t t0);

  void set_miles(bool miles) { style_.miles = miles; }
  bool miles() const { return style_.miles; }
  bool all() const { return style_.all; }
  // Says what the announcement kinds mean; printed once at the top.
  void legend();
  void line(std::int64_t t, const std::string& label, const std::string& text);
  // Prints one event of the engine (or counts it, when the style hides it).
  void event(std::int64_t t, const json::Value& e);
  // What the timeline showed, and what it left out, as the summary says it.
  std::string counts() const;

  int reroutes() const { return reroutes_; }
  int announcements() const { return announcements_; }
  // The written instruction of the maneuver an announcement speaks of, or
  // empty (a post, or no instruction).
  std::string written(const json::Value& announcement) const;

 private:
  std::ostream& out_;
  Style style_;
  std::int64_t t0_ = 0;
  // The written instruction of every maneuver of the route in use, by leg.
  std::vector<std::vector<std::string>> instructions_;
  std::int64_t progress_printed_ = -1;
  bool last_estimated_ = false;
  int reroutes_ = 0;
  int announcements_ = 0;
  int traffic_checks_ = 0;
  int reports_ = 0;
};

class Drive {
 public:
  Drive(const Settings& settings, const OriginalRoute& route, std::ostream& out);
  ~Drive();
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  // Creates the controller; false when the options do not decode.
  bool open(bool journal);
  // Drives from the start to arrival (or failure, or the time limit, or the
  // end of the recording): begin(), advance() until it answers false,
  // finish().
  void run();
  // The same drive one second at a time, for a host that shows it as it goes.
  void begin();
  bool advance();  // false once the drive is over
  void finish();
  // A stop command the driver gives now: "skip", "complete" or "reopen".
  void stop_command(const std::string& command, const std::string& id);
  // The journal text taken from the controller.
  std::string take_journal();

  const Recording& recording() const { return rec_; }
  // Guidance ended at the last stop.
  bool arrived() const { return arrived_; }
  // The stops the drive should have arrived at but did not: every stop but
  // those skipped or completed by a stop command (and not reopened after).
  std::vector<std::string> missed_stops() const;

 private:
  // Runs one command's result through the timeline and the recording and
  // answers the requests it holds.
  void command(char* result);
  void absorb(char* result);
  void drain();
  void answer(const json::Value& need);
  void on_event(const json::Value& e);

  double plan_s() const;
  void play_recorded_second();
  void stop_commands();
  void step();
  void move(double dt_s);
  void send_fix();
  void send(const Spot& fix);
  void follow(const Course& next);
  bool recorded() const { return !set_.fixes.empty(); }
  bool offline_here() const;
  void note_offline_change();
  bool tunnel_here() const;

  void note(const std::string& label, const std::string& text) {
    timeline_.line(t_, "* " + label, text);
  }
  LngLat vehicle() const;
  std::string along(double m) const { return along_text(m, timeline_.miles()); }
  std::string distance(double m) const { return distance_text(m, timeline_.miles()); }

  const Settings& set_;
  const OriginalRoute& route_;
  std::ostream& out_;
  Timeline timeline_;
  kelo_controller* h_ = nullptr;
  Random rng_;
  Gps gps_;
  Recording rec_;

  // Clock: a simulated drive starts at a fixed time so that it repeats
  // exactly; a recorded one a second before its first fix.
  std::int64_t t0_;
  std::int64_t t_;
  std::int64_t now_;  // time of the command being handled

  // The vehicle.
  Course course_;
  double s_ = 0.0;           // metres along the course
  double speed_ = 0.0;       // m/s in the last second
  double on_route_m_ = 0.0;  // the last place on the original route it drove
  // Where along the original route the fixes sent lie: the last one near it,
  // and the furthest. The answers to route requests start from there, so
  // that a drive played back from its fixes gets the same answers.
  double fix_m_ = 0.0;
  double fix_max_m_ = 0.0;
  // How far along the original route the drive has come. It never goes back,
  // so each offline stretch and stop command begins and ends once.
  double reached_m_ = 0.0;
  double driven_m_ = 0.0;
  double max_s_ = 0.0;  // the time limit of the drive (0: none)
  std::int64_t arrived_at_ = 0;
  std::size_t next_detour_ = 0;
  std::vector<bool> actions_done_;
  std::set<std::string> halted_at_;
  std::string halt_stop_;
  std::int64_t halt_until_ = 0;
  bool in_tunnel_ = false;
  bool offline_ = false;
  bool on_detour_ = false;
  std::size_t detour_incident_ = 0;
  std::size_t tunnel_incident_ = 0;
  std::int64_t fixes_ = 0;
  std::size_t next_fix_ = 0;  // the next recorded fix to send
  std::int64_t tunnel_s_ = 0;
  struct Completion {
    std::int64_t at = 0;
    std::string id;
  };
  std::vector<Completion> completions_;

  // What the engine said.
  std::deque<json::Value> requests_;
  std::string mode_ = "idle";
  bool route_seen_ = false;
  bool arrived_ = false;
  std::set<std::string> arrived_stops_;           // stops with an "arrive"
  std::map<std::string, std::string> commanded_;  // the last stop command given, by stop
  LngLat snap_;                                   // the last snapped or estimated position
  bool has_snap_ = false;
};

}  // namespace kelo::sim
