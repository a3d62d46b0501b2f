// The 29 exported C functions: handle and text checks, decoding of the JSON
// inputs, and turning the controller's events into the returned text. Nothing
// thrown inside may cross this boundary and no export may end the host's
// process: a heap exhausted inside a command (a huge answer on a phone, say)
// makes the command answer the error "out of memory", and when not even that
// text can be allocated the export returns NULL.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "controller/controller.h"
#include "json/utf8.h"
#include "json/writer.h"
#include "kelo.h"
#include "wire/events.h"
#include "wire/inputs.h"
#include "wire/language.h"
#include "wire/options.h"
#include "wire/route_json.h"

struct kelo_controller {
  explicit kelo_controller(kelo::NavOptions o) : controller(o) {}
  kelo::Controller controller;
  // Reused from command to command. Between commands it holds the events of
  // commands whose answer could not be written for want of memory: the
  // controller acted on them, so they are handed over first, in order, with
  // the next answer that carries events.
  kelo::Events events;
  // The first `held` events are such events; a progress event among them
  // points at its own copy in `held_progress` (the controller's progress
  // record is rewritten by the next fix).
  std::size_t held = 0;
  std::list<kelo::Progress> held_progress;
  kelo::json::Buffer out;  // reused output buffer
};

namespace {

// A text longer than this is handed to the host in the block it was written
// in, not copied (a "route" event may be tens of megabytes; a fix with 200
// stops writes about 12 KB): the block goes with it, and the next command
// starts a new one. Shorter texts are copied, and the block stays.
constexpr std::size_t kCopyOutputBytes = 4 * 1024;
// A block handed over with more room than this is given back down to its
// text's size, so that the host does not hold megabytes it never reads.
constexpr std::size_t kSlackBytes = 64 * 1024;
// Room the output buffer starts with: the answer to a fix with 200 stops
// (about 12 KB) fits, so that a drive's fixes do not grow it step by step.
constexpr std::size_t kFirstOutputBytes = 16 * 1024;

// The host's text: the bytes up to the first NUL, or nothing when the pointer
// is NULL or the bytes are not valid UTF-8.
std::optional<std::string_view> text_arg(const char* s) {
  if (s == nullptr) return std::nullopt;
  std::string_view v(s);
  if (!kelo::json::valid_utf8(v)) return std::nullopt;
  return v;
}

// A newly allocated NUL-terminated copy; NULL when the text holds a NUL byte.
char* give(std::string_view s) {
  if (s.find('\0') != std::string_view::npos) return nullptr;
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

// The text of a buffer, in the block it was written in (given back down to
// the text's size when `fit` is set); NULL when the text holds a NUL byte.
char* hand_over(kelo::json::Buffer& out, bool fit = true) {
  if (std::memchr(out.data(), '\0', out.size()) != nullptr) return nullptr;
  char* p = out.release(fit);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

char* error_result(std::string_view message) {
  kelo::json::Buffer out;
  kelo::json::Writer w(out);
  w.begin_array().begin_object().key("message").string(message).key("type").string("error");
  w.end_object().end_array();
  return hand_over(out);
}

char* events_result(kelo_controller* h) {
  h->out.clear();
  const std::size_t hint = kelo::events_text_size_hint(h->events);
  h->out.reserve(hint > kFirstOutputBytes ? hint : kFirstOutputBytes);
  kelo::events_to_json_array(h->out, h->events);
  char* text = h->out.size() > kCopyOutputBytes
                   ? hand_over(h->out, h->out.capacity() - h->out.size() > kSlackBytes)
                   : give(h->out.view());
  // Only now are the events the host's.
  h->events.clear();
  h->held = 0;
  h->held_progress.clear();
  return text;
}

// After a command that ran out of memory: the events still in the list were
// decided (a command cut short inside the controller has already taken its
// own back), so they are kept for the next answer. A progress event gets a
// copy of its record; when not even that copy can be made, the event is
// dropped (the next fix's progress supersedes it) rather than left pointing
// at a record that changes.
static_assert(std::is_nothrow_move_assignable_v<kelo::Event>);
void hold_events(kelo_controller* h) noexcept {
  kelo::Events& events = h->events;
  std::size_t kept = h->held;
  for (std::size_t i = h->held; i < events.size(); ++i) {
    auto* p = std::get_if<kelo::ev::ProgressEv>(&events[i]);
    bool keep = true;
    if (p != nullptr && p->progress != nullptr) {
      try {
        p->progress = &h->held_progress.emplace_back(*p->progress);
      } catch (...) {
        keep = false;
      }
    }
    if (keep) {
      if (kept != i) events[kept] = std::move(events[i]);
      ++kept;
    }
  }
  events.erase(events.begin() + static_cast<std::ptrdiff_t>(kept), events.end());
  h->held = kept;
}

char* out_of_memory() noexcept {
  try {
    return error_result("out of memory");
  } catch (...) {
    return nullptr;
  }
}

// Runs an export's body. The engine throws nothing but the standard
// library's std::bad_alloc (and std::length_error for sizes beyond any heap),
// both of which mean the memory ran out, and the host gets the error instead
// of the answer. The controller keeps working: a command fails before
// anything changes when the input could not be read, a command cut short
// inside the controller leaves no change half made and takes back its events,
// and the events of a command that ran but whose answer (or report) could not
// be made are held for the next answer.
template <class Body>
char* guarded(kelo_controller* h, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    if (h != nullptr) {
      h->out.clear();
      hold_events(h);
    }
    return out_of_memory();
  }
}

std::optional<double> present(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

constexpr std::string_view kNoController = "no controller";

}  // namespace

extern "C" {

const char* kelo_version(void) noexcept {
  return KELO_VERSION_STRING;
}

kelo_controller* kelo_new(const char* options) noexcept {
  try {
    std::optional<std::string_view> text = text_arg(options);
    std::optional<kelo::NavOptions> o =
        text ? kelo::decode_options(*text) : std::optional<kelo::NavOptions>(kelo::NavOptions{});
    if (!o) return nullptr;
    return new kelo_controller(*o);
  } catch (...) {
    return nullptr;  // no memory for a controller
  }
}

void kelo_free(kelo_controller* h) noexcept {
  delete h;
}

void kelo_free_string(char* s) noexcept {
  std::free(s);
}

char* kelo_start(kelo_controller* h, const char* params) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    std::optional<std::string_view> text = text_arg(params);
    if (!text) return error_result("no start parameters");
    kelo::Result<kelo::StartParams> p = kelo::read_start_params(*text);
    if (!p) return error_result("start parameters: " + p.error());
    h->controller.execute(kelo::cmd::Start{std::move(*p)}, h->events);
    return events_result(h);
  });
}

