// kelo-quality: drives one answer many times under one kind of GPS error and
// measures how well the engine guided: reroutes the driver did not need,
// progress that ran ahead of the vehicle, how soon a real detour was seen,
// how early announcements came, how long arrival took and how good the
// arrival times were. One JSON line per drive; scripts/quality gathers them
// into tables.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "drive.h"
#include "gps.h"
#include "json/value.h"
#include "route_model.h"
#include "trips.h"

namespace {

using namespace kelo;
using namespace kelo::sim;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Progress more than this far ahead of the vehicle is a jump.
constexpr double kJumpM = 50.0;

const char* const kUsage =
    R"(usage: kelo-quality (--answer FILE | --tour LEGS:POINTS[:SEED]) [OPTIONS]

  --answer FILE      routing answer to drive
  --tour L:P[:S]     the synthetic tour: L legs of P shape points (towns and
                     highways), seed S
  --noise M          white GPS noise (as kelo-sim)
  --gps MODEL        another kind of GPS error (as kelo-sim), repeatable
  --seeds N          drives with seeds 1..N (default 10)
  --first N          the first seed (default 1)
  --detour           every drive leaves the route at half its length, 300 m
                     to the right, 1200 m long
  --options JSON     options of kelo_new
  --off-route M      the off-route distance the options give (default 40)
  --dwell S          seconds spent at each stop (default 20)
)";

double number_of(const json::Value* v, const char* key) {
  if (v == nullptr) return kNaN;
  const json::Value* x = v->find(key);
  if (x == nullptr) return kNaN;
  return x->number().value_or(kNaN);
}

std::string text_of(const json::Value* v, const char* key) {
  if (v == nullptr) return {};
  const json::Value* x = v->find(key);
  return x && x->string() ? *x->string() : std::string{};
}

struct Pending {
  double target_m;  // where along the original route the maneuver lies
  std::int64_t t;   // when it was announced
  std::string kind;
  double intended_s;
};

// Watches one drive.
class Meter : public DriveObserver {
 public:
  Meter(const OriginalRoute& route, double off_route_m, double pre_s, double alert_s)
      : route_(route), off_route_m_(off_route_m), pre_s_(pre_s), alert_s_(alert_s) {}

