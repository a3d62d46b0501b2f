// Checks shared by the fuzz targets: every text the library returns must be
// compact JSON of the documented shape. A result of the wrong shape aborts,
// which the fuzzer reports as a finding.
//
// The checks read results with a strict reader of their own rather than with
// the engine's readers: a fault the writer shares with those readers still
// shows, and the command-sequence targets, which check hundreds of results per
// input, spend little on it. Results are read into values with the engine's
// reader only where a target looks inside them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "kelo.h"

namespace kelo::fuzz {

[[noreturn]] inline void fail(std::string_view what, std::string_view text) {
  std::fprintf(stderr, "fuzz check failed: %.*s\nresult: %.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(text.size() > 4000 ? 4000 : text.size()), text.data());
  std::abort();
}

// The checks' own code is left out of the coverage the fuzzer steers by: its
// branches tell nothing about the library, and tracing the comparisons of
// every byte read would cost more than the commands checked.
#define KELO_FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))

// A strict reader of compact JSON: what RFC 8259 allows with no whitespace
// between tokens, short of what the engine's readers refuse too (a lone
// surrogate escape, a number past the largest double, containers nested 128
// deep). Any other text fails the check, naming the whole text.
class CompactReader {
 public:
  explicit CompactReader(std::string_view text) : t_(text) {}

  KELO_FUZZ_UNTRACED bool at(char c) const { return i_ < t_.size() && t_[i_] == c; }
  KELO_FUZZ_UNTRACED bool at_number() const { return at('-') || digit(); }

  KELO_FUZZ_UNTRACED void expect(char c, std::string_view what) {
    if (!at(c)) fault(what);
    ++i_;
  }

  // Inside an array or object: true when one more element or member follows
  // (its comma read), false once the closing bracket `close` is read.
  KELO_FUZZ_UNTRACED bool next(char close, bool& first) {
    if (at(close)) {
      ++i_;
      return false;
    }
    if (!first) expect(',', "a missing comma");
    first = false;
    return true;
  }

  // A string; returns its bytes as written, escapes included.
  KELO_FUZZ_UNTRACED std::string_view string() {
    expect('"', "not a string");
    const std::size_t start = i_;
    for (;;) {
      if (i_ >= t_.size()) fault("the text ends inside a string");
      const unsigned char c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') break;
      if (c < 0x20) fault("control character inside a string");
      if (c == '\\')
        escape();
      else
        ++i_;
    }
    return t_.substr(start, i_++ - start);
  }

  // A number; returns it as written.
  KELO_FUZZ_UNTRACED std::string_view number() {
    const std::size_t start = i_;
    if (at('-')) ++i_;
    // Digits of the integer part from the first that is not zero: the
    // magnitude is below 10 to the power of these plus the exponent.
    long long magnitude = 0;
    if (at('0')) {
      ++i_;
    } else {
      if (!digit()) fault("invalid number");
      while (digit()) ++i_, ++magnitude;
    }
    if (at('.')) {
      ++i_;
      if (!digit()) fault("invalid number");
      while (digit()) ++i_;
    }
    if (at('e') || at('E')) {
      ++i_;
      bool negative = at('-');
      if (at('+') || at('-')) ++i_;
      if (!digit()) fault("invalid number");
      long long exponent = 0;
      while (digit()) {
        if (exponent < 100000) exponent = exponent * 10 + (t_[i_] - '0');
        ++i_;
      }
      magnitude += negative ? -exponent : exponent;
    }
    const std::string_view written = t_.substr(start, i_ - start);
    if (magnitude > 308) {  // may be past the largest double: read it exactly
      const std::string copy(written);
      if (!std::isfinite(std::strtod(copy.c_str(), nullptr))) fault("number out of range");
    }
    return written;
  }

  // Any value, `depth` containers deep.
  KELO_FUZZ_UNTRACED void value(int depth) {
    if (i_ >= t_.size()) fault("the text ends before a value");
    switch (t_[i_]) {
      case '"':
        string();
        return;
      case 't':
        word("true");
        return;
      case 'f':
        word("false");
        return;
      case 'n':
        word("null");
        return;
      case '[':
      case '{':
        container(depth);
        return;
      default:
        if (!at_number()) fault(space() ? "whitespace outside strings" : "not a value");
        number();
    }
  }

  // Nothing may follow the value read.
  KELO_FUZZ_UNTRACED void end() {
    if (i_ < t_.size()) fault(space() ? "whitespace outside strings" : "trailing characters");
  }

  [[noreturn]] KELO_FUZZ_UNTRACED void fault(std::string_view what) const {
    fail(space() ? "whitespace outside strings" : what, t_);
  }

 private:
  KELO_FUZZ_UNTRACED bool digit() const { return i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9'; }
  KELO_FUZZ_UNTRACED bool space() const { return at(' ') || at('\n') || at('\t') || at('\r'); }

  KELO_FUZZ_UNTRACED void word(std::string_view w) {
    if (t_.substr(i_, w.size()) != w) fault("not a value");
    i_ += w.size();
  }

  KELO_FUZZ_UNTRACED void container(int depth) {
    if (depth >= 127) fault("containers nested 128 deep");
    bool first = true;
    if (at('[')) {
      ++i_;
      while (next(']', first)) value(depth + 1);
      return;
    }
    ++i_;
    while (next('}', first)) {
      string();
      expect(':', "a missing colon");
      value(depth + 1);
    }
  }

  KELO_FUZZ_UNTRACED void escape() {
    ++i_;  // the backslash
    if (i_ >= t_.size()) fault("the text ends inside a string");
    switch (t_[i_++]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return;
      case 'u': {
        const unsigned first = hex4();
        if (first >= 0xDC00 && first <= 0xDFFF) fault("a lone surrogate escape");
        if (first < 0xD800 || first > 0xDBFF) return;
        if (t_.substr(i_, 2) != "\\u") fault("a lone surrogate escape");
        i_ += 2;
        const unsigned second = hex4();
        if (second < 0xDC00 || second > 0xDFFF) fault("a lone surrogate escape");
        return;
      }
      default:
        fault("invalid escape");
    }
  }

  KELO_FUZZ_UNTRACED unsigned hex4() {
    unsigned n = 0;
    for (int k = 0; k < 4; ++k, ++i_) {
      if (i_ >= t_.size()) fault("the text ends inside a string");
      const char c = t_[i_];
      const int v = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (v < 0) fault("invalid escape");
      n = n * 16 + static_cast<unsigned>(v);
    }
    return n;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

// Output is compact JSON: one value, no whitespace between tokens.
KELO_FUZZ_UNTRACED inline void check_compact(std::string_view text) {
  CompactReader r(text);
  r.value(0);
  r.end();
}

inline json::Value parse_or_fail(std::string_view text) {
  std::string error;
  std::optional<json::Value> v = json::parse(text, &error);
  if (!v) fail("not JSON: " + error, text);
  return std::move(*v);
}

inline const std::string* string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m ? m->string() : nullptr;
}

// Takes a returned string: copies it, frees it, and fails on NULL.
inline std::string take(char* s, std::string_view what) {
  if (s == nullptr) fail("NULL result", what);
  std::string out(s);
  kelo_free_string(s);
  return out;
}

// A request for a service answer: need_route or need_match.
struct Request {
  std::uint64_t id = 0;
  bool match = false;
};

// An event array: objects each with a string "type"; an error event has
// exactly "message" and "type" and comes alone; need_route and need_match
// carry an unsigned integer "id". Returns whether the array is a refusal (a
// lone error event); `last`, when given, receives the last request made.
KELO_FUZZ_UNTRACED inline bool check_event_array(std::string_view text,
                                                 std::optional<Request>* last = nullptr) {
  CompactReader r(text);
  r.expect('[', "events are not an array");
  std::size_t events = 0;
  bool error = false;
  bool first = true;
  while (r.next(']', first)) {
    ++events;
    r.expect('{', "an event that is not an object");
    std::optional<std::string_view> type;
    std::optional<std::string_view> id;
    bool message = false;
    std::size_t members = 0;
    bool first_member = true;
    while (r.next('}', first_member)) {
      ++members;
      const std::string_view key = r.string();
      r.expect(':', "a missing colon");
      // Of a key given twice the last value counts, as in the engine's readers.
      const bool string = r.at('"'), number = r.at_number();
      if (key == "type") {
        type = string ? std::optional(r.string()) : std::nullopt;
      } else if (key == "message") {
        message = string;
      } else if (key == "id") {
        id = number ? std::optional(r.number()) : std::nullopt;
      }
      if (!(key == "type" && string) && !(key == "id" && number)) r.value(2);
    }
    if (!type || type->empty()) r.fault("an event without a string type");
    if (*type == "error") {
      if (members != 2 || !message) r.fault("an error event of the wrong shape");
      error = true;
    } else if (*type == "need_route" || *type == "need_match") {
      // An unsigned integer: digits only, and no more than 64 bits of them.
      std::uint64_t value = 0;
      bool fits = id && !id->empty() && id->front() != '-' &&
                  id->find_first_of(".eE") == std::string_view::npos;
      for (std::size_t k = 0; fits && k < id->size(); ++k) {
        const std::uint64_t digit = static_cast<std::uint64_t>((*id)[k] - '0');
        fits = value <= (UINT64_MAX - digit) / 10;
        value = value * 10 + digit;
      }
      if (!fits) r.fault("a request id that is not an unsigned integer");
      if (last) *last = Request{value, *type == "need_match"};
    }
  }
  r.end();
  if (error && events != 1) r.fault("an error event beside other events");
  return error;
}

// An event array, read into a value.
inline json::Value check_events(std::string_view text) {
  check_event_array(text);
  return parse_or_fail(text);
}

inline json::Value take_events(char* s, std::string_view what) {
  return check_events(take(s, what));
}

// An empty event array, as kelo_motion and kelo_reports_off always return.
inline void take_empty(char* s, std::string_view what) {
  std::string text = take(s, what);
  if (text != "[]") fail("expected [] from " + std::string(what), text);
}

// The result of kelo_route_parse: {"error": text} or a route object.
inline json::Value check_route_object(std::string_view text) {
  check_compact(text);
  json::Value v = parse_or_fail(text);
  if (!v.is_object()) fail("route parse result is not an object", text);
  if (v.find("error") != nullptr) {
    if (v.object()->size() != 1 || string_member(v, "error") == nullptr)
      fail("error object of the wrong shape", text);
    return v;
  }
  for (std::string_view key : {"legs", "stops"}) {
    const json::Value* m = v.find(key);
    if (m == nullptr || !m->is_array())
      fail("route object without an array " + std::string(key), text);
  }
  for (std::string_view key : {"length_m", "time_s"}) {
    const json::Value* m = v.find(key);
    if (m == nullptr || !(m->is_number() || m->is_null()))
      fail("route object without a number " + std::string(key), text);
  }
  if (string_member(v, "language") == nullptr) fail("route object without a language", text);
  if (v.find("traffic") == nullptr) fail("route object without traffic", text);
  for (const json::Value& leg : *v.find("legs")->array()) {
    if (!leg.is_object()) fail("a leg that is not an object", text);
    const json::Value* shape = leg.find("shape");
    const json::Value* cum = leg.find("cum");
    if (shape == nullptr || !shape->is_array() || cum == nullptr || !cum->is_array() ||
        shape->array()->size() != cum->array()->size())
      fail("a leg whose shape and cum differ", text);
  }
  return v;
}

// The bare language tag of kelo_language_for.
inline void check_language(std::string_view tag) {
  static constexpr std::string_view kTags[] = {"en-US", "zh-CN", "zh-TW", "de-DE", "es-ES",
                                               "fr-FR", "it-IT", "nl-NL", "pt-PT", "sr-Latn",
                                               "hu-HU", "pl-PL", "sk-SK", "cs-CZ"};
  for (std::string_view t : kTags)
    if (t == tag) return;
  fail("not a supported language tag", tag);
}

// Journal text: lines that each end with a line feed and are JSON objects,
// a header (with "journal") or a call (with a string "call"). Returns the lines.
KELO_FUZZ_UNTRACED inline std::vector<std::string> check_journal(std::string_view text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  if (text.back() != '\n') fail("journal text without a final line feed", text);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end - start);
    CompactReader r(line);
    r.expect('{', "a journal line that is not an object");
    bool header = false, call = false, first = true;
    while (r.next('}', first)) {
      const std::string_view key = r.string();
      r.expect(':', "a missing colon");
      if (key == "journal") header = true;
      if (key == "call") call = r.at('"');
      r.value(1);
    }
    r.end();
    if (!header && !call) r.fault("a journal line that is neither a header nor a call");
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// The two stop-list queries: arrays of objects with a string "id" and "state".
KELO_FUZZ_UNTRACED inline void check_stop_query(std::string_view text) {
  CompactReader r(text);
  r.expect('[', "stop query result is not an array");
  bool first = true;
  while (r.next(']', first)) {
    r.expect('{', "a stop without a string id and state");
    bool id = false, state = false, first_member = true;
    while (r.next('}', first_member)) {
      const std::string_view key = r.string();
      r.expect(':', "a missing colon");
      if (key == "id") id = r.at('"');
      if (key == "state") state = r.at('"');
      r.value(2);
    }
    if (!id || !state) r.fault("a stop without a string id and state");
  }
  r.end();
}

}  // namespace kelo::fuzz
