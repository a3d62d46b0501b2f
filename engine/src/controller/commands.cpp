#include "controller/commands.h"

#include <cstdint>

#include "json/writer.h"
#include "wire/inputs.h"
#include "wire/journal.h"

namespace kelo {

JournalLine::JournalLine(json::Buffer& out, std::string_view call, bool own_time,
                         std::optional<std::int64_t> now)
    : w_(out), call_(call), now_(now), t_left_(!own_time) {
  w_.begin_object();
}

void JournalLine::before(std::string_view key) {
  if (call_left_ && std::string_view("call") < key) {
    w_.key("call").name(call_);
    call_left_ = false;
  }
  if (t_left_ && std::string_view("t") < key) {
    w_.key("t");
    if (now_)
      w_.int64(*now_);
    else
      w_.null();
    t_left_ = false;
  }
}

void JournalLine::finish() {
  before("\x7f");  // after every key written here
  w_.end_object();
}

namespace cmd {

namespace {

// The text of a value, for the readers that take the host's text.
std::string text_of(const json::Value* v) {
  return v ? json::to_text(*v) : std::string();
}

template <class T>
Result<T> fail(std::string why) {
  return Result<T>::failure(std::move(why));
}

}  // namespace

void Start::write(JournalLine& line) const {
  line.field("params", [&](json::Writer& w) { write_start_params(w, params); });
}

Result<Start> Start::read(const json::Value& line) {
  Result<StartParams> p = read_start_params(text_of(line.find("params")));
  if (!p) return fail<Start>("start parameters: " + p.error());
  return Start{std::move(*p)};
}

void StartFreeDrive::write(JournalLine& line) const {
  line.field("params", [&](json::Writer& w) { write_free_drive_params(w, params); });
}

Result<StartFreeDrive> StartFreeDrive::read(const json::Value& line) {
  Result<FreeDriveParams> p = read_free_drive_params(text_of(line.find("params")));
  if (!p) return fail<StartFreeDrive>("free drive parameters: " + p.error());
  return StartFreeDrive{std::move(*p)};
}

void Update::write(JournalLine& line) const {
  line.field("fix", [&](json::Writer& w) { write_fix(w, fix); });
}

Result<Update> Update::read(const json::Value& line) {
  std::optional<Fix> f = read_fix(line.find("fix"));
  if (!f) return fail<Update>("no fix");
  return Update{*f};
}

void Tick::write(JournalLine& line) const {
  line.field("time_ms", [&](json::Writer& w) { w.int64(time_ms); });
}

Result<Tick> Tick::read(const json::Value& line) {
  std::optional<std::int64_t> t = journal_i64(line.find("time_ms"));
  if (!t) return fail<Tick>("no time_ms");
  return Tick{*t};
}

void Motion::write(JournalLine& line) const {
  line.field("m", [&](json::Writer& w) {
    w.begin_array().int64(time_ms).number(yaw_rate).number(acc_x).number(acc_y).end_array();
  });
}

Result<Motion> Motion::read(const json::Value& line) {
  const json::Value* m = line.find("m");
  const json::Array* a = m ? m->array() : nullptr;
  if (!a || a->size() != 4 || !journal_i64(&(*a)[0])) return fail<Motion>("no motion sample");
  return Motion{*journal_i64(&(*a)[0]), journal_number(&(*a)[1]), journal_number(&(*a)[2]),
                journal_number(&(*a)[3])};
}

void ServiceAnswer::write(JournalLine& line) const {
  if (answer) line.field("answer", [&](json::Writer& w) { w.value(answer->root().to_value()); });
  line.field("id", [&](json::Writer& w) { w.uint64(id); });
  if (!answer) line.field("text", [&](json::Writer& w) { w.string(text); });
}

Result<std::pair<std::uint64_t, std::string>> ServiceAnswer::read_parts(const json::Value& line) {
  using R = Result<std::pair<std::uint64_t, std::string>>;
  std::optional<std::uint64_t> id = journal_u64(line.find("id"));
  if (!id) return R::failure("no id");
  if (const json::Value* a = line.find("answer")) return std::pair(*id, json::to_text(*a));
  const json::Value* t = line.find("text");
  if (t && t->string()) return std::pair(*id, *t->string());
  return R::failure("no answer");
}

Result<RouteAnswer> RouteAnswer::read(const json::Value& line) {
  auto parts = read_parts(line);
  if (!parts) return fail<RouteAnswer>(parts.error());
  return RouteAnswer(parts->first, std::make_unique<std::string>(std::move(parts->second)));
}

Result<MatchAnswer> MatchAnswer::read(const json::Value& line) {
  auto parts = read_parts(line);
  if (!parts) return fail<MatchAnswer>(parts.error());
  return MatchAnswer(parts->first, std::make_unique<std::string>(std::move(parts->second)));
}

void RouteFailed::write(JournalLine& line) const {
  line.field("id", [&](json::Writer& w) { w.uint64(id); });
}

Result<RouteFailed> RouteFailed::read(const json::Value& line) {
  std::optional<std::uint64_t> id = journal_u64(line.find("id"));
  if (!id) return fail<RouteFailed>("no id");
  return RouteFailed{*id};
}

void MatchFailed::write(JournalLine& line) const {
  line.field("id", [&](json::Writer& w) { w.uint64(id); });
}

Result<MatchFailed> MatchFailed::read(const json::Value& line) {
  std::optional<std::uint64_t> id = journal_u64(line.find("id"));
  if (!id) return fail<MatchFailed>("no id");
  return MatchFailed{*id};
}

void SetStops::write(JournalLine& line) const {
  line.field("stops", [&](json::Writer& w) { write_stops(w, stops); });
}

Result<SetStops> SetStops::read(const json::Value& line) {
  Result<std::vector<NavStop>> stops = read_stop_list(text_of(line.find("stops")));
  if (!stops) return fail<SetStops>("stops: " + stops.error());
  return SetStops{std::move(*stops)};
}

void SetAvoid::write(JournalLine& line) const {
  line.field("avoid", [&](json::Writer& w) { write_strings(w, avoid); });
}

Result<SetAvoid> SetAvoid::read(const json::Value& line) {
  Result<std::vector<std::string>> words = read_avoid_list(text_of(line.find("avoid")));
  if (!words) return fail<SetAvoid>("avoid: " + words.error());
  return SetAvoid{std::move(*words)};
}

template <class Self>
void OnStop<Self>::write(JournalLine& line) const {
  line.field("id", [&](json::Writer& w) { w.string(id); });
}

template <class Self>
Result<Self> OnStop<Self>::read(const json::Value& line) {
  const json::Value* id = line.find("id");
  if (!id || !id->string()) return fail<Self>("no stop id");
  Self s;
  s.id = *id->string();
  return s;
}

template struct OnStop<SkipStop>;
template struct OnStop<CompleteStop>;
template struct OnStop<ReopenStop>;

void CompleteStops::write(JournalLine& line) const {
  line.field("ids", [&](json::Writer& w) { write_strings(w, ids); });
}

Result<CompleteStops> CompleteStops::read(const json::Value& line) {
  Result<std::vector<std::string>> ids = read_stop_ids(text_of(line.find("ids")));
  if (!ids) return fail<CompleteStops>("stop ids: " + ids.error());
  return CompleteStops{std::move(*ids)};
}

void ChooseAlternative::write(JournalLine& line) const {
  line.field("index", [&](json::Writer& w) { w.uint64(index); });
}

Result<ChooseAlternative> ChooseAlternative::read(const json::Value& line) {
  std::optional<std::uint64_t> index = journal_u64(line.find("index"));
  if (!index || *index > UINT32_MAX) return fail<ChooseAlternative>("no index");
  return ChooseAlternative{static_cast<std::uint32_t>(*index)};
}

}  // namespace cmd

}  // namespace kelo
