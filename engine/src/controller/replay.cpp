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

// The one journal format this version writes and reads.
constexpr std::int64_t kFormat = 1;

// Restores what the header carries.
bool restore(Controller& c, const json::Value& carried) {
  if (!carried.is_object()) return false;
  // An id that cannot be read leaves the new controller's own next_id in place, whereas now and
  // last_reroute take whatever the reader returns.
  if (auto id = journal_u64(carried.find("next_id"))) c.next_id = *id;
  c.now = journal_i64(carried.find("now"));
  if (const json::Value* t = carried.find("ticking"); t && t->boolean()) c.ticking = *t->boolean();
  if (const json::Value* l = carried.find("last"); l && !l->is_null()) c.last = read_fix(l);
  c.last_reroute = journal_i64(carried.find("last_reroute"));
  if (const json::Value* m = carried.find("motion"))
    if (!motion_from_json(*m, c.motion)) return false;
  return true;
}

// Why a header cannot be replayed; empty when it can.
std::string header_fault(const json::Value& header) {
  const json::Value* format = header.find("journal");
  std::optional<std::int64_t> n = journal_i64(format);
  if (!n) return "the header's \"journal\" is not a format number";
  if (*n != kFormat)
    return "journal format " + std::to_string(*n) + ", which this version cannot read (it reads " +
           std::to_string(kFormat) + ")";
  const json::Value* state = header.find("state");
  if (!state || !state->string()) return "the header has no state";
  if (!header.find("options")) return "the header has no options";
  return {};
}

// Reads the call line of the command named `name` and runs it; false when no
// command has that name. `error` receives a fault of the line.
template <class... C>
bool replay_call(std::tuple<C...>*, std::string_view name, const json::Value& line, Controller& c,
                 Events& events, std::string& error) {
  // The pointer only carries the command type into the lambda; it is null and never dereferenced.
  auto one = [&]<class Command>(Command*) {
    if (Command::kName != name) return false;
    Result<Command> command = Command::read(line);
    if (command)
      c.execute(*command, events);
    else
      error = command.error();
    return true;
  };
  // The fold stops at the first command whose name matches. A matched line that does not decode
  // still gives true, so the caller must look at `error` as well.
  return (one(static_cast<C*>(nullptr)) || ...);
}

// The calls that begin a run afresh, whatever came before.
bool begins_run(std::string_view call) {
  return call == cmd::Start::kName || call == cmd::StartFreeDrive::kName ||
         call == cmd::Stop::kName;
}

}  // namespace

JournalReplay replay_journal_text(std::string_view text) {
  JournalReplay r;
  std::unique_ptr<Controller> c;
  Events events;
  std::size_t line_no = 0;
  auto fail = [&](const std::string& why) {
    r.fault = "line " + std::to_string(line_no) + ": " + why;
    return std::move(r);
  };
  // The stretch of calls after a header written during a run, while it lasts.
  UnknownRun* unknown = nullptr;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    const bool last = end == std::string_view::npos;
    text = last ? std::string_view() : text.substr(end + 1);
    ++line_no;
    if (line.empty()) continue;
    std::string error;
    std::optional<json::Value> v = json::parse(line, &error);
    if (!v && last) {
      // Every line the library writes ends with a line feed, and a line cut
      // short is never whole JSON.
      r.cut = true;
      return fail("the journal ends inside this line (it was cut short while it was saved): " +
                  error);
    }
    if (!v || !v->is_object()) return fail(v ? "not an object" : error);
    if (v->find("journal")) {
      if (std::string why = header_fault(*v); !why.empty()) return fail(why);
      const json::Value* options_value = v->find("options");
      std::optional<NavOptions> options = decode_options(json::to_text(*options_value));
      if (!options) return fail("options do not decode");
      c = std::make_unique<Controller>(*options);
      if (!restore(*c, v->find("carried") ? *v->find("carried") : json::Value()))
        return fail("carried state does not decode");
      ++r.headers;
      unknown = nullptr;
      const std::string& state = *v->find("state")->string();
      if (state != mode_name(Mode::Idle)) {
        r.unknown.push_back(UnknownRun{line_no, state});
        unknown = &r.unknown.back();
      }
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
    r.results.push_back(out.str());
    r.lines.push_back(line_no);
    if (unknown) {
      if (unknown->calls++ == 0) unknown->first_line = line_no;
      unknown->last_line = line_no;
      if (begins_run(*call->string())) {
        unknown->ended = true;
        unknown = nullptr;
      }
    }
  }
  return r;
}

Result<std::vector<std::string>> replay_journal(std::string_view text) {
  JournalReplay r = replay_journal_text(text);
  if (r.fault) return Result<std::vector<std::string>>::failure(*r.fault);
  return std::move(r.results);
}

}  // namespace kelo
