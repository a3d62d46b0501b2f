#include "json/reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "json/document.h"
#include "json/writer.h"

namespace kelo::json {

namespace {

inline bool is_ws(int c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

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

// What a fault text calls a number that was found.
std::string unexpected_number(int kind, std::uint64_t u, std::int64_t i, double f) {
  std::string s;
  if (kind == 2) {
    s = "floating point `";
    write_display_double(s, f);
  } else {
    s = "integer `";
    if (kind == 0)
      write_uint(s, u);
    else
      write_int(s, i);
  }
  s += '`';
  return s;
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

std::string Reader::error_text() const {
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

bool Reader::error(std::string_view what) {
  if (!failed_) {
    failed_ = true;
    positioned_ = true;
    fault_index_ = i_;
    what_.assign(what);
  }
  return false;
}

bool Reader::peek_error(std::string_view what) {
  if (!failed_) {
    failed_ = true;
    positioned_ = true;
    fault_index_ = i_ + 1 < s_.size() ? i_ + 1 : s_.size();
    what_.assign(what);
  }
  return false;
}

bool Reader::custom(std::string what) {
  if (!failed_) {
    failed_ = true;
    positioned_ = false;
    what_ = std::move(what);
  }
  return false;
}

void Reader::fix() {
  if (failed_ && !positioned_) {
    positioned_ = true;
    fault_index_ = i_;
  }
}

int Reader::skip_ws() {
  while (i_ < s_.size() && is_ws(static_cast<unsigned char>(s_[i_]))) ++i_;
  return peek();
}

bool Reader::enter() {
  if (--depth_left_ == 0) return peek_error("recursion limit exceeded");
  return true;
}

bool Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (i_ >= s_.size()) return error("EOF while parsing a value");
    char c = s_[i_++];
    if (c != expected) return error("expected ident");
  }
  return true;
}

// ---------------------------------------------------------------- numbers

// A value that is no literal, string or container must be a number.
bool Reader::parse_number(int c, Number& out) {
  if (c == '-') {
    eat();
    return parse_integer(false, out);
  }
  if (c >= '0' && c <= '9') return parse_integer(true, out);
  return peek_error("expected value");
}

bool Reader::parse_integer(bool positive, Number& out) {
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
    if (sig > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return parse_long_integer(positive, sig, out);
    }
    eat();
    sig = sig * 10 + digit;
  }
  return parse_number_tail(positive, sig, out);
}

bool Reader::parse_number_tail(bool positive, std::uint64_t significand, Number& out) {
  int n = peek();
  if (n == '.' || n == 'e' || n == 'E') return parse_long_integer(positive, significand, out);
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

// Reads the rest of a number that must become a double: more integer digits,
// a fraction and an exponent, with the syntax checks of each part.
bool Reader::parse_long_integer(bool positive, std::uint64_t /*significand*/, Number& out) {
  // Find where the digits of this number began: walk back over digits.
  std::size_t start = i_;
  while (start > 0 && s_[start - 1] >= '0' && s_[start - 1] <= '9') --start;
  return parse_float(positive, start, out);
}

bool Reader::parse_float(bool positive, std::size_t start, Number& out) {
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
  double v = 0;
  const char* first = s_.data() + start;
  const char* last = s_.data() + i_;
  auto r = std::from_chars(first, last, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal exponent of the first
    // significant digit: magnitudes of 1 and more overflowed.
    long long lead = 0;  // exponent of the first non-zero digit, before the 'e' part
    bool nonzero = false, fraction = false;
    long long int_digits = 0, frac_zeros = 0;
    const char* p = first;
    for (; p < last && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') {
        fraction = true;
      } else if (!fraction) {
        if (nonzero || *p != '0') {
          nonzero = true;
          ++int_digits;
        }
      } else if (!nonzero) {
        if (*p == '0') {
          ++frac_zeros;
        } else {
          nonzero = true;
        }
      }
    }
    lead = int_digits > 0 ? int_digits - 1 : -(frac_zeros + 1);
    long long e = 0;
    if (p < last) {
      ++p;
      bool neg = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      for (; p < last; ++p) {
        if (e < 1000000000) e = e * 10 + (*p - '0');
      }
      e = neg ? -e : e;
    }
    if (nonzero && lead + e >= 0) return error("number out of range");
    v = 0.0;
  } else if (r.ec != std::errc() || !std::isfinite(v)) {
    return error("number out of range");
  }
  out.kind = Number::F64;
  out.f = positive ? v : -v;
  return true;
}

// ---------------------------------------------------------------- strings

bool Reader::decode_hex(std::uint16_t& out) {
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

bool Reader::parse_escape(std::string& out) {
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

bool Reader::parse_str(std::string& out) {
  out.clear();
  const char* base = s_.data();
  std::size_t n = s_.size();
  bool reserved = false;
  for (;;) {
    std::size_t run = i_;
    i_ = plain_run_end(base, i_, n);
    if (i_ >= n) return error("EOF while parsing a string");
    out.append(base + run, i_ - run);
    unsigned char c = static_cast<unsigned char>(base[i_]);
    if (c == '"') {
      ++i_;
      return true;
    }
    if (c == '\\') {
      if (!reserved) {
        // A string with escapes (a polyline holds many) is sized once for
        // the rest of its text instead of growing piece by piece.
        reserved = true;
        out.reserve(out.size() + remaining_string_bytes(base, i_, n));
      }
      ++i_;
      if (!parse_escape(out)) return false;
      continue;
    }
    ++i_;
    return error("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

// ---------------------------------------------------------------- generic values

bool Reader::parse_value(Value& out) {
  int c = peek_ws();
  switch (c) {
    case -1:
      return peek_error("EOF while parsing a value");
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      out = Value();
      return true;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      out = Value(true);
      return true;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      out = Value(false);
      return true;
    case '"': {
      eat();
      std::string s;
      if (!parse_str(s)) return false;
      out = Value(std::move(s));
      return true;
    }
    case '[':
      return parse_array(out);
    case '{':
      return parse_object(out);
    default:
      break;
  }
  Number num;
  if (!parse_number(c, num)) return false;
  if (num.kind == Number::U64)
    out = Value(num.u);
  else if (num.kind == Number::I64)
    out = Value(num.i);
  else
    out = Value(num.f);
  return true;
}

// Elements and members of the containers being read wait on the reader's
// scratch stacks until their container closes; each container is then moved
// into a vector of exactly its size, so reading allocates once per container
// instead of once per growth step, and nothing is left over. A scalar is read
// in its place on the stack; a container is read aside first, since reading
// it grows the stack under it.
bool Reader::parse_array(Value& out) {
  if (!enter()) return false;
  eat();
  const std::size_t mark = values_.size();
  bool first = true;
  for (;;) {
    int more = next_element(first);
    if (more <= 0) break;
    const int c = peek_ws();
    if (c == '[' || c == '{') {
      Value v;
      if (!parse_value(v)) break;
      values_.push_back(std::move(v));
    } else if (!parse_value(values_.emplace_back())) {
      break;
    }
  }
  leave();
  bool ok = finish_seq();
  if (ok) {
    Array items;
    items.reserve(values_.size() - mark);
    for (std::size_t k = mark; k < values_.size(); ++k) items.push_back(std::move(values_[k]));
    out = Value(std::move(items));
  }
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(mark), values_.end());
  return ok;
}

bool Reader::parse_object(Value& out) {
  if (!enter()) return false;
  eat();
  const std::size_t mark = members_.size();
  bool first = true;
  for (;;) {
    int more = next_key(first);
    if (more <= 0) break;
    Member& m = members_.emplace_back();
    if (!parse_key(m.key) || !colon()) break;
    const int c = peek_ws();
    if (c == '[' || c == '{') {
      Value v;
      if (!parse_value(v)) break;
      members_.back().value = std::move(v);
    } else if (!parse_value(m.value)) {
      break;
    }
  }
  leave();
  end_map_step();
  fix();
  if (!failed_) out = Value(Object::gather(std::span<Member>(members_).subspan(mark)));
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(mark), members_.end());
  return !failed_;
}

// ---------------------------------------------------------------- documents

// The same grammar as parse_value, with the same faults in the same places,
// but every value goes onto the document's tape in text order: a container's
// entry comes first and learns its size and extent when it closes, so nothing
// is moved once written.

namespace {

using detail::Entry;

inline std::uint64_t entry_head(Kind k, std::uint64_t size) {
  return (static_cast<std::uint64_t>(k) << detail::kKindShift) | size;
}

}  // namespace

bool Reader::parse_document_value(Document& doc) {
  doc.text_ = s_;
  doc.tape_.clear();
  doc.strings_.clear();
  // Answers hold one value for every 15 to 55 bytes of text: a tape sized
  // for the dense end seldom has to grow.
  doc.tape_.reserve(s_.size() / 16 + 8);
  return doc_value(doc);
}

bool Reader::doc_value(Document& doc) {
  std::vector<Entry>& tape = doc.tape_;
  const int c = peek_ws();
  switch (c) {
    case -1:
      return peek_error("EOF while parsing a value");
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      tape.push_back(Entry{entry_head(Kind::Null, 0), 0});
      return true;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      tape.push_back(Entry{entry_head(Kind::Bool, 0), 1});
      return true;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      tape.push_back(Entry{entry_head(Kind::Bool, 0), 0});
      return true;
    case '"':
      eat();
      return doc_string(doc);
    case '[':
      return doc_array(doc);
    case '{':
      return doc_object(doc);
    default:
      break;
  }
  Number num;
  if (!parse_number(c, num)) return false;
  if (num.kind == Number::U64)
    tape.push_back(Entry{entry_head(Kind::Uint, 0), num.u});
  else if (num.kind == Number::I64)
    tape.push_back(Entry{entry_head(Kind::Int, 0), std::bit_cast<std::uint64_t>(num.i)});
  else
    tape.push_back(Entry{entry_head(Kind::Double, 0), std::bit_cast<std::uint64_t>(num.f)});
  return true;
}

bool Reader::doc_array(Document& doc) {
  if (!enter()) return false;
  eat();
  std::vector<Entry>& tape = doc.tape_;
  const std::size_t at = tape.size();
  tape.push_back(Entry{entry_head(Kind::Array, 0), 0});
  std::uint64_t count = 0;
  bool first = true;
  for (;;) {
    int more = next_element(first);
    if (more <= 0) break;
    if (!doc_value(doc)) break;
    ++count;
  }
  leave();
  if (!finish_seq()) return false;
  tape[at] = Entry{entry_head(Kind::Array, count), tape.size() - at - 1};
  return true;
}

bool Reader::doc_object(Document& doc) {
  if (!enter()) return false;
  eat();
  std::vector<Entry>& tape = doc.tape_;
  const std::size_t at = tape.size();
  tape.push_back(Entry{entry_head(Kind::Object, 0), 0});
  std::uint64_t count = 0;
  bool first = true;
  for (;;) {
    int more = next_key(first);
    if (more <= 0) break;
    eat();  // the opening quote of the key, already seen
    if (!doc_string(doc) || !colon() || !doc_value(doc)) break;
    ++count;
  }
  leave();
  end_map_step();
  fix();
  if (failed_) return false;
  tape[at] = Entry{entry_head(Kind::Object, count), tape.size() - at - 1};
  return true;
}

// A string without escapes stays in the text and is only pointed at; one
// with escapes is unescaped onto the end of the document's buffer.
bool Reader::doc_string(Document& doc) {
  const char* base = s_.data();
  const std::size_t n = s_.size();
  const std::size_t start = i_;
  i_ = plain_run_end(base, i_, n);
  if (i_ >= n) return error("EOF while parsing a string");
  unsigned char c = static_cast<unsigned char>(base[i_]);
  if (c == '"') {
    doc.tape_.push_back(Entry{entry_head(Kind::String, i_ - start), start});
    ++i_;
    return true;
  }
  std::string& buffer = doc.strings_;
  const std::size_t offset = buffer.size();
  buffer.append(base + start, i_ - start);
  for (;;) {
    ++i_;
    if (c == '"') {
      doc.tape_.push_back(
          Entry{entry_head(Kind::String, buffer.size() - offset) | detail::kInBuffer, offset});
      return true;
    }
    if (c != '\\') return error("control character (\\u0000-\\u001F) found while parsing a string");
    if (!parse_escape(buffer)) return false;
    const std::size_t run = i_;
    i_ = plain_run_end(base, i_, n);
    if (i_ >= n) return error("EOF while parsing a string");
    buffer.append(base + run, i_ - run);
    c = static_cast<unsigned char>(base[i_]);
  }
}

bool Reader::ignore_value() {
  Value scratch;
  int c = peek_ws();
  switch (c) {
    case '[': {
      if (!enter()) return false;
      eat();
      bool first = true;
      for (;;) {
        int more = next_element(first);
        if (more <= 0) break;
        if (!ignore_value()) break;
      }
      leave();
      return finish_seq();
    }
    case '{': {
      if (!enter()) return false;
      eat();
      bool first = true;
      std::string key;
      for (;;) {
        int more = next_key(first);
        if (more <= 0) break;
        if (!parse_key(key) || !colon() || !ignore_value()) break;
      }
      leave();
      end_map_step();
      fix();
      return !failed_;
    }
    default:
      return parse_value(scratch);
  }
}

bool Reader::end() {
  if (failed_) return false;
  if (peek_ws() != -1) return peek_error("trailing characters");
  return true;
}

// ---------------------------------------------------------------- containers

int Reader::next_element(bool& first) {
  if (failed_) return -1;
  int c = peek_ws();
  if (c == -1) {
    peek_error("EOF while parsing a list");
    return -1;
  }
  if (c == ']') return 0;
  if (first) {
    first = false;
    return 1;
  }
  if (c == ',') {
    eat();
    int d = peek_ws();
    if (d == ']') {
      peek_error("trailing comma");
      return -1;
    }
    if (d == -1) {
      peek_error("EOF while parsing a value");
      return -1;
    }
    return 1;
  }
  peek_error("expected `,` or `]`");
  return -1;
}

// Closing an array: the index moves happen even after a fault, since they
// decide where a fault without a position of its own is reported.
int Reader::end_seq_step() {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return 0;
  }
  if (c == ',') {
    eat();
    int d = peek_ws();
    if (d == ']') return peek_error("trailing comma"), 1;
    return peek_error("trailing characters"), 1;
  }
  if (c == -1) return peek_error("EOF while parsing a list"), 1;
  return peek_error("trailing characters"), 1;
}

int Reader::end_map_step() {
  int c = peek_ws();
  if (c == '}') {
    eat();
    return 0;
  }
  if (c == ',') return peek_error("trailing comma"), 1;
  if (c == -1) return peek_error("EOF while parsing an object"), 1;
  return peek_error("trailing characters"), 1;
}

bool Reader::begin_seq() {
  int c = peek_ws();
  if (c == -1) return peek_error("EOF while parsing a value");
  if (c != '[') {
    peek_invalid_type("a sequence");
    return false;
  }
  if (!enter()) return false;
  eat();
  return true;
}

bool Reader::finish_seq() {
  end_seq_step();
  fix();
  return !failed_;
}

int Reader::next_key(bool& first) {
  if (failed_) return -1;
  int c = peek_ws();
  if (c == -1) {
    peek_error("EOF while parsing an object");
    return -1;
  }
  if (c == '}') return 0;
  if (first) {
    first = false;
    if (c != '"') {
      peek_error("key must be a string");
      return -1;
    }
    return 1;
  }
  if (c == ',') {
    eat();
    int d = peek_ws();
    if (d == '"') return 1;
    if (d == '}')
      peek_error("trailing comma");
    else if (d == -1)
      peek_error("EOF while parsing a value");
    else
      peek_error("key must be a string");
    return -1;
  }
  peek_error("expected `,` or `}`");
  return -1;
}

bool Reader::parse_key(std::string& key) {
  eat();  // the opening quote, already seen
  return parse_str(key);
}

bool Reader::colon() {
  int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  if (c == -1) return peek_error("EOF while parsing an object");
  return peek_error("expected `:`");
}

bool Reader::read_map(Object& out) {
  int c = peek_ws();
  if (c == -1) return peek_error("EOF while parsing a value");
  if (c != '{') {
    peek_invalid_type("a map");
    return false;
  }
  Value v;
  if (!parse_object(v)) return false;
  out = std::move(*v.object());
  return true;
}

bool Reader::take_null() {
  if (peek_ws() != 'n') return false;
  eat();
  return parse_ident("ull");
}

// ---------------------------------------------------------------- records

int Reader::begin_struct(const StructShape& shape) {
  int c = peek_ws();
  if (c == -1) {
    peek_error("EOF while parsing a value");
    return -1;
  }
  if (c == '[' || c == '{') {
    if (!enter()) return -1;
    eat();
    return c == '[' ? 0 : 1;
  }
  std::string expected = "struct ";
  expected += shape.name;
  peek_invalid_type(expected);
  return -1;
}

void Reader::invalid_length(std::size_t n, const StructShape& shape) {
  std::string what = "invalid length ";
  write_uint(what, n);
  what += ", expected struct ";
  what += shape.name;
  what += " with ";
  write_uint(what, shape.fields.size());
  what += shape.fields.size() == 1 ? " element" : " elements";
  custom(std::move(what));
}

void Reader::duplicate_field(std::string_view name) {
  std::string what = "duplicate field `";
  what += name;
  what += '`';
  custom(std::move(what));
}

void Reader::check_required(const StructShape& shape, std::uint64_t seen) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    std::uint64_t bit = std::uint64_t{1} << i;
    if ((shape.required_mask & bit) && !(seen & bit)) {
      std::string what = "missing field `";
      what += shape.fields[i];
      what += '`';
      custom(std::move(what));
      return;
    }
  }
}

bool Reader::finish_struct_array() {
  leave();
  end_seq_step();
  fix();
  return !failed_;
}

bool Reader::finish_struct_object() {
  leave();
  end_map_step();
  fix();
  return !failed_;
}

// ---------------------------------------------------------------- typed values

bool Reader::peek_invalid_type(std::string_view expected) {
  std::string found;
  int c = peek();
  switch (c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = "unit value";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      eat();
      std::string s;
      if (!parse_str(s)) return false;
      found = "string " + debug_quote(s);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      Number num;
      if (c == '-') {
        eat();
        if (!parse_integer(false, num)) return false;
      } else if (c >= '0' && c <= '9') {
        if (!parse_integer(true, num)) return false;
      } else {
        return peek_error("expected value");
      }
      return invalid_type_number(num, expected);
    }
  }
  std::string what = "invalid type: ";
  what += found;
  what += ", expected ";
  what += expected;
  custom(std::move(what));
  fix();
  return false;
}

bool Reader::invalid_type_number(const Number& n, std::string_view expected) {
  std::string what = "invalid type: ";
  what += unexpected_number(n.kind, n.u, n.i, n.f);
  what += ", expected ";
  what += expected;
  custom(std::move(what));
  fix();
  return false;
}

bool Reader::invalid_value_number(const Number& n, std::string_view expected) {
  std::string what = "invalid value: ";
  what += unexpected_number(n.kind, n.u, n.i, n.f);
  what += ", expected ";
  what += expected;
  custom(std::move(what));
  fix();
  return false;
}

bool Reader::read_number(Number& out, std::string_view expected) {
  int c = peek_ws();
  if (c == -1) return peek_error("EOF while parsing a value");
  if (c == '-') {
    eat();
    return parse_integer(false, out);
  }
  if (c >= '0' && c <= '9') return parse_integer(true, out);
  return peek_invalid_type(expected);
}

bool Reader::read_f64(double& out) {
  Number n;
  if (!read_number(n, "f64")) return false;
  out = n.kind == Number::U64   ? static_cast<double>(n.u)
        : n.kind == Number::I64 ? static_cast<double>(n.i)
                                : n.f;
  return true;
}

bool Reader::read_i64(std::int64_t& out) {
  Number n;
  if (!read_number(n, "i64")) return false;
  if (n.kind == Number::F64) return invalid_type_number(n, "i64");
  if (n.kind == Number::U64) {
    if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return invalid_value_number(n, "i64");
    out = static_cast<std::int64_t>(n.u);
    return true;
  }
  out = n.i;
  return true;
}

bool Reader::read_u64(std::uint64_t& out) {
  Number n;
  if (!read_number(n, "u64")) return false;
  if (n.kind == Number::F64) return invalid_type_number(n, "u64");
  if (n.kind == Number::I64) return invalid_value_number(n, "u64");
  out = n.u;
  return true;
}

bool Reader::read_u32(std::uint32_t& out) {
  Number n;
  if (!read_number(n, "u32")) return false;
  if (n.kind == Number::F64) return invalid_type_number(n, "u32");
  if (n.kind == Number::I64 || n.u > 0xFFFFFFFFu) return invalid_value_number(n, "u32");
  out = static_cast<std::uint32_t>(n.u);
  return true;
}

bool Reader::read_u8(std::uint8_t& out) {
  Number n;
  if (!read_number(n, "u8")) return false;
  if (n.kind == Number::F64) return invalid_type_number(n, "u8");
  if (n.kind == Number::I64 || n.u > 0xFFu) return invalid_value_number(n, "u8");
  out = static_cast<std::uint8_t>(n.u);
  return true;
}

bool Reader::read_bool(bool& out) {
  int c = peek_ws();
  if (c == -1) return peek_error("EOF while parsing a value");
  if (c == 't') {
    eat();
    if (!parse_ident("rue")) return false;
    out = true;
    return true;
  }
  if (c == 'f') {
    eat();
    if (!parse_ident("alse")) return false;
    out = false;
    return true;
  }
  return peek_invalid_type("a boolean");
}

bool Reader::read_string(std::string& out) {
  int c = peek_ws();
  if (c == -1) return peek_error("EOF while parsing a value");
  if (c != '"') return peek_invalid_type("a string");
  eat();
  return parse_str(out);
}

std::optional<Value> parse(std::string_view text, std::string* error) {
  Reader r(text);
  Value v;
  if (r.parse_value(v) && r.end()) return v;
  if (error) *error = r.error_text();
  return std::nullopt;
}

}  // namespace kelo::json
