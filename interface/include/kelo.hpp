// kelo.hpp — a header-only C++17 wrapper of kelo.h.
//
// kelo::Controller owns one handle: it is created with the options, freed when
// the object goes, and can be moved but not copied. Every command returns the
// engine's result as a std::string (the returned C string is freed at once),
// and takes its texts as std::string_view, copied into a NUL-terminated string
// for the call.
//
//   kelo::Controller nav(R"({"arrive_m": 30})");
//   if (!nav) { /* the options did not decode */ }
//   std::string events = nav.start(R"({"from": [13.388, 52.517], "stops": [...]})");
//
// Errors are values, as in kelo.h: a command that cannot run answers an array
// of one error event, [{"message":"...","type":"error"}]; kelo::error_message
// tells such a result apart and gives its message. Beyond the engine's own:
//   - A text that holds a NUL byte cannot be passed as a C string without
//     losing its end, so the wrapper refuses it without calling the engine:
//     the command answers the error "text holds a NUL byte" (kelo::nul_message)
//     and nothing changes.
//   - A NULL result of the library (no memory left even for its error text)
//     becomes the error "out of memory".
//   - A default-constructed, moved-from or refused controller holds no handle;
//     its commands answer the engine's error "no controller".
//
// The wrapper throws nothing of its own. A host built with exceptions that
// wants them defines KELO_HPP_EXCEPTIONS before including this header: then
// refused options throw kelo::Error from the constructor and every error
// result throws kelo::Error carrying the message. (std::string may still throw
// std::bad_alloc when the host's heap runs out; without exceptions that ends
// the program, as every standard container does.)
//
// Threads: as kelo.h — calls on one controller must not overlap; controllers
// may be used on different threads at once.
#ifndef KELO_HPP
#define KELO_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "kelo.h"

#ifdef KELO_HPP_EXCEPTIONS
#include <stdexcept>
#endif

namespace kelo {

// The message of the error a text with a NUL byte gets.
inline constexpr std::string_view nul_message = "text holds a NUL byte";

// The message of an error result, or an empty view when `result` is not one.
// An error result is exactly one object whose first key is "message" (keys
// come in byte order, and no other event has that key).
inline std::string_view error_message(std::string_view result) noexcept {
  constexpr std::string_view head = "[{\"message\":\"";
  constexpr std::string_view tail = "\",\"type\":\"error\"}]";
  if (result.size() < head.size() + tail.size() || result.substr(0, head.size()) != head ||
      result.substr(result.size() - tail.size()) != tail) {
    return {};
  }
  return result.substr(head.size(), result.size() - head.size() - tail.size());
}

// True when `result` is an error result.
inline bool is_error(std::string_view result) noexcept {
  return result.substr(0, 13) == "[{\"message\":\"";
}

#ifdef KELO_HPP_EXCEPTIONS
// An error result, or options that do not decode. what() is the message as the
// engine wrote it (JSON string escapes included).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
#endif

// The library's version, "MAJOR.MINOR.PATCH" (static text).
inline std::string_view version() noexcept {
  return kelo_version();
}

namespace detail {

inline std::string error_result(std::string_view message) {
  std::string out = "[{\"message\":\"";
  out += message;
  out += "\",\"type\":\"error\"}]";
  return out;
}

inline bool has_nul(std::string_view text) noexcept {
  return text.find('\0') != std::string_view::npos;
}

// Copies the library's string and frees it.
inline std::string take(char* text) {
  if (text == nullptr) {
    return error_result("out of memory");
  }
  std::string out(text);
  kelo_free_string(text);
  return out;
}

// A command's result: thrown as kelo::Error when the host asked for exceptions.
inline std::string checked(std::string result) {
#ifdef KELO_HPP_EXCEPTIONS
  if (is_error(result)) {
    throw Error(std::string(error_message(result)));
  }
#endif
  return result;
}

inline std::string call(char* text) {
  return checked(take(text));
}

// Calls `f` with `text` as a NUL-terminated string, or refuses a text with a
// NUL byte.
template <class F>
std::string with_text(std::string_view text, F&& f) {
  if (has_nul(text)) {
    return checked(error_result(nul_message));
  }
  const std::string copy(text);
  return call(std::forward<F>(f)(copy.c_str()));
}

}  // namespace detail

// The narrative language tag for a device locale ("de_AT" gives "de-DE"). A
// locale with a NUL byte counts as none given ("en-US").
inline std::string language_for(std::string_view locale) {
  if (detail::has_nul(locale)) {
    return detail::take(kelo_language_for(nullptr));
  }
  const std::string copy(locale);
  return detail::take(kelo_language_for(copy.c_str()));
}

// Reads a routing answer without a controller: the route object, or
// {"error": text} (also for an answer with a NUL byte).
inline std::string route_parse(std::string_view answer) {
  if (detail::has_nul(answer)) {
    return "{\"error\":\"" + std::string(nul_message) + "\"}";
  }
  const std::string copy(answer);
  return detail::take(kelo_route_parse(copy.c_str()));
}

class Controller {
 public:
  // No handle: every command answers "no controller".
  Controller() noexcept = default;

