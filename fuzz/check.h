// Checks shared by the fuzz targets: every text the library returns is read
// back with the engine's own JSON reader and must have the documented shape.
// A result of the wrong shape aborts, which the fuzzer reports as a finding.
#pragma once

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

// Output is compact: no whitespace between tokens, only inside strings.
inline void check_compact(std::string_view text) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      else if (static_cast<unsigned char>(c) < 0x20)
        fail("control character inside a string", text);
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      fail("whitespace outside strings", text);
    }
  }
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

// An event array: objects each with a string "type"; an error event has
// exactly "message" and "type". Returns the parsed array.
inline json::Value check_events(std::string_view text) {
  check_compact(text);
  json::Value v = parse_or_fail(text);
  const json::Array* a = v.array();
  if (a == nullptr) fail("events are not an array", text);
  for (const json::Value& e : *a) {
    if (!e.is_object()) fail("an event that is not an object", text);
    const std::string* type = string_member(e, "type");
    if (type == nullptr || type->empty()) fail("an event without a string type", text);
    if (*type == "error") {
      if (e.object()->size() != 2 || string_member(e, "message") == nullptr)
        fail("an error event of the wrong shape", text);
      if (a->size() != 1) fail("an error event beside other events", text);
    }
  }
  return v;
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

// Journal text: lines that each end with a line feed and are JSON objects.
// Returns the lines.
inline std::vector<std::string> check_journal(std::string_view text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  if (text.back() != '\n') fail("journal text without a final line feed", text);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end - start);
    check_compact(line);
    json::Value v = parse_or_fail(line);
    if (!v.is_object()) fail("a journal line that is not an object", line);
    if (v.find("journal") == nullptr && string_member(v, "call") == nullptr)
      fail("a journal line that is neither a header nor a call", line);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// The two stop-list queries: arrays of objects with a string "id" and "state".
inline void check_stop_query(std::string_view text) {
  check_compact(text);
  json::Value v = parse_or_fail(text);
  const json::Array* a = v.array();
  if (a == nullptr) fail("stop query result is not an array", text);
  for (const json::Value& s : *a) {
    if (string_member(s, "id") == nullptr || string_member(s, "state") == nullptr)
      fail("a stop without a string id and state", text);
  }
}

// The ids of every need_route and need_match in an event array, in order.
inline void collect_request_ids(const json::Value& events, std::vector<std::uint64_t>& ids,
                                std::vector<bool>* is_match = nullptr) {
  const json::Array* a = events.array();
  if (a == nullptr) return;
  for (const json::Value& e : *a) {
    const std::string* type = string_member(e, "type");
    if (type == nullptr || (*type != "need_route" && *type != "need_match")) continue;
    const json::Value* id = e.find("id");
    if (id == nullptr) fail("a request event without an id", "");
    std::uint64_t value = 0;
    if (const std::uint64_t* u = id->uint_value())
      value = *u;
    else if (const std::int64_t* i = id->int_value(); i && *i >= 0)
      value = static_cast<std::uint64_t>(*i);
    else
      fail("a request id that is not an unsigned integer", "");
    ids.push_back(value);
    if (is_match) is_match->push_back(*type == "need_match");
  }
}

}  // namespace kelo::fuzz
