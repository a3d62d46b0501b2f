// One simulated drive: the simulator plays the host app. It creates a
// controller, starts guidance, answers every route request itself, sends a
// position fix and a tick every second while the vehicle drives the route,
// and writes down what the engine said and where.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "geo.h"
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

struct Settings {
  std::string answer_name;  // for the title
  double speed_kmh = 0.0;   // 0: the pace the route plans
  double noise_m = 0.0;     // standard deviation of the GPS error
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
};

// What the picture needs: where things happened.
struct Spot {
  std::int64_t t = 0;
  LngLat p;
};
struct Said {
  std::int64_t t = 0;
  LngLat p;
  std::string kind;
  std::string text;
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

class Drive {
 public:
  Drive(const Settings& settings, const OriginalRoute& route, std::ostream& out);
  ~Drive();
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  // Creates the controller; false when the options do not decode.
  bool open(bool journal);
  // Drives from the start to arrival (or failure, or the time limit):
  // begin(), advance() until it answers false, finish().
  void run();
  // The same drive one second at a time, for a host that shows it as it goes.
  void begin();
  bool advance();  // false once the drive is over
  void finish();
  // A stop command the driver gives now: "skip", "complete" or "reopen".
  void stop_command(const std::string& what, const std::string& id);
  // The journal text taken from the controller.
  std::string take_journal();

  const Recording& recording() const { return rec_; }
  bool arrived() const { return arrived_; }

 private:
  // Runs one command's result through the timeline and the recording and
  // answers the requests it holds.
  void command(char* result);
  void absorb(char* result);
  void drain();
  void answer(const json::Value& need);
  void on_event(const json::Value& e);

  void step();
  void move(double dt_s);
  void send_fix();
  void follow(const Course& next);
  double route_m() const { return course_.at(s_).route_m; }
  bool offline_here() const;
  bool tunnel_here() const;

  void line(std::int64_t t, const std::string& label, const std::string& text);
  void note(const std::string& label, const std::string& text) { line(t_, "* " + label, text); }
  LngLat vehicle() const { return course_.at(s_).p; }

  const Settings& set_;
  const OriginalRoute& route_;
  std::ostream& out_;
  kelo_controller* h_ = nullptr;
  Random rng_;
  Recording rec_;

  // Clock.
  std::int64_t t0_ = 1'700'000'000'000;
  std::int64_t t_ = 1'700'000'000'000;
  std::int64_t now_ = 1'700'000'000'000;  // time of the command being handled

  // The vehicle.
  Course course_;
  double s_ = 0.0;           // metres along the course
  double speed_ = 0.0;       // m/s in the last second
  double on_route_m_ = 0.0;  // the last place on the original route it drove
  // How far along the original route the drive has come. It never goes back,
  // so each offline stretch and stop command begins and ends once.
  double reached_m_ = 0.0;
  double driven_m_ = 0.0;
  double max_s_ = 0.0;  // the time limit of the drive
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
  LngLat snap_;  // the last snapped or estimated position
  bool has_snap_ = false;
  std::int64_t progress_printed_ = -1;
  bool last_estimated_ = false;
  int reroutes_ = 0;
  int announcements_ = 0;
  int traffic_checks_ = 0;
  int reports_ = 0;
};

}  // namespace kelo::sim
