// A sequence of commands on one controller, decoded from the fuzz input:
// starts, routing and matching answers (from an answer source, or raw bytes),
// failures, fixes and ticks with arbitrary doubles and 64-bit times, motion
// samples, stop commands, offers, the journal and the queries. Every result
// must have its documented shape. For one input in eight the journal runs
// from the first command on, and replaying it at the end must give back
// every event array the drive returned.
//
// The answers come from a Source: `first(head, in)` gives the answer of the
// first start, `pick(in)` any later one; both return references that stay
// valid for the whole run.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "controller/replay.h"
#include "session.h"

namespace kelo::fuzz {

// Typical texts the commands pick from.
namespace picks {

inline constexpr const char* kOptions[] = {
    nullptr,
    "{\"continuous\":true}",
    "{\"auto_traffic_reroute\":true,\"traffic_check_ms\":3000,\"share_speeds\":true}",
    "{\"power\":\"saving\",\"calm_after_ms\":0,\"calm_speed\":100,\"calm_maneuver_m\":0}",
    "{\"lost_after_ms\":0,\"lost_decay_ms\":0,\"lost_max_m\":1e308,\"off_route_fixes\":0,"
    "\"off_route_ms\":0,\"reroute_gap_ms\":0,\"arrive_ms\":0,\"speeding_after_ms\":0}",
    "{\"lost_after_ms\":18446744073709551615,\"report_every_ms\":18446744073709551615,"
    "\"arrive_ms\":18446744073709551615,\"alternatives_window_ms\":18446744073709551615,"
    "\"traffic_check_ms\":18446744073709551615,\"speeding_after_ms\":18446744073709551615,"
    "\"calm_after_ms\":18446744073709551615,\"reroute_gap_ms\":18446744073709551615,"
    "\"off_route_ms\":18446744073709551615,\"lost_decay_ms\":18446744073709551615,"
    "\"off_route_fixes\":4294967295}",
    "{\"off_route_m\":-1,\"arrive_m\":1e308,\"approach_m\":-1e308,\"left_m\":0,"
    "\"pre_seconds\":1e308,\"alert_min_m\":-5,\"speeding_margin_kph\":-100,\"motion\":false,"
    "\"against_speed\":-1,\"arrive_speed\":1e308,\"faster_share\":-1}",
    "{\"report_every_ms\":0,\"share_speeds\":true,\"continuous\":true,\"faster_by_s\":0,"
    "\"faster_share\":0,\"alternatives_window_m\":1e9,\"traffic_check_ms\":1}",
};

inline constexpr const char* kStopIds[] = {"s0", "s1", "s2", "end", "12,-7", "stop-1", "", "s0"};
inline constexpr const char* kAvoid[] = {"tolls", "highways", "ferries", "unpaved", "Tolls", ""};
inline constexpr const char* kFreeDrive[] = {
    nullptr, "", "{\"costing\":\"bicycle\",\"language\":\"de-DE\",\"extra\":{\"a\":[1,2]}}",
    "[\"auto\",\"en-US\",\"miles\",{}]", "  \u00a0 "};

}  // namespace picks

template <class Source>
class CommandRun {
 public:
  // At most `max_steps` commands, each of which may be a short drive of up to
  // `max_drive` fixes.
  CommandRun(Source& source, const std::uint8_t* data, std::size_t size, int max_steps = 160,
             int max_drive = 24)
      : source_(source),
        in_(data, size),
        max_steps_(max_steps),
        max_drive_(max_drive),
        replay_(replay_asked(data, size)) {}

  void go() {
    const std::uint8_t head = in_.ConsumeIntegral<std::uint8_t>();
    const char* options = picks::kOptions[head % std::size(picks::kOptions)];
    Session s(options);
    if (!s.ok()) fail("built-in options refused", options ? options : "(null)");
    s_ = &s;
    if (replay_) kelo_journal(s.handle(), true);
    current_ = &source_.first(head, in_);
    for (int n = 0; n < max_steps_ && in_.remaining_bytes() > 0; ++n) step();
    s.queries();
    if (replay_) check_replay();
    s_ = nullptr;
  }

 private:
  // Whether the input records the journal and replays it: one input in
  // eight, by a hash of all its bytes. A replay costs more than the drive
  // it repeats, and an input that journals reaches more code than one that
  // does not; were it one bit of the input, the fuzzer would keep mostly
  // inputs with that bit set and replay nearly every run.
  KELO_FUZZ_UNTRACED static bool replay_asked(const std::uint8_t* data, std::size_t size) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return (h >> 29) == 0;
  }

