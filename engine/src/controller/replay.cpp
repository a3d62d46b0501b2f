#include "controller/replay.h"

#include <cmath>
#include <memory>

#include "controller/controller.h"
#include "json/reader.h"
#include "json/writer.h"
#include "wire/options.h"

namespace kelo {

namespace {

std::optional<std::int64_t> as_i64(const json::Value* v) {
  if (!v) return std::nullopt;
  if (const std::int64_t* i = v->int_value()) return *i;
  if (const std::uint64_t* u = v->uint_value(); u && *u <= INT64_MAX)
    return static_cast<std::int64_t>(*u);
  return std::nullopt;
}

std::optional<std::uint64_t> as_u64(const json::Value* v) {
  if (!v) return std::nullopt;
  if (const std::uint64_t* u = v->uint_value()) return *u;
  return std::nullopt;
}

// A number written by the journal: a double, an integer, or null for NaN.
std::optional<double> as_number(const json::Value* v) {
  if (!v) return std::nullopt;
  return v->number();
}

double number_or_nan(const json::Value* v) {
  std::optional<double> d = as_number(v);
  return d ? *d : std::nan("");
}

std::optional<Fix> read_fix(const json::Value* v) {
  if (!v || !v->is_object()) return std::nullopt;
  Fix f;
  const json::Value* at = v->find("at");
  std::optional<std::int64_t> time = as_i64(v->find("time"));
  if (!at || !time) return std::nullopt;
  f.lng = number_or_nan(at->find("lng"));
  f.lat = number_or_nan(at->find("lat"));
  f.time = *time;
  f.speed = as_number(v->find("speed"));
  f.course = as_number(v->find("course"));
  f.accuracy = as_number(v->find("accuracy"));
  return f;
}

std::string text_of(const json::Value* v) {
  return v ? json::to_text(*v) : std::string();
}

const std::string* string_of(const json::Value* v) {
  return v ? v->string() : nullptr;
}

// Restores what the header carries.
bool restore(Controller& c, const json::Value& carried) {
  if (!carried.is_object()) return false;
  if (auto id = as_u64(carried.find("next_id"))) c.next_id = *id;
  c.now = as_i64(carried.find("now"));
  if (const json::Value* t = carried.find("ticking"); t && t->boolean()) c.ticking = *t->boolean();
  if (const json::Value* l = carried.find("last"); l && !l->is_null()) c.last = read_fix(l);
  if (auto r = as_i64(carried.find("last_reroute"))) c.last_reroute = *r;
  if (const json::Value* m = carried.find("motion"))
    if (!motion_from_json(*m, c.motion)) return false;
  return true;
}

}  // namespace

Result<std::vector<std::string>> replay_journal(std::string_view text) {
  using R = Result<std::vector<std::string>>;
  std::vector<std::string> results;
  std::unique_ptr<Controller> c;
  Events events;
  std::size_t line_no = 0;
  auto fail = [&](const std::string& why) {
    return R::failure("line " + std::to_string(line_no) + ": " + why);
  };
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_no;
    if (line.empty()) continue;
    std::string error;
    std::optional<json::Value> v = json::parse(line, &error);
    if (!v || !v->is_object()) return fail(v ? "not an object" : error);
    if (v->find("journal")) {
      std::optional<NavOptions> options = decode_options(text_of(v->find("options")));
      if (!options) return fail("options do not decode");
      c = std::make_unique<Controller>(*options);
      if (!restore(*c, v->find("carried") ? *v->find("carried") : json::Value()))
        return fail("carried state does not decode");
      continue;
    }
    if (!c) return fail("a call before the header");
    const std::string* call = string_of(v->find("call"));
    if (!call) return fail("no call name");
    events.clear();
    const std::string& name = *call;
    auto id = as_u64(v->find("id"));
    if (name == "start") {
      Result<StartParams> p = read_start_params(text_of(v->find("params")));
      if (!p) return fail("start parameters: " + p.error());
      c->start(*p, events);
    } else if (name == "start_free_drive") {
      Result<FreeDriveParams> p = read_free_drive_params(text_of(v->find("params")));
      if (!p) return fail("free drive parameters: " + p.error());
      c->start_free_drive(*p, events);
    } else if (name == "stop") {
      c->stop(events);
    } else if (name == "fix") {
      std::optional<Fix> f = read_fix(v->find("fix"));
      if (!f) return fail("no fix");
      c->update(*f, events);
    } else if (name == "tick") {
      auto t = as_i64(v->find("time_ms"));
      if (!t) return fail("no time_ms");
      c->tick(*t, events);
    } else if (name == "motion") {
      const json::Value* m = v->find("m");
      const json::Array* a = m ? m->array() : nullptr;
      if (!a || a->size() != 4 || !as_i64(&(*a)[0])) return fail("no motion sample");
      c->motion_sample(*as_i64(&(*a)[0]), number_or_nan(&(*a)[1]), number_or_nan(&(*a)[2]),
                       number_or_nan(&(*a)[3]));
    } else if (name == "route_answer" || name == "match_answer") {
      if (!id) return fail("no id");
      std::string answer;
      if (const json::Value* a = v->find("answer"))
        answer = json::to_text(*a);
      else if (const std::string* t = string_of(v->find("text")))
        answer = *t;
      else
        return fail("no answer");
      if (name == "route_answer")
        c->route_answer(*id, answer, events);
      else
        c->match_answer(*id, answer, events);
    } else if (name == "route_failed" || name == "match_failed") {
      if (!id) return fail("no id");
      if (name == "route_failed")
        c->route_failed(*id, events);
      else
        c->match_failed(*id, events);
    } else if (name == "set_stops_left") {
      Result<std::vector<NavStop>> stops = read_stop_list(text_of(v->find("stops")));
      if (!stops) return fail("stops: " + stops.error());
      c->set_stops(*stops, events);
    } else if (name == "set_avoid") {
      Result<std::vector<std::string>> words = read_avoid_list(text_of(v->find("avoid")));
      if (!words) return fail("avoid: " + words.error());
      c->set_avoid(*words, events);
    } else if (name == "skip_stop" || name == "complete_stop" || name == "reopen_stop") {
      const std::string* stop = string_of(v->find("id"));
      if (!stop) return fail("no stop id");
      if (name == "skip_stop")
        c->skip_stop(*stop, events);
      else if (name == "complete_stop")
        c->complete_stop(*stop, events);
      else
        c->reopen_stop(*stop, events);
    } else if (name == "complete_stops") {
      Result<std::vector<std::string>> ids = read_stop_ids(text_of(v->find("ids")));
      if (!ids) return fail("stop ids: " + ids.error());
      c->complete_stops(*ids, events);
    } else if (name == "accept_faster") {
      c->accept_faster(events);
    } else if (name == "choose_alternative") {
      auto index = as_u64(v->find("index"));
      if (!index || *index > UINT32_MAX) return fail("no index");
      c->choose_alternative(static_cast<std::uint32_t>(*index), events);
    } else if (name == "reports_off") {
      c->reports_off(events);
    } else {
      return fail("unknown call " + name);
    }
    std::string out;
    events_to_json_array(out, events);
    results.push_back(std::move(out));
  }
  return results;
}

}  // namespace kelo
