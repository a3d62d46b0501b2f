#include "controller/replay.h"

#include <memory>
#include <tuple>

#include "controller/controller.h"
#include "json/reader.h"
#include "json/writer.h"
#include "wire/journal.h"
#include "wire/options.h"

namespace kelo {

namespace {

// Restores what the header carries.
bool restore(Controller& c, const json::Value& carried) {
  if (!carried.is_object()) return false;
  if (auto id = journal_u64(carried.find("next_id"))) c.next_id = *id;
  c.now = journal_i64(carried.find("now"));
  if (const json::Value* t = carried.find("ticking"); t && t->boolean()) c.ticking = *t->boolean();
  if (const json::Value* l = carried.find("last"); l && !l->is_null()) c.last = read_fix(l);
  c.last_reroute = journal_i64(carried.find("last_reroute"));
  if (const json::Value* m = carried.find("motion"))
    if (!motion_from_json(*m, c.motion)) return false;
  return true;
}

// Reads the call line of the command named `name` and runs it; false when no
// command has that name. `error` receives a fault of the line.
template <class... C>
bool replay_call(std::tuple<C...>*, std::string_view name, const json::Value& line, Controller& c,
                 Events& events, std::string& error) {
  auto one = [&]<class Command>(Command*) {
    if (Command::kName != name) return false;
    Result<Command> command = Command::read(line);
    if (command)
      c.execute(*command, events);
    else
      error = command.error();
    return true;
  };
  return (one(static_cast<C*>(nullptr)) || ...);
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
      const json::Value* options_value = v->find("options");
      std::optional<NavOptions> options =
          decode_options(options_value ? json::to_text(*options_value) : std::string());
      if (!options) return fail("options do not decode");
      c = std::make_unique<Controller>(*options);
      if (!restore(*c, v->find("carried") ? *v->find("carried") : json::Value()))
        return fail("carried state does not decode");
      continue;
    }
    if (!c) return fail("a call before the header");
    const json::Value* call = v->find("call");
    if (!call || !call->string()) return fail("no call name");
    events.clear();
    if (!replay_call(static_cast<cmd::All*>(nullptr), *call->string(), *v, *c, events, error))
      return fail("unknown call " + *call->string());
    if (!error.empty()) return fail(error);
    json::Buffer out;
    events_to_json_array(out, events);
    results.push_back(out.str());
  }
  return results;
}

}  // namespace kelo