  // A controller with these options (empty or blank: all defaults). When they
  // do not decode (or hold a NUL byte) the controller has no handle: test it
  // with operator bool, or define KELO_HPP_EXCEPTIONS to have it throw.
  explicit Controller(std::string_view options) {
    if (!detail::has_nul(options)) {
      const std::string copy(options);
      handle_ = kelo_new(copy.c_str());
    }
#ifdef KELO_HPP_EXCEPTIONS
    if (handle_ == nullptr) {
      throw Error("options do not decode");
    }
#endif
  }

  // Takes over a handle from kelo_new (NULL: none).
  static Controller adopt(kelo_controller* handle) noexcept {
    Controller c;
    c.handle_ = handle;
    return c;
  }

  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;
  Controller(Controller&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Controller& operator=(Controller&& other) noexcept {
    if (this != &other) {
      kelo_free(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~Controller() {
    kelo_free(handle_);
  }

  explicit operator bool() const noexcept {
    return handle_ != nullptr;
  }
  kelo_controller* handle() const noexcept {
    return handle_;
  }
  // Gives the handle up; the caller frees it with kelo_free.
  kelo_controller* release() noexcept {
    return std::exchange(handle_, nullptr);
  }

  // Start parameters JSON {"from", "heading", "stops", ...}.
  std::string start(std::string_view params) {
    return detail::with_text(params, [this](const char* s) { return kelo_start(handle_, s); });
  }
  // Free-drive parameters JSON; empty: the defaults.
  std::string start_free_drive(std::string_view params = {}) {
    return detail::with_text(params,
                             [this](const char* s) { return kelo_start_free_drive(handle_, s); });
  }
  std::string stop() {
    return detail::call(kelo_stop(handle_));
  }

  // A fix: time in ms, position in degrees, speed in m/s, course in degrees,
  // accuracy in m; NaN for an unknown speed, course or accuracy.
  std::string update(std::uint64_t time_ms, double lng, double lat, double speed, double course,
                     double accuracy) {
    return detail::call(kelo_update(handle_, time_ms, lng, lat, speed, course, accuracy));
  }
  std::string tick(std::int64_t time_ms) {
    return detail::call(kelo_tick(handle_, time_ms));
  }
  std::string motion(std::int64_t time_ms, double yaw_rate, double acc_x, double acc_y) {
    return detail::call(kelo_motion(handle_, time_ms, yaw_rate, acc_x, acc_y));
  }

  // The routing service's answer text to the "need_route" with this id.
  std::string route_answer(std::uint64_t id, std::string_view answer) {
    return detail::with_text(
        answer, [this, id](const char* s) { return kelo_route_answer(handle_, id, s); });
  }
  std::string route_failed(std::uint64_t id) {
    return detail::call(kelo_route_failed(handle_, id));
  }
  std::string match_answer(std::uint64_t id, std::string_view answer) {
    return detail::with_text(
        answer, [this, id](const char* s) { return kelo_match_answer(handle_, id, s); });
  }
  std::string match_failed(std::uint64_t id) {
    return detail::call(kelo_match_failed(handle_, id));
  }

  // A JSON array of stops.
  std::string set_stops(std::string_view stops) {
    return detail::with_text(stops, [this](const char* s) { return kelo_set_stops(handle_, s); });
  }
  // A JSON array of avoid words.
  std::string set_avoid(std::string_view avoid) {
    return detail::with_text(avoid, [this](const char* s) { return kelo_set_avoid(handle_, s); });
  }
  // Stop ids are plain text, not JSON.
  std::string skip_stop(std::string_view id) {
    return detail::with_text(id, [this](const char* s) { return kelo_skip_stop(handle_, s); });
  }
  std::string complete_stop(std::string_view id) {
    return detail::with_text(id, [this](const char* s) { return kelo_complete_stop(handle_, s); });
  }
  // A JSON array of stop ids.
  std::string complete_stops(std::string_view ids) {
    return detail::with_text(ids,
                             [this](const char* s) { return kelo_complete_stops(handle_, s); });
  }
  std::string reopen_stop(std::string_view id) {
    return detail::with_text(id, [this](const char* s) { return kelo_reopen_stop(handle_, s); });
  }

  std::string accept_faster() {
    return detail::call(kelo_accept_faster(handle_));
  }
  std::string choose_alternative(std::uint32_t index) {
    return detail::call(kelo_choose_alternative(handle_, index));
  }
  std::string reports_off() {
    return detail::call(kelo_reports_off(handle_));
  }

  void journal(bool on) noexcept {
    kelo_journal(handle_, on);
  }
  // The journal lines written so far (not an event array).
  std::string journal_take() {
    return detail::take(kelo_journal_take(handle_));
  }

  // Query results (not event arrays): [] without a handle.
  std::string stop_states() {
    return detail::take(kelo_stop_states(handle_));
  }
  std::string stops_left() {
    return detail::take(kelo_stops_left(handle_));
  }

 private:
  kelo_controller* handle_ = nullptr;
};

}  // namespace kelo

#endif  // KELO_HPP
