// Compact JSON output appended to a Buffer: no spaces or line breaks,
// integers written as integers, doubles in their shortest round-trip digits
// (plain notation between 1e-5 and 1e16, otherwise mantissa and signed
// exponent), NaN and infinities as null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/buffer.h"
#include "json/value.h"

namespace kelo::json {

void write_string(Buffer& out, std::string_view s);
// Whether some byte of s must be escaped in a JSON string (a control
// character, a quote or a backslash).
bool has_escape(std::string_view s);
void write_double(Buffer& out, double d);
void write_int(Buffer& out, std::int64_t v);
void write_uint(Buffer& out, std::uint64_t v);
void write_value(Buffer& out, const Value& v);
std::string to_text(const Value& v);

// The same appended to a std::string, for texts off the hot paths (fault
// texts, tests, tools).
void write_string(std::string& out, std::string_view s);
void write_double(std::string& out, double d);
void write_int(std::string& out, std::int64_t v);
void write_uint(std::string& out, std::uint64_t v);
void write_value(std::string& out, const Value& v);

namespace detail {
// The eight decimal digits of n < 10^8, zeros in front included, at p (the
// number writer's building block, exact for every such n).
void eight_digits(char* p, std::uint32_t n);
}  // namespace detail

// A double as fault texts name it: plain decimal digits (never an exponent)
// with a ".0" added when there is no decimal point, e.g. 5000.0 or 1e16 as
// 10000000000000000.0.
void write_display_double(std::string& out, double d);

// Streams one JSON text. Separators are placed automatically; objects must be
// given their keys in ascending byte order (checked in builds with
// KELO_CHECK_KEY_ORDER).
class Writer {
 public:
  explicit Writer(Buffer& out) : out_(out) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view k);
  // A key written as a string literal in this library's own code: it never
  // needs an escape and its length is known when compiling, so it goes in with
  // one fixed-size copy. (Keys that come from outside take the overload above.)
  template <std::size_t N>
  Writer& key(const char (&k)[N]) {
    static_assert(N >= 2 && N <= 64, "a key literal of 1 to 63 bytes");
    const std::string_view name(k, N - 1);
    check_key(name, true);
    char* p = out_.room(N + 3);
    *p = ',';
    p += comma_ ? 1 : 0;
    *p++ = '"';
    std::memcpy(p, k, N - 1);
    p += N - 1;
    *p++ = '"';
    *p++ = ':';
    out_.end_at(p);
    comma_ = false;
    return *this;
  }

  Writer& null();
  Writer& boolean(bool b);
  Writer& int64(std::int64_t v);
  Writer& uint64(std::uint64_t v);
  Writer& number(double d);
  // Each of ds as number() writes it, one after another: the elements of an
  // array of many numbers (a leg's distances, the stops' times).
  Writer& numbers(std::span<const double> ds);
  Writer& string(std::string_view s);
  // A text of this library's own that never needs an escape (a command's or
  // a state's name): quoted with one copy, not looked through (builds with
  // KELO_CHECK_KEY_ORDER check it).
  Writer& name(std::string_view s);
  // [a,b]: a point's two coordinates, as two numbers in an array.
  Writer& number_pair(double a, double b);
  Writer& value(const Value& v);
  // A double, or null when absent.
  template <class Opt>
  Writer& optional_number(const Opt& o) {
    return o ? number(*o) : null();
  }

  Buffer& out() { return out_; }

 private:
  // Writes the separator and a short text that needs no escape, quoted, with
  // a colon after a key; false (nothing written) for any other text.
  bool append_short_text(std::string_view s, bool as_key);
  // In builds with KELO_CHECK_KEY_ORDER: aborts when k does not follow the
  // open object's previous key (or, for a literal, would need an escape).
#ifdef KELO_CHECK_KEY_ORDER
  void check_key(std::string_view k, bool literal);
#else
  void check_key(std::string_view, bool) {}
#endif
  void separate() {
    if (comma_) out_.push_back(',');
    comma_ = true;
  }
  // The separator (when one is due) and one byte.
  void separated(char c) {
    char* p = out_.room(2);
    *p = ',';
    p += comma_ ? 1 : 0;
    *p++ = c;
    out_.end_at(p);
  }
  Buffer& out_;
  bool comma_ = false;
  // Every open object or array, with the object's last key; used only in
  // builds that check key order. (Any text may be a key, so neither an array
  // nor "no key yet" can be told by a key's text.)
  struct Open {
    bool array = false;
    bool keyed = false;
    std::string last_key;
  };
  std::vector<Open> open_;
};

}  // namespace kelo::json
