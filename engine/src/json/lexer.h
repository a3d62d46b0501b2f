// The bytes of a JSON text read as tokens: literals, numbers, strings and the
// punctuation of arrays and objects, with the nesting limit and the faults.
// Every reader of the engine (the value tree, the document tape, skipping,
// the typed records) reads through one Lexer, so a fault is described in one
// place: a short text naming it, followed by " at line L column C", where L
// counts lines from 1 and C is the number of bytes read on that line up to
// the fault.
//
// The lexer expects valid UTF-8 (the host interface checks every text before
// it gets here). Nesting is limited: the 128th open bracket is refused with
// "recursion limit exceeded", so hostile input never exhausts the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelo::json {

class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  std::string_view text() const { return s_; }
  std::size_t position() const { return i_; }

  bool failed() const { return failed_; }
  // The complete fault text, "D at line L column C".
  std::string error_text() const;

  // ---- bytes
  // The byte at the current position; -1 at the end.
  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
  // Skips whitespace, then peeks; -1 at the end. Compact text has no
  // whitespace between tokens: that case is decided here.
  int peek_ws() {
    if (i_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c > ' ') return c;
    }
    return skip_ws();
  }
  int skip_ws();
  void eat() { ++i_; }

  // ---- faults. The first fault sticks; later ones are ignored. error() is
  // positioned at the bytes read so far, peek_error() counts the byte being
  // looked at as read, custom() takes its position later, when fix() is
  // called (where a record reader noticed it). Each returns false.
  bool error(std::string_view what);
  bool peek_error(std::string_view what);
  bool custom(std::string what);
  void fix();

  // ---- nesting: enter() before the bracket of a container is eaten.
  bool enter() {
    if (--depth_left_ == 0) return peek_error("recursion limit exceeded");
    return true;
  }
  void leave() { ++depth_left_; }

  // ---- literals: the bytes after a literal's first one ("ull" of null).
  bool parse_ident(std::string_view rest);

  // ---- numbers. Integers that fit stay integers: unsigned when positive,
  // signed when negative; -0 and everything else becomes a double.
  struct Number {
    enum Kind { U64, I64, F64 } kind = U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };
  // A value that is no literal, string or container must be a number; `c`
  // is its first byte, not yet read.
  bool parse_number(int c, Number& out) {
    if (c == '-') {
      eat();
      return parse_integer(false, out);
    }
    if (c >= '0' && c <= '9') return parse_integer(true, out);
    return peek_error("expected value");
  }
  // The digits after the sign.
  bool parse_integer(bool positive, Number& out);

  // ---- strings, after the opening quote.
  // Reads the string into `out` (cleared first), unescaped.
  bool parse_str(std::string& out);
  // Reads a string without copying what needs no unescaping: a string without
  // escapes is set as `plain`, a view of the text, and `buffer` is left
  // alone; a string with escapes is unescaped onto the end of `buffer` and
  // `plain` is set to nothing (data() == nullptr). `size_once` sizes the
  // buffer once for the rest of the string when the first escape is met.
  bool scan_string(std::string& buffer, std::string_view& plain, bool size_once);

  // ---- arrays and objects, after the opening bracket was eaten.
  // Before each element: 1 when one follows, 0 at the closing bracket (not
  // eaten), -1 on a fault. `first` is true before the first element.
  int next_element(bool& first);
  // After the last element: eats the closing bracket (or places the fault)
  // and fixes a pending fault's position; true when nothing failed.
  bool finish_seq() {
    end_seq_step();
    fix();
    return !failed_;
  }
  // Before each member: 1 when a key follows (its quote not eaten), 0 at the
  // closing brace, -1 on a fault.
  int next_key(bool& first);
  // The colon between a key and its value.
  bool colon();
  // After the last member, as finish_seq() for arrays.
  bool finish_map() {
    end_map_step();
    fix();
    return !failed_;
  }
  // Closing a container: the index moves happen even after a fault, since
  // they decide where a fault without a position of its own is reported.
  void end_seq_step();
  void end_map_step();

  // After the top-level value only JSON whitespace may follow.
  bool end();

 private:
  bool parse_number_tail(bool positive, std::uint64_t significand, Number& out);
  bool parse_float(bool positive, Number& out);
  bool parse_escape(std::string& out);
  bool decode_hex(std::uint16_t& out);

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_left_ = 128;
  bool failed_ = false;
  bool positioned_ = false;
  std::size_t fault_index_ = 0;
  std::string what_;
};

// ---- the punctuation of arrays and objects, and whitespace: called for
// every value, so defined here where every reader can inline them.

inline void Lexer::fix() {
  if (failed_ && !positioned_) {
    positioned_ = true;
    fault_index_ = i_;
  }
}

inline int Lexer::skip_ws() {
  while (i_ < s_.size()) {
    const char c = s_[i_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
    ++i_;
  }
  return peek();
}

inline int Lexer::next_element(bool& first) {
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

inline void Lexer::end_seq_step() {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return;
  }
  if (c == ',') {
    eat();
    int d = peek_ws();
    if (d == ']') {
      peek_error("trailing comma");
      return;
    }
    peek_error("trailing characters");
    return;
  }
  if (c == -1) {
    peek_error("EOF while parsing a list");
    return;
  }
  peek_error("trailing characters");
}

inline void Lexer::end_map_step() {
  int c = peek_ws();
  if (c == '}') {
    eat();
    return;
  }
  if (c == ',') {
    peek_error("trailing comma");
    return;
  }
  if (c == -1) {
    peek_error("EOF while parsing an object");
    return;
  }
  peek_error("trailing characters");
}

inline int Lexer::next_key(bool& first) {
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

inline bool Lexer::colon() {
  int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  if (c == -1) return peek_error("EOF while parsing an object");
  return peek_error("expected `:`");
}

// The way fault texts show a string: in double quotes, with quotes,
// backslashes and control characters escaped.
std::string debug_quote(std::string_view s);

}  // namespace kelo::json