char* kelo_start_free_drive(kelo_controller* h, const char* params) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    std::optional<std::string_view> text = text_arg(params);
    kelo::Result<kelo::FreeDriveParams> p =
        text ? kelo::read_free_drive_params(*text) : kelo::Result(kelo::FreeDriveParams{});
    if (!p) return error_result("free drive parameters: " + p.error());
    h->controller.execute(kelo::cmd::StartFreeDrive{std::move(*p)}, h->events);
    return events_result(h);
  });
}

char* kelo_stop(kelo_controller* h) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    h->controller.execute(kelo::cmd::Stop{}, h->events);
    return events_result(h);
  });
}

char* kelo_update(kelo_controller* h, uint64_t time_ms, double lng, double lat, double speed,
                  double course, double accuracy) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    // A position that is no number cannot be followed, and would reach the
    // routing service as null coordinates in the next request.
    if (!std::isfinite(lng) || !std::isfinite(lat)) return error_result("no position");
    kelo::Fix fix;
    fix.speed = present(speed);
    fix.course = present(course);
    fix.accuracy = present(accuracy);
    fix.lng = lng;
    fix.lat = lat;
    fix.time = static_cast<std::int64_t>(time_ms);  // the same 64 bits, read as signed
    h->controller.execute(kelo::cmd::Update{fix}, h->events);
    return events_result(h);
  });
}

char* kelo_tick(kelo_controller* h, int64_t time_ms) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    h->controller.execute(kelo::cmd::Tick{time_ms}, h->events);
    return events_result(h);
  });
}

char* kelo_motion(kelo_controller* h, int64_t time_ms, double yaw_rate, double acc_x,
                  double acc_y) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    h->controller.execute(kelo::cmd::Motion{time_ms, yaw_rate, std::isfinite(acc_x) ? acc_x : 0.0,
                                            std::isfinite(acc_y) ? acc_y : 0.0},
                          h->events);
    return give("[]");
  });
}

char* kelo_route_answer(kelo_controller* h, uint64_t id, const char* answer) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    std::optional<std::string_view> text = text_arg(answer);
    if (text)
      h->controller.execute(kelo::cmd::RouteAnswer(id, *text), h->events);
    else
      h->controller.execute(kelo::cmd::RouteFailed{id}, h->events);
    return events_result(h);
  });
}

char* kelo_route_failed(kelo_controller* h, uint64_t id) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    h->controller.execute(kelo::cmd::RouteFailed{id}, h->events);
    return events_result(h);
  });
}

char* kelo_match_answer(kelo_controller* h, uint64_t id, const char* answer) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    std::optional<std::string_view> text = text_arg(answer);
    if (text)
      h->controller.execute(kelo::cmd::MatchAnswer(id, *text), h->events);
    else
      h->controller.execute(kelo::cmd::MatchFailed{id}, h->events);
    return events_result(h);
  });
}

