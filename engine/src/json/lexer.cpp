#include "json/lexer.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include <fast_float/fast_float.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "json/writer.h"

namespace kelo::json {

namespace {

inline int hex_val(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t k = 0; k < s.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    std::uint32_t cp = c;
    if (c < 0x20 || c == 0x7F) {
      // control character: escaped by its code point
    } else if (c == 0xC2 && k + 1 < s.size() && static_cast<unsigned char>(s[k + 1]) < 0xA0) {
      cp = static_cast<unsigned char>(s[k + 1]);  // U+0080..U+009F, encoded as C2 80..C2 9F
      ++k;
    } else {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, cp, 16);
    out += "\\u{";
    out.append(buf, r.ptr);
    out += "}";
  }
  out += '"';
  return out;
}

// ---------------------------------------------------------------- faults

std::string Lexer::error_text() const {
  std::size_t idx = positioned_ ? fault_index_ : i_;
  if (idx > s_.size()) idx = s_.size();
  std::size_t line = 1, start = 0;
  for (std::size_t k = 0; k < idx; ++k) {
    if (s_[k] == '\n') {
      ++line;
      start = k + 1;
    }
  }
  std::string out = what_;
  out += " at line ";
  write_uint(out, line);
  out += " column ";
  write_uint(out, idx - start);
  return out;
}

bool Lexer::error(std::string_view what) {
  if (!failed_) {
    failed_ = true;
    positioned_ = true;
    fault_index_ = i_;
    what_.assign(what);
  }
  return false;
}

bool Lexer::peek_error(std::string_view what) {
  if (!failed_) {
    failed_ = true;
    positioned_ = true;
    fault_index_ = i_ + 1 < s_.size() ? i_ + 1 : s_.size();
    what_.assign(what);
  }
  return false;
}

bool Lexer::custom(std::string what) {
  if (!failed_) {
    failed_ = true;
    positioned_ = false;
    what_ = std::move(what);
  }
  return false;
}

// ---------------------------------------------------------------- literals

bool Lexer::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (i_ >= s_.size()) return error("EOF while parsing a value");
    char c = s_[i_++];
    if (c != expected) return error("expected ident");
  }
  return true;
}

bool Lexer::end() {
  if (failed_) return false;
  if (peek_ws() != -1) return peek_error("trailing characters");
  return true;
}

// ---------------------------------------------------------------- numbers

bool Lexer::parse_integer(bool positive, Number& out) {
  if (i_ >= s_.size()) return error("EOF while parsing a value");
  unsigned char c = static_cast<unsigned char>(s_[i_++]);
  if (c == '0') {
    int n = peek();
    if (n >= '0' && n <= '9') return peek_error("invalid number");
    return parse_number_tail(positive, 0, out);
  }
  if (c < '1' || c > '9') return error("invalid number");
  std::uint64_t sig = c - '0';
  for (;;) {
    int n = peek();
    if (n < '0' || n > '9') break;
    std::uint64_t digit = static_cast<std::uint64_t>(n - '0');
    // Too many digits for an integer: the number becomes a double.
    if (sig > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return parse_float(positive, out);
    eat();
    sig = sig * 10 + digit;
  }
  return parse_number_tail(positive, sig, out);
}

bool Lexer::parse_number_tail(bool positive, std::uint64_t significand, Number& out) {
  int n = peek();
  if (n == '.' || n == 'e' || n == 'E') return parse_float(positive, out);
  if (positive) {
    out.kind = Number::U64;
    out.u = significand;
    return true;
  }
  // Negative integers that fit a signed 64-bit integer stay integers; -0 and
  // anything below the signed range become doubles.
  if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
    out.kind = Number::F64;
    out.f = -static_cast<double>(significand);
    return true;
  }
  out.kind = Number::I64;
  out.i = significand == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(significand);
  return true;
}

