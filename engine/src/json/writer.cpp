#include "json/writer.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <dragonbox/dragonbox.h>

namespace kelo::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Shortest round-trip digits of a finite, non-zero |d|: the significant digits
// (no leading or trailing zeros) and the decimal exponent of the first digit,
// so that |d| = 0.d1d2... * 10^(exp + 1).
struct Digits {
  char buf[32];
  int len = 0;
  int exp = 0;
};

// Dragonbox gives the fewest significant digits that read back to the same
// double (of several such, the closest to it; a tie goes to the even digit),
// as an integer and a power of ten, trailing zeros removed.
Digits shortest_digits(double d) {
  const auto dec = jkj::dragonbox::to_decimal(std::fabs(d), jkj::dragonbox::policy::sign::ignore);
  Digits out;
  const auto r = std::to_chars(out.buf, out.buf + sizeof out.buf, dec.significand);
  out.len = static_cast<int>(r.ptr - out.buf);
  out.exp = dec.exponent + out.len - 1;
  return out;
}

// Plain notation of the digits: integer part, then a fraction when there is one
// (or always ".0" when `point_zero` is set).
void append_plain(std::string& out, const Digits& dg, bool point_zero) {
  if (dg.exp >= 0) {
    int int_len = dg.exp + 1;
    if (dg.len <= int_len) {
      out.append(dg.buf, static_cast<std::size_t>(dg.len));
      out.append(static_cast<std::size_t>(int_len - dg.len), '0');
      if (point_zero) out += ".0";
    } else {
      out.append(dg.buf, static_cast<std::size_t>(int_len));
      out.push_back('.');
      out.append(dg.buf + int_len, static_cast<std::size_t>(dg.len - int_len));
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-dg.exp - 1), '0');
    out.append(dg.buf, static_cast<std::size_t>(dg.len));
  }
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  for (; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(run, static_cast<std::size_t>(p - run));
    run = p + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
  }
  out.append(run, static_cast<std::size_t>(p - run));
  out.push_back('"');
}

void write_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (d == 0.0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  if (d < 0) out.push_back('-');
  double a = std::fabs(d);
  Digits dg = shortest_digits(d);
  if (a >= 1e-5 && a < 1e16) {
    append_plain(out, dg, true);
    return;
  }
  out.push_back(dg.buf[0]);
  if (dg.len > 1) {
    out.push_back('.');
    out.append(dg.buf + 1, static_cast<std::size_t>(dg.len - 1));
  }
  out.push_back('e');
  out.push_back(dg.exp < 0 ? '-' : '+');
  char tmp[8];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, std::abs(dg.exp));
  out.append(tmp, r.ptr);
}

void write_display_double(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  if (std::signbit(d)) out.push_back('-');
  if (d == 0.0) {
    out += "0.0";
    return;
  }
  append_plain(out, shortest_digits(d), true);
}

void write_int(std::string& out, std::int64_t v) {
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  out.append(tmp, r.ptr);
}

void write_uint(std::string& out, std::uint64_t v) {
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  out.append(tmp, r.ptr);
}

void write_value(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      out += "null";
      break;
    case Kind::Bool:
      out += *v.boolean() ? "true" : "false";
      break;
    case Kind::Int:
      write_int(out, *v.int_value());
      break;
    case Kind::Uint:
      write_uint(out, *v.uint_value());
      break;
    case Kind::Double:
      write_double(out, *v.double_value());
      break;
    case Kind::String:
      write_string(out, *v.string());
      break;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : *v.array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, e);
      }
      out.push_back(']');
      break;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const Member& m : *v.object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, m.key);
        out.push_back(':');
        write_value(out, m.value);
      }
      out.push_back('}');
      break;
    }
  }
}

std::string to_text(const Value& v) {
  std::string out;
  write_value(out, v);
  return out;
}

Writer& Writer::begin_object() {
  separate();
  out_.push_back('{');
  comma_ = false;
#ifdef KELO_CHECK_KEY_ORDER
  last_keys_.emplace_back();
  last_keys_.back().push_back('\0');  // marks "no key yet"
#endif
  return *this;
}

Writer& Writer::end_object() {
  out_.push_back('}');
  comma_ = true;
#ifdef KELO_CHECK_KEY_ORDER
  last_keys_.pop_back();
#endif
  return *this;
}

Writer& Writer::begin_array() {
  separate();
  out_.push_back('[');
  comma_ = false;
#ifdef KELO_CHECK_KEY_ORDER
  last_keys_.emplace_back("[");
#endif
  return *this;
}

Writer& Writer::end_array() {
  out_.push_back(']');
  comma_ = true;
#ifdef KELO_CHECK_KEY_ORDER
  last_keys_.pop_back();
#endif
  return *this;
}

Writer& Writer::key(std::string_view k) {
#ifdef KELO_CHECK_KEY_ORDER
  if (last_keys_.empty() || last_keys_.back() == "[") std::abort();
  std::string& last = last_keys_.back();
  bool first = last.size() == 1 && last[0] == '\0';
  if (!first && !(std::string_view(last) < k)) std::abort();
  last.assign(k);
#endif
  separate();
  write_string(out_, k);
  out_.push_back(':');
  comma_ = false;
  return *this;
}

Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool b) {
  separate();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::int64(std::int64_t v) {
  separate();
  write_int(out_, v);
  return *this;
}

Writer& Writer::uint64(std::uint64_t v) {
  separate();
  write_uint(out_, v);
  return *this;
}

Writer& Writer::number(double d) {
  separate();
  write_double(out_, d);
  return *this;
}

Writer& Writer::string(std::string_view s) {
  separate();
  write_string(out_, s);
  return *this;
}

Writer& Writer::value(const Value& v) {
  separate();
  write_value(out_, v);
  return *this;
}

}  // namespace kelo::json
