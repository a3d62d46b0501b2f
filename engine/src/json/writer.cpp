#include "json/writer.h"

#include <bit>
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

namespace {

// Whether one of the eight bytes of w is below 0x20, a quote or a backslash.
// (x - 0x01..01 * n) & ~x & 0x80..80 is non-zero exactly when some byte of x is
// below n (n at most 0x80); a byte equal to c is a zero byte of x ^ c.
bool escape_in_word(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  return (((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
          ((backslash - kOnes) & ~backslash)) &
         kHigh;
}

}  // namespace

// Whether some byte of s needs an escape: eight bytes at a time, the last
// eight (overlapping) for the rest.
bool has_escape(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n < 8) {
    // Padded with a byte that needs no escape, the short text is one word.
    std::uint64_t w = 0x6161616161616161u;  // "aaaaaaaa"
    if (n != 0) std::memcpy(&w, p, n);      // an empty view may have no data
    return escape_in_word(w);
  }
  std::uint64_t w;
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&w, p + i, 8);
    if (escape_in_word(w)) return true;
  }
  std::memcpy(&w, p + n - 8, 8);
  return escape_in_word(w);
}

void write_string(Buffer& out, std::string_view s) {
  // Most texts need no escape: they are copied whole.
  if (!has_escape(s)) {
    char* p = out.room(s.size() + 2);
    *p++ = '"';
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p += s.size();
    *p++ = '"';
    out.end_at(p);
    return;
  }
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

namespace {

// Two digits at a time: "00" to "99".
constexpr char kPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596"
    "979899";

void put_pair(char* p, std::uint64_t two_digits) {
  std::memcpy(p, kPairs + 2 * two_digits, 2);
}

}  // namespace

// y is n / 10^6 in fixed point with 32 fraction bits, rounded up (the ceiling
// of 2^48 / 10^6 = 281474976.71, then one more unit after the shift) so that
// its error stays below one millionth: its integer part is the first pair,
// and each further pair is the integer part of the fraction times 100.
void detail::eight_digits(char* p, std::uint32_t n) {
  constexpr std::uint64_t kLow32 = 0xffffffffu;
  std::uint64_t y = ((std::uint64_t{n} * 281474977u) >> 16) + 1;
  put_pair(p, y >> 32);
  y = (y & kLow32) * 100;
  put_pair(p + 2, y >> 32);
  y = (y & kLow32) * 100;
  put_pair(p + 4, y >> 32);
  y = (y & kLow32) * 100;
  put_pair(p + 6, y >> 32);
}

namespace {

using detail::eight_digits;

constexpr std::uint64_t kTenTo8 = 100000000;

// The digits of v < 10^17 (every significand of a double has at most 17),
// zeros in front, at tmp: 8, 16 or 17 of them; returns how many.
int padded_digits(char* tmp, std::uint64_t v) {
  if (v < kTenTo8) {
    eight_digits(tmp, static_cast<std::uint32_t>(v));
    return 8;
  }
  std::uint64_t hi = v / kTenTo8;
  const auto lo = static_cast<std::uint32_t>(v % kTenTo8);
  if (hi < kTenTo8) {
    eight_digits(tmp, static_cast<std::uint32_t>(hi));
    eight_digits(tmp + 8, lo);
    return 16;
  }
  tmp[0] = static_cast<char>('0' + hi / kTenTo8);
  hi %= kTenTo8;
  eight_digits(tmp + 1, static_cast<std::uint32_t>(hi));
  eight_digits(tmp + 9, lo);
  return 17;
}

// The number of decimal digits of v >= 1: log10(2) * bits is close to 1233 /
// 4096 * bits, one power of ten settles the rest.
int decimal_length(std::uint64_t v) {
  static constexpr std::uint64_t kPow10[20] = {1u,
                                               10u,
                                               100u,
                                               1000u,
                                               10000u,
                                               100000u,
                                               1000000u,
                                               10000000u,
                                               100000000u,
                                               1000000000u,
                                               10000000000u,
                                               100000000000u,
                                               1000000000000u,
                                               10000000000000u,
                                               100000000000000u,
                                               1000000000000000u,
                                               10000000000000000u,
                                               100000000000000000u,
                                               1000000000000000000u,
                                               10000000000000000000u};
  const int t = (std::bit_width(v) * 1233) >> 12;
  return t + 1 - (v < kPow10[t] ? 1 : 0);
}

// A double that is exactly what dividing an integer k by a million gives (a
// coordinate decoded from a polyline of precision 6, a distance in whole
// millimetres, most values a service sends with three decimals) has the
// decimal k / 10^6 itself, trailing zeros dropped, as its shortest round-trip
// digits: two different decimals of at most 15 significant digits never read
// back to the same double, so no other decimal that short reads back to it.
// Writes the plain text of such a positive `a` below 10^9 (so k < 10^15)
// and at least 10^-5, and returns its length; 0 when `a` is no such quotient.
constexpr double kMicro = 1e6;
std::size_t micro_decimal(char* buf, double a) {
  if (!(a >= 1e-5 && a < 1e9)) return 0;
  const auto k = static_cast<std::uint64_t>(a * kMicro + 0.5);
  if (static_cast<double>(k) / kMicro != a) return 0;
  const std::uint64_t whole = k / 1000000;
  const auto frac = static_cast<std::uint32_t>(k % 1000000);
  // The integer part, at most nine digits: most are coordinates and short
  // distances of one to three digits.
  char* p = buf;
  if (whole < 10) {
    *p++ = static_cast<char>('0' + whole);
  } else if (whole < 100) {
    put_pair(p, whole);
    p += 2;
  } else if (whole < 1000) {
    *p = static_cast<char>('0' + whole / 100);
    put_pair(p + 1, whole % 100);
    p += 3;
  } else {
    // Eight bytes are copied from wherever the digits start, so tmp has room
    // for eight more after the last digit.
    char tmp[16] = {};
    eight_digits(tmp, static_cast<std::uint32_t>(whole % kTenTo8));
    const int len = decimal_length(whole);
    if (len == 9) *p++ = static_cast<char>('0' + whole / kTenTo8);
    const int low = len < 8 ? len : 8;
    std::memcpy(p, tmp + 8 - low, 8);
    p += low;
  }
  *p++ = '.';
  // Six fraction digits, trailing zeros dropped down to one digit.
  put_pair(p, frac / 10000);
  put_pair(p + 2, frac / 100 % 100);
  put_pair(p + 4, frac % 100);
  std::size_t n = 6;
  while (n > 1 && p[n - 1] == '0') --n;
  return static_cast<std::size_t>(p - buf) + n;
}

// The text of a finite, non-zero d, written into buf, which must have room
// for 64 bytes (the copies below move fixed blocks of 24 bytes, so that no
// copy of a variable length is needed); returns its length.
std::size_t format_double(char* buf, double d) {
  char* p = buf;
  if (d < 0) *p++ = '-';
  const double a = std::fabs(d);
  if (const std::size_t n = micro_decimal(p, a)) return static_cast<std::size_t>(p - buf) + n;
  const auto dec = jkj::dragonbox::to_decimal(a, jkj::dragonbox::policy::sign::ignore);
  // The digits, zeros in front, at the start of tmp, so that 24 bytes can be
  // read from any of them.
  char tmp[48] = {};
  const int width = padded_digits(tmp, dec.significand);
  const int len = decimal_length(dec.significand);
  const char* digits = tmp + width - len;
  const int exp = dec.exponent + len - 1;  // of the first digit
  if (a >= 1e-5 && a < 1e16) {
    if (exp >= 0) {
      const int int_len = exp + 1;
      if (len <= int_len) {
        std::memcpy(p, digits, 24);
        p += len;
        std::memset(p, '0', 16);
        p += int_len - len;
        *p++ = '.';
        *p++ = '0';
      } else {
        std::memcpy(p, digits, 24);
        p += int_len;
        *p++ = '.';
        std::memcpy(p, digits + int_len, 24);
        p += len - int_len;
      }
    } else {
      *p++ = '0';
      *p++ = '.';
      std::memset(p, '0', 8);
      p += -exp - 1;
      std::memcpy(p, digits, 24);
      p += len;
    }
    return static_cast<std::size_t>(p - buf);
  }
  *p++ = digits[0];
  if (len > 1) {
    *p++ = '.';
    std::memcpy(p, digits + 1, 24);
    p += len - 1;
  }
  *p++ = 'e';
  *p++ = exp < 0 ? '-' : '+';
  p = std::to_chars(p, p + 4, std::abs(exp)).ptr;
  return static_cast<std::size_t>(p - buf);
}

// Room a number needs: a separator, then at most 25 bytes of text, plus the
// fixed-size copies format_double makes past its end.
constexpr std::size_t kNumberRoom = 72;

// The text of any double at p (room for 64 bytes); returns its end.
char* double_text(char* p, double d) {
  if (!std::isfinite(d)) {
    std::memcpy(p, "null", 4);
    return p + 4;
  }
  if (d == 0.0) {
    if (std::signbit(d)) *p++ = '-';
    std::memcpy(p, "0.0", 3);
    return p + 3;
  }
  return p + format_double(p, d);
}

}  // namespace

void write_double(Buffer& out, double d) {
  out.end_at(double_text(out.room(kNumberRoom), d));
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

void write_int(Buffer& out, std::int64_t v) {
  char* p = out.room(24);
  out.end_at(std::to_chars(p, p + 24, v).ptr);
}

void write_uint(Buffer& out, std::uint64_t v) {
  char* p = out.room(24);
  out.end_at(std::to_chars(p, p + 24, v).ptr);
}

void write_value(Buffer& out, const Value& v) {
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
  Buffer out;
  write_value(out, v);
  return out.str();
}

namespace {

// Writes with `write` into a buffer of its own, then appends that to `out`.
template <class Write>
void append_through_buffer(std::string& out, Write&& write) {
  Buffer b;
  write(b);
  out.append(b.view());
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  append_through_buffer(out, [&](Buffer& b) { write_string(b, s); });
}

void write_double(std::string& out, double d) {
  append_through_buffer(out, [&](Buffer& b) { write_double(b, d); });
}

void write_int(std::string& out, std::int64_t v) {
  append_through_buffer(out, [&](Buffer& b) { write_int(b, v); });
}

void write_uint(std::string& out, std::uint64_t v) {
  append_through_buffer(out, [&](Buffer& b) { write_uint(b, v); });
}

void write_value(std::string& out, const Value& v) {
  append_through_buffer(out, [&](Buffer& b) { write_value(b, v); });
}

Writer& Writer::begin_object() {
  separated('{');
  comma_ = false;
#ifdef KELO_CHECK_KEY_ORDER
  open_.push_back(Open{});
#endif
  return *this;
}

Writer& Writer::end_object() {
  out_.push_back('}');
  comma_ = true;
#ifdef KELO_CHECK_KEY_ORDER
  open_.pop_back();
#endif
  return *this;
}

Writer& Writer::begin_array() {
  separated('[');
  comma_ = false;
#ifdef KELO_CHECK_KEY_ORDER
  open_.push_back(Open{.array = true, .keyed = false, .last_key = {}});
#endif
  return *this;
}

Writer& Writer::end_array() {
  out_.push_back(']');
  comma_ = true;
#ifdef KELO_CHECK_KEY_ORDER
  open_.pop_back();
#endif
  return *this;
}

#ifdef KELO_CHECK_KEY_ORDER
void Writer::check_key(std::string_view k, bool literal) {
  if (open_.empty() || open_.back().array) std::abort();
  if (literal && has_escape(k)) std::abort();
  Open& o = open_.back();
  if (o.keyed && !(std::string_view(o.last_key) < k)) std::abort();
  o.keyed = true;
  o.last_key.assign(k);
}
#endif

Writer& Writer::key(std::string_view k) {
  check_key(k, false);
  if (!append_short_text(k, true)) {
    separate();
    write_string(out_, k);
    out_.push_back(':');
  }
  comma_ = false;
  return *this;
}

bool Writer::append_short_text(std::string_view s, bool as_key) {
  // Keys and most string values are short and need no escape: the separator,
  // the quoted text and a key's colon go in with one append.
  constexpr std::size_t kShort = 56;
  if (s.size() > kShort || has_escape(s)) return false;
  char* p = out_.room(kShort + 4);
  if (comma_) *p++ = ',';
  *p++ = '"';
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  p += s.size();
  *p++ = '"';
  if (as_key) *p++ = ':';
  out_.end_at(p);
  comma_ = true;
  return true;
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
  // The separator and the digits go straight into the text.
  char* p = out_.room(kNumberRoom);
  *p = ',';
  p += comma_ ? 1 : 0;
  comma_ = true;
  out_.end_at(double_text(p, d));
  return *this;
}

Writer& Writer::number_pair(double a, double b) {
  char* p = out_.room(2 * kNumberRoom);
  *p = ',';
  p += comma_ ? 1 : 0;
  comma_ = true;
  *p++ = '[';
  p = double_text(p, a);
  *p++ = ',';
  p = double_text(p, b);
  *p++ = ']';
  out_.end_at(p);
  return *this;
}

Writer& Writer::string(std::string_view s) {
  if (append_short_text(s, false)) return *this;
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