// Reads a number that must become a double, from its first digit (walked
// back to over the digits read so far): integer digits, a fraction and an
// exponent, with the syntax checks of each part.
bool Lexer::parse_float(bool positive, Number& out) {
  std::size_t start = i_;
  while (start > 0 && s_[start - 1] >= '0' && s_[start - 1] <= '9') --start;
  // While checking the syntax, gather the significant digits: most numbers
  // of an answer (times, lengths, coordinates) have few of them and a small
  // exponent, and are then converted exactly without the general routine.
  std::uint64_t sig = 0;
  int digits = 0;       // significant digits, from the first non-zero one
  int frac_digits = 0;  // digits after the decimal point
  auto gather = [&](int d) {
    if (digits > 0 || d != 0) ++digits;
    if (digits <= 19) sig = sig * 10 + static_cast<std::uint64_t>(d);
  };
  i_ = start;
  while (peek() >= '0' && peek() <= '9') {
    gather(peek() - '0');
    eat();
  }
  if (peek() == '.') {
    eat();
    bool digit = false;
    while (peek() >= '0' && peek() <= '9') {
      gather(peek() - '0');
      ++frac_digits;
      eat();
      digit = true;
    }
    if (!digit) {
      if (i_ < s_.size()) return peek_error("invalid number");
      return peek_error("EOF while parsing a value");
    }
  }
  long long exp10 = 0;
  if (peek() == 'e' || peek() == 'E') {
    eat();
    bool negative_exp = false;
    if (peek() == '+' || peek() == '-') {
      negative_exp = peek() == '-';
      eat();
    }
    if (i_ >= s_.size()) return error("EOF while parsing a value");
    unsigned char c = static_cast<unsigned char>(s_[i_++]);
    if (c < '0' || c > '9') return error("invalid number");
    exp10 = c - '0';
    while (peek() >= '0' && peek() <= '9') {
      if (exp10 < 100000) exp10 = exp10 * 10 + (peek() - '0');
      eat();
    }
    if (negative_exp) exp10 = -exp10;
  }
  // Exact conversion: a significand below 2^53 and a power of ten up to
  // 10^22 are both exact doubles, so one correctly rounded multiplication or
  // division gives the correctly rounded value.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const long long e = exp10 - frac_digits;
  if (digits <= 19 && sig <= (std::uint64_t{1} << 53) && e >= -22 && e <= 22) {
    const double m = static_cast<double>(sig);
    const double v = e < 0 ? m / kPow10[-e] : m * kPow10[e];
    out.kind = Number::F64;
    out.f = positive ? v : -v;
    return true;
  }
  // Every other number goes through fast_float, correctly rounded whatever
  // its number of digits. A magnitude past the largest double comes out
  // infinite and is refused; one below half the smallest subnormal comes out
  // as zero and is kept (some versions also report both as out of range).
  double v = 0;
  const auto r = fast_float::from_chars(s_.data() + start, s_.data() + i_, v);
  if ((r.ec != std::errc() && r.ec != std::errc::result_out_of_range) || !std::isfinite(v))
    return error("number out of range");
  out.kind = Number::F64;
  out.f = positive ? v : -v;
  return true;
}

// ---------------------------------------------------------------- strings

bool Lexer::decode_hex(std::uint16_t& out) {
  if (i_ + 4 > s_.size()) {
    i_ = s_.size();
    return error("EOF while parsing a string");
  }
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_val(static_cast<unsigned char>(s_[i_]));
    ++i_;
    if (v < 0) return error("invalid escape");
    n = static_cast<std::uint16_t>((n << 4) + v);
  }
  out = n;
  return true;
}

bool Lexer::parse_escape(std::string& out) {
  if (i_ >= s_.size()) return error("EOF while parsing a string");
  char c = s_[i_++];
  switch (c) {
    case '"':
      out.push_back('"');
      return true;
    case '\\':
      out.push_back('\\');
      return true;
    case '/':
      out.push_back('/');
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'u': {
      std::uint16_t n1 = 0;
      if (!decode_hex(n1)) return false;
      if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error("lone leading surrogate in hex escape");
      if (n1 < 0xD800 || n1 > 0xDBFF) {
        push_utf8(out, n1);
        return true;
      }
      if (i_ >= s_.size()) return error("EOF while parsing a string");
      if (s_[i_] != '\\') {
        ++i_;
        return error("unexpected end of hex escape");
      }
      ++i_;
      if (i_ >= s_.size()) return error("EOF while parsing a string");
      if (s_[i_] != 'u') {
        ++i_;
        return error("unexpected end of hex escape");
      }
      ++i_;
      std::uint16_t n2 = 0;
      if (!decode_hex(n2)) return false;
      if (n2 < 0xDC00 || n2 > 0xDFFF) return error("lone leading surrogate in hex escape");
      std::uint32_t cp = ((static_cast<std::uint32_t>(n1 - 0xD800) << 10) |
                          static_cast<std::uint32_t>(n2 - 0xDC00)) +
                         0x10000;
      push_utf8(out, cp);
      return true;
    }
    default:
      return error("invalid escape");
  }
}