  // Checks one command's result and keeps it for the replay check.
  void run(char* result, std::string_view what) {
    bool refused = false;
    std::string text = s_->events_text(result, what, refused);
    if (replay_ && !refused) results_.push_back(std::move(text));
  }

  double any_double() {
    switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        return std::numeric_limits<double>::quiet_NaN();
      case 1:
        return std::numeric_limits<double>::infinity();
      case 2:
        return -std::numeric_limits<double>::infinity();
      case 3:
        return std::numeric_limits<double>::max();
      case 4:
        return -std::numeric_limits<double>::denorm_min();
      default:
        return in_.ConsumeFloatingPoint<double>();
    }
  }

  // A value from a short list of typical ones, or anything.
  double pick(std::initializer_list<double> typical) {
    std::size_t i = in_.ConsumeIntegralInRange<std::size_t>(0, typical.size());
    if (i == typical.size()) return any_double();
    return typical.begin()[i];
  }

  std::int64_t next_time() {
    switch (in_.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
        return in_.ConsumeIntegral<std::int64_t>();
      case 1:
        t_ = sat_add(t_, -in_.ConsumeIntegralInRange<std::int64_t>(0, 100000));
        return t_;
      case 2:
        t_ = sat_add(t_, in_.ConsumeIntegralInRange<std::int64_t>(0, 400000000));
        return t_;
      case 3:
        return std::numeric_limits<std::int64_t>::max();
      case 4:
        return std::numeric_limits<std::int64_t>::min();
      default:
        t_ = sat_add(t_, in_.ConsumeIntegralInRange<std::int64_t>(0, 3000));
        return t_;
    }
  }

  static std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
      return b > 0 ? std::numeric_limits<std::int64_t>::max()
                   : std::numeric_limits<std::int64_t>::min();
    return r;
  }

  const std::vector<LngLat>& points() const { return current_->points; }

  // A position near the current route, or anywhere.
  LngLat position() {
    int how = in_.ConsumeIntegralInRange<int>(0, 15);
    if (how == 0) return {any_double(), any_double()};
    const std::vector<LngLat>& p = points();
    if (how == 1) cursor_ = in_.ConsumeIntegralInRange<std::size_t>(0, p.size() - 1);
    if (how == 2 && cursor_ + 1 < p.size()) ++cursor_;
    LngLat base = p[cursor_ % p.size()];
    double north = 0, east = 0;
    if (how >= 3 && how < 7) {
      north = in_.ConsumeIntegralInRange<int>(-60, 60);
      east = in_.ConsumeIntegralInRange<int>(-80, 80);
    } else if (how == 7) {
      north = in_.ConsumeIntegralInRange<int>(-5000, 5000);
      east = in_.ConsumeIntegralInRange<int>(-5000, 5000);
    }
    return moved(base, north, east);
  }

  void fix() {
    std::int64_t t = next_time();
    LngLat p = position();
    double speed = pick({12.0, 0.0, 30.0, 1.0, std::nan("")});
    double course = pick({0.0, 90.0, 180.0, 359.9, std::nan("")});
    double accuracy = pick({5.0, 5.0, 60.0, std::nan("")});
    run(kelo_update(s_->handle(), static_cast<std::uint64_t>(t), p.lng, p.lat, speed, course,
                    accuracy),
        "update");
  }

  // Several fixes along the current route, one second apart.
  void drive() {
    const std::vector<LngLat>& p = points();
    int n = in_.ConsumeIntegralInRange<int>(1, max_drive_);
    double speed = pick({12.0, 25.0, 1.0, 0.0});
    for (int i = 0; i < n && cursor_ + 1 < p.size(); ++i) {
      t_ = sat_add(t_, 1000);
      sub_ += 0.34;
      if (sub_ >= 1.0) {
        sub_ = 0;
        ++cursor_;
        if (cursor_ + 1 >= p.size()) break;
      }
      LngLat a = p[cursor_], b = p[cursor_ + 1];
      LngLat q{a.lng + sub_ * (b.lng - a.lng), a.lat + sub_ * (b.lat - a.lat)};
      run(kelo_update(s_->handle(), static_cast<std::uint64_t>(t_), q.lng, q.lat, speed, 0.0, 5.0),
          "update");
      if (in_.ConsumeBool()) answer_new();
    }
  }

  std::uint64_t request_id() {
    switch (in_.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        return in_.ConsumeIntegral<std::uint64_t>();
      case 1:
        return s_->last_id() - 1;
      default:
        return s_->last_id();
    }
  }

  std::string stop_id() {
    if (in_.ConsumeIntegralInRange<int>(0, 7) == 0) return in_.ConsumeRandomLengthString(16);
    return picks::kStopIds[in_.ConsumeIntegralInRange<std::size_t>(0,
                                                                   std::size(picks::kStopIds) - 1)];
  }

  // A stop list near the current route.
  std::string stops_json() {
    const std::vector<LngLat>& stops = current_->stops;
    std::string out = "[";
    int n = in_.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < n; ++i) {
      if (i) out += ",";
      LngLat at =
          stops.empty() ? points().back() : stops[std::min<std::size_t>(i, stops.size() - 1)];
      if (in_.ConsumeIntegralInRange<int>(0, 5) == 0) at = position();
      out += "{\"id\":" + kelo::json::debug_quote(stop_id()) +
             ",\"at\":{\"lng\":" + std::to_string(at.lng) + ",\"lat\":" + std::to_string(at.lat) +
             "}";
      switch (in_.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
          out += ",\"approach_m\":500,\"arrive_m\":8";
          break;
        case 1:
          out += ",\"approach\":{\"walk_m\":40,\"portal\":{\"lng\":" + std::to_string(at.lng) +
                 ",\"lat\":" + std::to_string(at.lat + 0.0003) + "}},\"extra\":{\"k\":1}";
          break;
        case 2:
          out += ",\"order_ids\":[1,-9223372036854775808],\"stop_number\":7,\"is_end\":true";
          break;
        default:
          break;
      }
      out += "}";
    }
    return out + "]";
  }

  std::string word_list(const char* const* words, std::size_t count) {
    std::string out = "[";
    int n = in_.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < n; ++i) {
      if (i) out += ",";
      out += kelo::json::debug_quote(words[in_.ConsumeIntegralInRange<std::size_t>(0, count - 1)]);
    }
    return out + "]";
  }

  void choose_answer() {
    current_ = &source_.pick(in_);
    cursor_ = 0;
    sub_ = 0;
  }

  // Answers the last request with a fitting answer, answered before or not.
  void answer_last() {
    if (s_->last_id() == 0) return;
    answered_ = s_->last_id();
    if (s_->last_is_match())
      run(kelo_match_answer(s_->handle(), s_->last_id(), match_answers()[0].c_str()), "match");
    else
      run(kelo_route_answer(s_->handle(), s_->last_id(), current_->text.c_str()), "answer");
  }

  // The same for a request not answered yet, as a host answers while driving.
  void answer_new() {
    if (s_->last_id() != answered_) answer_last();
  }

  void start() {
    choose_answer();
    std::string more = "\"alternatives\":" + std::to_string(in_.ConsumeIntegralInRange<int>(0, 3));
    more += ",\"avoid\":" + word_list(picks::kAvoid, std::size(picks::kAvoid));
    if (in_.ConsumeBool())
      more += ",\"heading\":" + std::to_string(in_.ConsumeIntegralInRange<int>(0, 359));
    std::string params = "{\"from\":{\"lng\":" + std::to_string(points().front().lng) +
                         ",\"lat\":" + std::to_string(points().front().lat) +
                         "},\"stops\":" + stops_json() + "," + more + "}";
    run(kelo_start(s_->handle(), params.c_str()), "start");
  }

  void step() {
    kelo_controller* h = s_->handle();
    switch (in_.ConsumeIntegralInRange<int>(0, 24)) {
      case 0:
        start();
        break;
      case 1: {
        std::uint64_t id = request_id();
        int which = in_.ConsumeIntegralInRange<int>(0, 5);
        if (which == 0) {
          run(kelo_route_answer(h, id, nullptr), "answer (none)");
        } else if (which == 1) {
          std::string raw = in_.ConsumeRandomLengthString(256);
          run(kelo_route_answer(h, id, raw.c_str()), "answer (raw)");
        } else {
          if (which == 2) choose_answer();
          run(kelo_route_answer(h, id, current_->text.c_str()), "answer");
        }
        break;
      }
      case 2:
        run(kelo_route_failed(h, request_id()), "route failed");
        break;
      case 3: {
        std::uint64_t id = request_id();
        int which = in_.ConsumeIntegralInRange<int>(0, 9);
        if (which == 0) {
          run(kelo_match_answer(h, id, nullptr), "match (none)");
        } else if (which == 1) {
          std::string raw = in_.ConsumeRandomLengthString(256);
          run(kelo_match_answer(h, id, raw.c_str()), "match (raw)");
        } else {
          const std::string& m =
              match_answers()[static_cast<std::size_t>(which - 2) % match_answers().size()];
          run(kelo_match_answer(h, id, m.c_str()), "match");
        }
        break;
      }
      case 4:
        run(kelo_match_failed(h, request_id()), "match failed");
        break;
      case 5: {
        const char* p = picks::kFreeDrive[in_.ConsumeIntegralInRange<std::size_t>(
            0, std::size(picks::kFreeDrive) - 1)];
        run(kelo_start_free_drive(h, p), "free drive");
        current_ = &route_answer_for_free_drive();
        cursor_ = 0;
        break;
      }
      case 6:
      case 7:
      case 8:
        fix();
        break;
      case 9:
        run(kelo_tick(h, next_time()), "tick");
        break;
      case 10: {
        std::int64_t t = next_time();
        double yaw = pick({0.0, 5.0, -20.0, 90.0});
        double ax = pick({0.0, 0.5, -2.0}), ay = pick({0.0, 0.3, 1.0});
        char* r = kelo_motion(h, t, yaw, ax, ay);
        if (r == nullptr || std::string_view(r) != "[]")
          fail("motion did not return []", r ? r : "");
        results_.push_back("[]");
        kelo_free_string(r);
        break;
      }
      case 11:
        run(kelo_skip_stop(h, stop_id().c_str()), "skip stop");
        break;
      case 12:
        run(kelo_complete_stop(h, stop_id().c_str()), "complete stop");
        break;
      case 13:
        run(kelo_reopen_stop(h, stop_id().c_str()), "reopen stop");
        break;
      case 14: {
        std::string ids = word_list(picks::kStopIds, std::size(picks::kStopIds));
        run(kelo_complete_stops(h, ids.c_str()), "complete stops");
        break;
      }
      case 15:
        run(kelo_set_stops(h, stops_json().c_str()), "set stops");
        break;
      case 16:
        run(kelo_set_avoid(h, word_list(picks::kAvoid, std::size(picks::kAvoid)).c_str()),
            "set avoid");
        break;
      case 17:
        run(kelo_accept_faster(h), "accept faster");
        break;
      case 18: {
        std::uint32_t index = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<std::uint32_t>(0, 3)
                                                : in_.ConsumeIntegral<std::uint32_t>();
        run(kelo_choose_alternative(h, index), "choose alternative");
        break;
      }
      case 19: {
        char* r = kelo_reports_off(h);
        if (r == nullptr || std::string_view(r) != "[]")
          fail("reports off did not return []", r ? r : "");
        results_.push_back("[]");
        kelo_free_string(r);
        break;
      }
      case 20:
        run(kelo_stop(h), "stop");
        break;
      case 21:
        if (replay_) {
          journal_ += take(kelo_journal_take(h), "journal");
        } else if (in_.ConsumeBool()) {
          kelo_journal(h, in_.ConsumeBool());
        } else {
          check_journal(take(kelo_journal_take(h), "journal"));
        }
        break;
      case 22:
        s_->queries();
        break;
      case 23:
        drive();
        break;
      default:
        answer_last();
        break;
    }
  }

  // Free drive follows the synthetic roads around the origin.
  static const Answer& route_answer_for_free_drive() { return answer_named("tunnel"); }

  void check_replay() {
    journal_ += take(kelo_journal_take(s_->handle()), "journal");
    check_journal(journal_);
    kelo::Result<std::vector<std::string>> replayed = kelo::replay_journal(journal_);
    if (!replayed) fail("the journal does not replay: " + replayed.error(), journal_);
    if (replayed->size() != results_.size())
      fail("the replay gave " + std::to_string(replayed->size()) + " results for " +
               std::to_string(results_.size()) + " commands",
           journal_);
    for (std::size_t i = 0; i < results_.size(); ++i) {
      if ((*replayed)[i] != results_[i])
        fail("command " + std::to_string(i) + " replays differently:\n  drive:  " + results_[i] +
                 "\n  replay: " + (*replayed)[i],
             journal_);
    }
  }

  Source& source_;
  FuzzedDataProvider in_;
  int max_steps_;
  int max_drive_;
  Session* s_ = nullptr;
  const Answer* current_ = nullptr;
  std::size_t cursor_ = 0;
  double sub_ = 0;
  std::uint64_t answered_ = 0;
  std::int64_t t_ = 1700000000000;
  const bool replay_;
  std::vector<std::string> results_;
  std::string journal_;
};

}  // namespace kelo::fuzz
