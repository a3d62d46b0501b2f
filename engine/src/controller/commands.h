// The host's commands, each described once: its name in the journal, whether
// it carries a time of its own, whether the report step closes it, how its
// input is written into its journal line and read back from one. What it does
// is the Controller's `apply` overload for it; Controller::execute runs the
// cycle every command shares, and the replay finds a command by its name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/result.h"
#include "json/document.h"
#include "json/value.h"
#include "json/writer.h"
#include "model/inputs.h"

namespace kelo {

// Writes one call line: "call" with the command's name, then "t" (the clock
// before the command) unless the command carries its own time, then the
// command's input keys, all in ascending byte order. The input keys are given
// in ascending order; "call" and "t" are slotted in among them.
class JournalLine {
 public:
  JournalLine(json::Buffer& out, std::string_view call, bool own_time,
              std::optional<std::int64_t> now);

  // Writes the key (a literal of the command's own) and, with
  // `write(json::Writer&)`, its value.
  template <std::size_t N, class F>
  JournalLine& field(const char (&key)[N], F&& write) {
    before(std::string_view(key, N - 1));
    w_.key(key);
    write(w_);
    return *this;
  }
  void finish();

 private:
  void before(std::string_view key);

  json::Writer w_;
  std::string_view call_;
  std::optional<std::int64_t> now_;
  bool call_left_ = true;
  bool t_left_;
};

namespace cmd {

// Each command: kName, kOwnTime (the command brings its own time, so the line
// has no "t"), kReport (the report step closes it), write() the input keys,
// read() the command back from a parsed journal line (or its fault).

struct Start {
  static constexpr std::string_view kName = "start";
  static constexpr bool kOwnTime = false;
  static constexpr bool kReport = true;
  StartParams params;
  void write(JournalLine& line) const;
  static Result<Start> read(const json::Value& line);
};

struct StartFreeDrive {
  static constexpr std::string_view kName = "start_free_drive";
  static constexpr bool kOwnTime = false;
  static constexpr bool kReport = true;
  FreeDriveParams params;
  void write(JournalLine& line) const;
  static Result<StartFreeDrive> read(const json::Value& line);
};

struct Stop {
  static constexpr std::string_view kName = "stop";
  static constexpr bool kOwnTime = false;
  static constexpr bool kReport = true;
  void write(JournalLine&) const {}
  static Result<Stop> read(const json::Value&) { return Stop{}; }
};

struct Update {
  static constexpr std::string_view kName = "fix";
  static constexpr bool kOwnTime = true;
  static constexpr bool kReport = true;
  Fix fix;
  void write(JournalLine& line) const;
  static Result<Update> read(const json::Value& line);
};

struct Tick {
  static constexpr std::string_view kName = "tick";
  static constexpr bool kOwnTime = true;
  static constexpr bool kReport = true;
  std::int64_t time_ms = 0;
  void write(JournalLine& line) const;
  static Result<Tick> read(const json::Value& line);
};

// A motion-sensor sample; the accelerations were already made finite.
struct Motion {
  static constexpr std::string_view kName = "motion";
  static constexpr bool kOwnTime = true;
  static constexpr bool kReport = false;
  std::int64_t time_ms = 0;
  double yaw_rate = 0.0;
  double acc_x = 0.0;
  double acc_y = 0.0;
  void write(JournalLine& line) const;
  static Result<Motion> read(const json::Value& line);
};

// An answer of the routing or the matching service. The text is parsed once,
// when the command is made: the journal keeps the parsed value (or the text
// when it is no JSON) and the operation reads the document. A command made
// from the host's text views it (the text must outlive the command); one read
// from a journal line owns the text it re-made from the line's value.
struct ServiceAnswer {
  ServiceAnswer(std::uint64_t id, std::string_view text)
      : id(id), text(text), answer(json::parse_document(text)) {}
  ServiceAnswer(std::uint64_t id, std::unique_ptr<std::string> owned)
      : owned(std::move(owned)), id(id), text(*this->owned), answer(json::parse_document(text)) {}
  std::unique_ptr<std::string> owned;  // on the heap: moving the command keeps the views good
  std::uint64_t id;
  std::string_view text;
  std::optional<json::Document> answer;
  void write(JournalLine& line) const;
  // The answer as a node; nothing for a text that is no JSON.
  json::Node root() const { return answer ? answer->root() : json::Node(); }