namespace {

// The index of the first byte at or after `i` that ends a plain run of a
// string: a quote, a backslash or a control character; `n` when there is none.
// Eight bytes are looked at a time: a byte of the word is flagged when it
// equals a quote or a backslash, or is below 0x20, and the lowest flagged
// byte is the first one in the text (the word is read little-endian).
std::size_t plain_run_end(const char* base, std::size_t i, std::size_t n) {
#ifdef __SSE2__
  // Sixteen bytes at a time where the processor has the instructions for it.
  // A signed compare with 0x20 also catches bytes of 0x80 and more (negative
  // as signed bytes): those are taken back out with the sign mask.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (n - i >= 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    const int control = _mm_movemask_epi8(_mm_cmplt_epi8(w, space)) & ~_mm_movemask_epi8(w);
    const int hits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash))) |
        control;
    if (hits != 0)
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
    i += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    while (n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, base + i, 8);
      const std::uint64_t quote = w ^ (kOnes * '"');
      const std::uint64_t backslash = w ^ (kOnes * '\\');
      // (x - 0x01..) & ~x & 0x80.. flags zero bytes, and (w - 0x20..) & ~w &
      // 0x80.. bytes below 0x20; bytes above the lowest flagged one may be
      // flagged wrongly, which does not matter here.
      const std::uint64_t hits = (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                  ((w - kOnes * 0x20) & ~w)) &
                                 kHigh;
      if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits) / 8);
      i += 8;
    }
  }
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(base[i]);
    if (c == '"' || c == '\\' || c < 0x20) return i;
    ++i;
  }
  return n;
}

// The bytes from `i` to the end of the string `i` is in: an upper bound of
// what they decode to, since no escape decodes to more bytes than it takes.
// A backslash that is the last byte of the text ends the scan at the end.
std::size_t remaining_string_bytes(const char* base, std::size_t i, std::size_t n) {
  std::size_t j = i;
  while ((j = plain_run_end(base, j, n)) < n && base[j] == '\\') j = n - j > 2 ? j + 2 : n;
  return (j < n ? j : n) - i;
}

}  // namespace

bool Lexer::scan_string(std::string& buffer, std::string_view& plain, bool size_once) {
  const char* base = s_.data();
  const std::size_t n = s_.size();
  const std::size_t start = i_;
  i_ = plain_run_end(base, i_, n);
  if (i_ >= n) return error("EOF while parsing a string");
  unsigned char c = static_cast<unsigned char>(base[i_]);
  if (c == '"') {
    plain = std::string_view(base + start, i_ - start);
    ++i_;
    return true;
  }
  plain = std::string_view();
  if (c == '\\' && size_once) {
    // A string with escapes (a polyline holds many) is sized once for the
    // rest of its text instead of growing piece by piece.
    buffer.reserve(buffer.size() + (i_ - start) + remaining_string_bytes(base, i_, n));
  }
  buffer.append(base + start, i_ - start);
  for (;;) {
    ++i_;
    if (c == '"') return true;
    if (c != '\\') return error("control character (\\u0000-\\u001F) found while parsing a string");
    if (!parse_escape(buffer)) return false;
    const std::size_t run = i_;
    i_ = plain_run_end(base, i_, n);
    if (i_ >= n) return error("EOF while parsing a string");
    buffer.append(base + run, i_ - run);
    c = static_cast<unsigned char>(base[i_]);
  }
}

bool Lexer::parse_str(std::string& out) {
  out.clear();
  std::string_view plain;
  if (!scan_string(out, plain, true)) return false;
  if (plain.data() != nullptr) out.assign(plain);
  return true;
}

}  // namespace kelo::json