  void truth(std::int64_t t, LngLat p, double route_m, bool on_route, double speed) override {
    if (have_truth_) driven_m_ += distance(p, truth_p_);
    truth_p_ = p;
    truth_m_ = route_m;
    max_m_ = std::max(max_m_, route_m);
    // A halt: the vehicle stood still after moving.
    if (speed <= 0.0 && moving_) halt_t_ = t;
    moving_ = speed > 0.0;
    if (!moving_ && halt_t_ < 0) halt_t_ = t;
    if (moving_) halt_t_ = -1;
    // Leaving the road: the vehicle is farther than the off-route distance
    // from the original route.
    if (!on_route && leave_t_ < 0) {
      double m = route_.locate(p, route_m - 500.0, route_m + 3000.0, route_m, off_route_m_);
      if (!std::isfinite(m)) {
        leave_t_ = t;
        leave_driven_m_ = driven_m_;
      }
    }
    for (std::size_t i = 0; i < pending_.size();) {
      if (route_m >= pending_[i].target_m) {
        double lead = static_cast<double>(t - pending_[i].t) / 1000.0;
        leads_.push_back({pending_[i].kind, lead, pending_[i].intended_s});
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    have_truth_ = true;
  }

  void event(std::int64_t t, const json::Value& e) override {
    std::string type = text_of(&e, "type");
    if (type == "progress") {
      const json::Value* pr = e.find("progress");
      progress(t, pr);
    } else if (type == "need_route") {
      if (text_of(&e, "reason") == "off_route") {
        reroutes_.push_back(t);
        if (leave_t_ >= 0 && detect_t_ < 0) {
          detect_t_ = t;
          detect_m_ = driven_m_ - leave_driven_m_;
        }
      }
    } else if (type == "announcement") {
      const json::Value* a = e.find("announcement");
      std::string kind = text_of(a, "kind");
      if ((kind == "pre" || kind == "alert") && std::isfinite(next_m_) &&
          number_of(a, "maneuver") == maneuver_ + 1.0 && number_of(a, "leg") == leg_) {
        // The progress names the maneuver the vehicle is on; the distance it
        // gives is to the one after, which this announcement is about.
        double intended = kind == "pre" ? pre_s_ : alert_s_;
        pending_.push_back({truth_m_ + next_m_, t, kind, intended});
      }
    } else if (type == "arrive") {
      if (halt_t_ >= 0) arrive_delays_.push_back(static_cast<double>(t - halt_t_) / 1000.0);
      if (eta_half_ >= 0) eta_half_err_.push_back((static_cast<double>(t) - eta_half_) / 1000.0);
      if (eta_nine_ >= 0) eta_nine_err_.push_back((static_cast<double>(t) - eta_nine_) / 1000.0);
      eta_half_ = eta_nine_ = -1;
      pending_.clear();
    }
  }

  void progress(std::int64_t t, const json::Value* pr) {
    if (pr == nullptr) return;
    leg_ = number_of(pr, "leg");
    maneuver_ = number_of(pr, "maneuver");
    next_m_ = number_of(pr, "to_next_maneuver_m");
    double along = number_of(pr, "along_leg_m");
    double left = number_of(pr, "leg_left_m");
    double left_s = number_of(pr, "leg_left_s");
    if (leg_ != eta_leg_) {
      eta_leg_ = leg_;
      eta_half_ = eta_nine_ = -1;
      half_done_ = nine_done_ = false;
    }
    double share = along / (along + left);
    if (std::isfinite(share) && std::isfinite(left_s)) {
      if (share >= 0.5 && !half_done_) {
        half_done_ = true;
        eta_half_ = static_cast<double>(t) + left_s * 1000.0;
      }
      if (share >= 0.9 && !nine_done_) {
        nine_done_ = true;
        eta_nine_ = static_cast<double>(t) + left_s * 1000.0;
      }
    }
    // How far ahead of the vehicle the snapped position lies along the route.
    const json::Value* snapped = pr->find("snapped");
    const json::Value* point = snapped ? snapped->find("point") : nullptr;
    if (point == nullptr || leave_t_ >= 0) return;
    LngLat p{number_of(point, "lng"), number_of(point, "lat")};
    double m = route_.locate(p, truth_m_ - 200.0, truth_m_ + 3000.0, truth_m_, 5.0);
    bool jump = std::isfinite(m) && m - truth_m_ > kJumpM;
    if (jump) {
      ++jump_fixes_;
      if (jump_since_ < 0) jump_since_ = t;
      jump_max_s_ = std::max(jump_max_s_, static_cast<double>(t - jump_since_) / 1000.0 + 1.0);
    } else {
      jump_since_ = -1;
    }
  }

  // Whether the fixes of the off-route window before a reroute were all
  // beyond the off-route distance of the route (the rules then demand it).
  int demanded(const Recording& rec, std::int64_t window_ms) const {
    int n = 0;
    for (std::int64_t t : reroutes_) {
      bool all_off = true;
      bool any = false;
      for (const Spot& f : rec.fixes) {
        if (f.t < t - window_ms || f.t > t) continue;
        any = true;
        double m = route_.locate(f.p, -1e9, 1e12, -1e9, off_route_m_);
        if (std::isfinite(m)) {
          all_off = false;
          break;
        }
      }
      if (any && all_off) ++n;
    }
    return n;
  }

  // After leaving the road: the first fix at which the rules allow a new
  // route, the fixes having stayed beyond the off-route distance of the route
  // for 5 s and 3 fixes (-1: never).
  std::int64_t rules_allow(const Recording& rec) const {
    std::int64_t since = -1;
    int count = 0;
    for (const Spot& f : rec.fixes) {
      if (f.t < leave_t_ - 10000) continue;
      double m = route_.locate(f.p, -1e9, 1e12, -1e9, off_route_m_);
      if (std::isfinite(m)) {
        since = -1;
        count = 0;
        continue;
      }
      if (since < 0) since = f.t;
      ++count;
      if (f.t >= leave_t_ && count >= 3 && f.t - since >= 5000) return f.t;
    }
    return -1;
  }

  static double distance(LngLat a, LngLat b) {
    const double k = 6371008.8 * 3.14159265358979323846 / 180.0;
    double x = (a.lng - b.lng) * std::cos((a.lat + b.lat) * 0.5 * 3.14159265358979323846 / 180.0);
    double y = a.lat - b.lat;
    return std::sqrt(x * x + y * y) * k;
  }

  std::string line(std::uint64_t seed, const Recording& rec, bool arrived,
                   std::int64_t window_ms) const {
    std::ostringstream o;
    o.precision(6);
    o << "{\"seed\":" << seed << ",\"km\":" << max_m_ / 1000.0
      << ",\"arrived\":" << (arrived ? "true" : "false") << ",\"reroutes\":" << reroutes_.size()
      << ",\"demanded\":" << demanded(rec, window_ms) << ",\"jump_fixes\":" << jump_fixes_
      << ",\"jump_max_s\":" << jump_max_s_;
    if (leave_t_ >= 0) {
      o << ",\"left_t\":" << leave_t_;
      std::int64_t rules = rules_allow(rec);
      if (rules >= 0) o << ",\"rules_s\":" << static_cast<double>(rules - leave_t_) / 1000.0;
      if (detect_t_ >= 0)
        o << ",\"detect_s\":" << static_cast<double>(detect_t_ - leave_t_) / 1000.0
          << ",\"detect_m\":" << detect_m_;
    }
    o << ",\"leads\":[";
    for (std::size_t i = 0; i < leads_.size(); ++i)
      o << (i ? "," : "") << "[\"" << leads_[i].kind << "\"," << leads_[i].lead << ","
        << leads_[i].intended << "]";
    auto list = [&o](const char* name, const std::vector<double>& v) {
      o << ",\"" << name << "\":[";
      for (std::size_t i = 0; i < v.size(); ++i) o << (i ? "," : "") << v[i];
      o << "]";
    };
    o << "]";
    list("arrive_s", arrive_delays_);
    list("eta_half_s", eta_half_err_);
    list("eta_nine_s", eta_nine_err_);
    o << "}";
    return o.str();
  }

 private:
  struct Lead {
    std::string kind;
    double lead;
    double intended;
  };
  const OriginalRoute& route_;
  double off_route_m_;
  double pre_s_;
  double alert_s_;
  bool have_truth_ = false;
  LngLat truth_p_;
  double truth_m_ = 0.0;
  double max_m_ = 0.0;
  double driven_m_ = 0.0;
  bool moving_ = false;
  std::int64_t halt_t_ = -1;
  std::int64_t leave_t_ = -1;
  double leave_driven_m_ = 0.0;
  std::int64_t detect_t_ = -1;
  double detect_m_ = 0.0;
  std::vector<std::int64_t> reroutes_;
  int jump_fixes_ = 0;
  std::int64_t jump_since_ = -1;
  double jump_max_s_ = 0.0;
  double leg_ = kNaN;
  double maneuver_ = kNaN;
  double next_m_ = kNaN;
  std::vector<Pending> pending_;
  std::vector<Lead> leads_;
  std::vector<double> arrive_delays_;
  double eta_leg_ = kNaN;
  bool half_done_ = false;
  bool nine_done_ = false;
  double eta_half_ = -1;
  double eta_nine_ = -1;
  std::vector<double> eta_half_err_;
  std::vector<double> eta_nine_err_;
};

int fail(const std::string& message) {
  std::cerr << "kelo-quality: " << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Settings set;
  std::string answer_path;
  std::string tour;
  std::uint64_t seeds = 10;
  std::uint64_t first = 1;
  bool detour = false;
  double off_route_m = 40.0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--answer" && value(v)) {
      answer_path = v;
    } else if (a == "--tour" && value(v)) {
      tour = v;
    } else if (a == "--noise" && value(v)) {
      set.noise_m = std::atof(v.c_str());
    } else if (a == "--gps" && value(v)) {
      std::string error;
      if (!parse_gps(v, set.gps, error)) return fail(error);
      if (set.gps.white_m > 0) set.noise_m = set.gps.white_m;
    } else if (a == "--seeds" && value(v)) {
      seeds = std::strtoull(v.c_str(), nullptr, 10);
    } else if (a == "--first" && value(v)) {
      first = std::strtoull(v.c_str(), nullptr, 10);
    } else if (a == "--detour") {
      detour = true;
    } else if (a == "--options" && value(v)) {
      set.options = v;
    } else if (a == "--dwell" && value(v)) {
      set.dwell_s = std::atof(v.c_str());
    } else if (a == "--off-route" && value(v)) {
      off_route_m = std::atof(v.c_str());
    } else {
      return fail("unknown or incomplete argument " + a);
    }
  }
  std::string text;
  if (!answer_path.empty()) {
    text = bench::read_file(answer_path);
    if (text.empty()) return fail("cannot read " + answer_path);
  } else if (!tour.empty()) {
    bench::LongRoutePlan plan;
    unsigned seed = 0;
    int n = std::sscanf(tour.c_str(), "%d:%d:%u", &plan.legs, &plan.points_per_leg, &seed);
    if (n < 2 || plan.legs < 1 || plan.points_per_leg < 10) return fail("--tour needs L:P[:S]");
    if (n == 3) plan.seed = seed;
    text = bench::make_long_route_answer(plan);
  } else {
    return fail("an answer or a tour is needed");
  }
  Result<OriginalRoute> route = OriginalRoute::read(text, {}, true);
  if (!route) return fail(route.error());
  if (detour) set.detours.push_back({route->length_m() / 2.0, 1200.0, 300.0});
  std::ostream null(nullptr);
  for (std::uint64_t s = first; s < first + seeds; ++s) {
    set.seed = s;
    Meter meter(*route, off_route_m, 12.0, 60.0);
    set.observer = &meter;
    Drive drive(set, *route, null);
    if (!drive.open(false)) return fail("the options do not decode");
    drive.run();
    std::cout << meter.line(s, drive.recording(), drive.arrived(), 5000) << "\n";
    std::cout.flush();
  }
  return 0;
}