 protected:
  // The id and the text of a journal line, or the fault.
  static Result<std::pair<std::uint64_t, std::string>> read_parts(const json::Value& line);
};

struct RouteAnswer : ServiceAnswer {
  static constexpr std::string_view kName = "route_answer";
  static constexpr bool kOwnTime = false;
  static constexpr bool kReport = true;
  using ServiceAnswer::ServiceAnswer;
  static Result<RouteAnswer> read(const json::Value& line);
};

struct MatchAnswer : ServiceAnswer {
  static constexpr std::string_view kName = "match_answer";
  static constexpr bool kOwnTime = false;
  static constexpr bool kReport = true;
  using ServiceAnswer::ServiceAnswer;
  static Result<MatchAnswer> read(const json::Value& line);
};

struct RouteFailed {
  static constexpr std::string_view kName = "route_failed";
  static constexpr bool kOwnTime = false;
  static constexpr bool kReport = true;
  std::uint64_t id = 0;
  void write(JournalLine& line) const;
  static Result<RouteFailed> read(const json::Value& line);
};

struct MatchFailed {
  static constexpr std::string_view kName = "match_failed";
  static constexpr bool kOwnTime = false;
  static constexpr bool kReport = true;
  std::uint64_t id = 0;
  void write(JournalLine& line) const;
  static Result<MatchFailed> read(const json::Value& line);
};

// kelo_set_stops: the stops still to serve, replaced.
struct SetStops {
  static constexpr std::string_view kName = "set_stops_left";
  static constexpr bool kOwnTime = false;
  static constexpr bool kReport = true;
  std::vector<NavStop> stops;
  void write(JournalLine& line) const;
  static Result<SetStops> read(const json::Value& line);
};

struct SetAvoid {
  static constexpr std::string_view kName = "set_avoid";
  static constexpr bool kOwnTime = false;
  static constexpr bool kReport = true;
  std::vector<std::string> avoid;  // as decoded, before the reduction
  void write(JournalLine& line) const;
  static Result<SetAvoid> read(const json::Value& line);
};

// The three commands on one stop id.
template <class Self>
struct OnStop {
  static constexpr bool kOwnTime = false;
  static constexpr bool kReport = true;
  std::string id;
  void write(JournalLine& line) const;
  static Result<Self> read(const json::Value& line);
};

struct SkipStop : OnStop<SkipStop> {
  static constexpr std::string_view kName = "skip_stop";
};
struct CompleteStop : OnStop<CompleteStop> {
  static constexpr std::string_view kName = "complete_stop";
};
struct ReopenStop : OnStop<ReopenStop> {
  static constexpr std::string_view kName = "reopen_stop";
};

struct CompleteStops {
  static constexpr std::string_view kName = "complete_stops";
  static constexpr bool kOwnTime = false;
  static constexpr bool kReport = true;
  std::vector<std::string> ids;
  void write(JournalLine& line) const;
  static Result<CompleteStops> read(const json::Value& line);
};

struct AcceptFaster {
  static constexpr std::string_view kName = "accept_faster";
  static constexpr bool kOwnTime = false;
  static constexpr bool kReport = true;
  void write(JournalLine&) const {}
  static Result<AcceptFaster> read(const json::Value&) { return AcceptFaster{}; }
};

struct ChooseAlternative {
  static constexpr std::string_view kName = "choose_alternative";
  static constexpr bool kOwnTime = false;
  static constexpr bool kReport = true;
  std::uint32_t index = 0;
  void write(JournalLine& line) const;
  static Result<ChooseAlternative> read(const json::Value& line);
};

struct ReportsOff {
  static constexpr std::string_view kName = "reports_off";
  static constexpr bool kOwnTime = false;
  static constexpr bool kReport = false;
  void write(JournalLine&) const {}
  static Result<ReportsOff> read(const json::Value&) { return ReportsOff{}; }
};

// Every command, for the replay's lookup by name.
using All = std::tuple<Start, StartFreeDrive, Stop, Update, Tick, Motion, RouteAnswer, RouteFailed,
                       MatchAnswer, MatchFailed, SetStops, SetAvoid, SkipStop, CompleteStop,
                       CompleteStops, ReopenStop, AcceptFaster, ChooseAlternative, ReportsOff>;

}  // namespace cmd

}  // namespace kelo
