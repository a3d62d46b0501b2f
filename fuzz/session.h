// One controller driven through the C exports by a fuzz target. Every result
// is checked for its documented shape and freed; the ids of the requests the
// controller asks for are remembered so that answers can be given to them.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "answers.h"
#include "check.h"
#include "kelo.h"

namespace kelo::fuzz {

class Session {
 public:
  explicit Session(const char* options = nullptr) : h_(kelo_new(options)) {}
  ~Session() { kelo_free(h_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return h_ != nullptr; }
  kelo_controller* handle() { return h_; }

  // Checks and frees an event array; remembers the last request in it.
  json::Value events(char* result, std::string_view what) {
    std::string text = take(result, what);
    check(text);
    return parse_or_fail(text);
  }

  // The same for a caller that keeps only the text: returns it, and tells
  // whether it is a refusal (a lone error event).
  std::string events_text(char* result, std::string_view what, bool& refused) {
    std::string text = take(result, what);
    refused = check(text);
    return text;
  }

  std::uint64_t last_id() const { return last_id_; }
  bool last_is_match() const { return last_is_match_; }

  json::Value start(const std::string& params) {
    return events(kelo_start(h_, params.c_str()), "start");
  }
  json::Value answer(std::uint64_t id, const std::string& text) {
    return events(kelo_route_answer(h_, id, text.c_str()), "route answer");
  }
  json::Value match(std::uint64_t id, const std::string& text) {
    return events(kelo_match_answer(h_, id, text.c_str()), "match answer");
  }
  json::Value fix(std::int64_t t, LngLat p, double speed = 12.0, double course = 0.0,
                  double accuracy = 5.0) {
    return events(
        kelo_update(h_, static_cast<std::uint64_t>(t), p.lng, p.lat, speed, course, accuracy),
        "update");
  }
  json::Value tick(std::int64_t t) { return events(kelo_tick(h_, t), "tick"); }

  // The queries and the journal, checked.
  void queries() {
    check_stop_query(take(kelo_stop_states(h_), "stop states"));
    check_stop_query(take(kelo_stops_left(h_), "stops left"));
  }
  std::vector<std::string> journal() {
    return check_journal(take(kelo_journal_take(h_), "journal"));
  }

  // Drives along `points` at about 12 m/s, one fix a second, answering every
  // request with `answer_text` (route) or the first match answer; ticks in
  // between, and a pause long enough to lose the signal halfway.
  void drive(const std::vector<LngLat>& points, std::int64_t& t, const std::string& answer_text,
             std::size_t max_fixes = 40) {
    if (points.empty()) return;
    std::size_t fixes = 0;
    for (std::size_t i = 0; i + 1 < points.size() && fixes < max_fixes; ++i) {
      LngLat a = points[i], b = points[i + 1];
      double d = std::hypot(b.lat - a.lat, (b.lng - a.lng) * 0.6) * 111000.0;
      int steps = d > 12.0 ? static_cast<int>(std::fmin(d / 12.0, 20.0)) : 1;
      for (int k = 0; k < steps && fixes < max_fixes; ++k, ++fixes) {
        double f = static_cast<double>(k) / steps;
        LngLat p{a.lng + f * (b.lng - a.lng), a.lat + f * (b.lat - a.lat)};
        t += 1000;
        fix(t, p);
        if (fixes == max_fixes / 2) {
          for (int s = 1; s <= 4; ++s) tick(t + s * 1500);
          t += 6000;
        }
        answer_pending(answer_text);
      }
    }
  }

  // Answers the last request, if any was made since the previous answer.
  void answer_pending(const std::string& route_text) {
    if (last_id_ == answered_) return;
    answered_ = last_id_;
    if (last_is_match_)
      match(last_id_, match_answers().front());
    else
      answer(last_id_, route_text);
  }

 private:
  bool check(std::string_view text) {
    std::optional<Request> request;
    bool refused = check_event_array(text, &request);
    if (request) {
      last_id_ = request->id;
      last_is_match_ = request->match;
    }
    return refused;
  }

  kelo_controller* h_;
  std::uint64_t last_id_ = 0;
  bool last_is_match_ = false;
  std::uint64_t answered_ = 0;
};

inline const Answer& answer_named(std::string_view name) {
  for (const Answer& a : route_answers())
    if (a.name == name) return a;
  return route_answers().front();
}

// Start parameters with stops at the given positions.
inline std::string start_params(LngLat from, const std::vector<LngLat>& stops,
                                const std::string& more = "") {
  std::string s = "{\"from\":{\"lng\":" + std::to_string(from.lng) +
                  ",\"lat\":" + std::to_string(from.lat) + "},\"stops\":[";
  for (std::size_t i = 0; i < stops.size(); ++i) {
    if (i) s += ",";
    s += "{\"id\":\"s" + std::to_string(i) + "\",\"at\":[" + std::to_string(stops[i].lng) + "," +
         std::to_string(stops[i].lat) + "]}";
  }
  s += "]";
  if (!more.empty()) s += "," + more;
  return s + "}";
}

}  // namespace kelo::fuzz