char* kelo_match_failed(kelo_controller* h, uint64_t id) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    h->controller.execute(kelo::cmd::MatchFailed{id}, h->events);
    return events_result(h);
  });
}

char* kelo_set_stops(kelo_controller* h, const char* stops) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    std::optional<std::string_view> text = text_arg(stops);
    if (!text) return error_result("no stops");
    auto list = kelo::read_stop_list(*text);
    if (!list) return error_result("stops: " + list.error());
    h->controller.execute(kelo::cmd::SetStops{std::move(*list)}, h->events);
    return events_result(h);
  });
}

char* kelo_set_avoid(kelo_controller* h, const char* avoid) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    std::optional<std::string_view> text = text_arg(avoid);
    if (!text) return error_result("no avoid list");
    auto words = kelo::read_avoid_list(*text);
    if (!words) return error_result("avoid: " + words.error());
    h->controller.execute(kelo::cmd::SetAvoid{std::move(*words)}, h->events);
    return events_result(h);
  });
}

char* kelo_skip_stop(kelo_controller* h, const char* stop_id) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    std::optional<std::string_view> id = text_arg(stop_id);
    if (!id) return error_result("no stop id");
    h->controller.execute(kelo::cmd::SkipStop{{std::string(*id)}}, h->events);
    return events_result(h);
  });
}

char* kelo_complete_stop(kelo_controller* h, const char* stop_id) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    std::optional<std::string_view> id = text_arg(stop_id);
    if (!id) return error_result("no stop id");
    h->controller.execute(kelo::cmd::CompleteStop{{std::string(*id)}}, h->events);
    return events_result(h);
  });
}

char* kelo_complete_stops(kelo_controller* h, const char* stop_ids) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    std::optional<std::string_view> text = text_arg(stop_ids);
    if (!text) return error_result("no stop ids");
    auto ids = kelo::read_stop_ids(*text);
    if (!ids) return error_result("stop ids: " + ids.error());
    h->controller.execute(kelo::cmd::CompleteStops{std::move(*ids)}, h->events);
    return events_result(h);
  });
}

char* kelo_reopen_stop(kelo_controller* h, const char* stop_id) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    std::optional<std::string_view> id = text_arg(stop_id);
    if (!id) return error_result("no stop id");
    h->controller.execute(kelo::cmd::ReopenStop{{std::string(*id)}}, h->events);
    return events_result(h);
  });
}

char* kelo_accept_faster(kelo_controller* h) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    h->controller.execute(kelo::cmd::AcceptFaster{}, h->events);
    return events_result(h);
  });
}

char* kelo_choose_alternative(kelo_controller* h, uint32_t index) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    h->controller.execute(kelo::cmd::ChooseAlternative{index}, h->events);
    return events_result(h);
  });
}

char* kelo_reports_off(kelo_controller* h) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return error_result(kNoController);
    h->controller.execute(kelo::cmd::ReportsOff{}, h->events);
    return give("[]");
  });
}

void kelo_journal(kelo_controller* h, bool on) noexcept {
  if (h == nullptr) return;
  try {
    h->controller.journal(on);
  } catch (...) {
    // No memory for the header: the journal stays off.
  }
}

char* kelo_journal_take(kelo_controller* h) noexcept {
  return guarded(h, [&]() -> char* {
    if (h == nullptr) return give("");
    return h->controller.journal_take();
  });
}

char* kelo_language_for(const char* locale) noexcept {
  // The choice allocates nothing, so that every answer is the right tag: only
  // its copy for the host can fail, and then there is nothing to answer with.
  try {
    return give(kelo::language_for(text_arg(locale).value_or(std::string_view())));
  } catch (...) {
    return nullptr;
  }
}

char* kelo_route_parse(const char* answer) noexcept {
  // Out of memory, the answer keeps its shape: the error object, whose
  // "error" the host reads as for any answer that gives no route.
  try {
    kelo::json::Buffer out = kelo::route_parse_text(text_arg(answer));
    return hand_over(out);
  } catch (...) {
  }
  try {
    kelo::json::Buffer out = kelo::route_parse_error("out of memory");
    return hand_over(out);
  } catch (...) {
    return nullptr;
  }
}

// A stop list has no error of its shape (an error object in it would read as
// a stop), so out of memory a query returns NULL, as every export does when
// no text can be allocated; it changes nothing and holds no events back.
char* kelo_stop_states(kelo_controller* h) noexcept {
  try {
    if (h == nullptr) return give("[]");
    kelo::json::Buffer out;
    h->controller.write_stop_states(out);
    return hand_over(out);
  } catch (...) {
    return nullptr;
  }
}

char* kelo_stops_left(kelo_controller* h) noexcept {
  try {
    if (h == nullptr) return give("[]");
    kelo::json::Buffer out;
    h->controller.write_stops_left(out);
    return hand_over(out);
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
