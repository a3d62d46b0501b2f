// The one JSON reader of the engine. It reads generic values (answers of the
// routing and matching services) and typed records (the host's inputs) with
// the same tokenizer, so every fault is described in one place: a short text
// naming the fault, followed by " at line L column C", where L counts lines
// from 1 and C is the number of bytes read on that line up to the fault.
//
// The reader expects valid UTF-8 (the host interface checks every text before
// it gets here). Nesting is limited: the 128th open bracket is refused with
// "recursion limit exceeded", so hostile input never exhausts the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace kelo::json {

class Document;

// A typed record as the reader sees it: its name for fault texts, its fields in
// declaration order (the order of the array form) and how many leading fields
// the array form needs.
struct StructShape {
  std::string_view name;                     // e.g. "NavStop"
  std::span<const std::string_view> fields;  // declaration order
  std::size_t required_in_array = 0;         // leading fields an array form must have
  std::uint64_t required_mask = 0;           // bit i: field i must be given in object form
};

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  bool failed() const { return failed_; }
  // The complete fault text, "D at line L column C".
  std::string error_text() const;

  // Reads one generic value.
  bool parse_value(Value& out);
  // Reads one generic value onto the tape of a document that views this
  // reader's text; fails exactly where parse_value would, in the same words.
  bool parse_document_value(Document& doc);
  // Skips one value after checking its syntax.
  bool ignore_value();
  // After the top-level value only JSON whitespace may follow.
  bool end();

  // Typed reads. Each one skips leading whitespace, reads one value of the
  // wanted type, or fails with the fault text a typed reader gives.
  bool read_f64(double& out);
  bool read_i64(std::int64_t& out);
  bool read_u64(std::uint64_t& out);
  bool read_u32(std::uint32_t& out);
  bool read_u8(std::uint8_t& out);
  bool read_bool(bool& out);
  bool read_string(std::string& out);
  bool read_map(Object& out);  // an object kept whole ("a map")

  // Fails with a record fault noticed by the caller, positioned at the bytes
  // read so far.
  bool fail_here(std::string what) {
    custom(std::move(what));
    fix();
    return false;
  }

  // For optional fields: when the next value is null it is consumed and true
  // is returned; otherwise nothing is consumed and false is returned (check
  // failed() to tell a fault from a value).
  bool take_null();

  // Reads an array; `element` is called once per element and reads it.
  template <class F>
  bool read_seq(F&& element) {
    if (!begin_seq()) return false;
    bool first = true;
    for (;;) {
      if (next_element(first) <= 0) break;
      if (!element()) break;
    }
    leave();
    return finish_seq();
  }

  // Reads a record in object or array form. `field(i)` reads the value of
  // field i; fields not given keep whatever the caller initialised them to.
  template <class F>
  bool read_struct(const StructShape& shape, F&& field) {
    int form = begin_struct(shape);
    if (form < 0) return false;
    if (form == 0) {  // array form
      bool first = true;
      for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        int more = next_element(first);
        if (more < 0) break;
        if (more == 0) {
          if (i < shape.required_in_array) invalid_length(i, shape);
          break;
        }
        if (!field(i)) break;
      }
      return finish_struct_array();
    }
    std::uint64_t seen = 0;
    bool first = true;
    for (;;) {
      int more = next_key(first);
      if (more <= 0) break;
      std::string key;
      if (!parse_key(key)) break;
      std::size_t idx = shape.fields.size();
      for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (shape.fields[i] == key) {
          idx = i;
          break;
        }
      }
      if (idx < shape.fields.size()) {
        if (seen & (std::uint64_t{1} << idx)) {
          duplicate_field(shape.fields[idx]);
          break;
        }
        seen |= std::uint64_t{1} << idx;
        if (!colon() || !field(idx)) break;
      } else {
        if (!colon() || !ignore_value()) break;
      }
    }
    if (!failed_) check_required(shape, seen);
    return finish_struct_object();
  }

 private:
  struct Number {
    enum Kind { U64, I64, F64 } kind = U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };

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

  // Faults. error() is positioned at the bytes read so far, peek_error() counts
  // the byte being looked at as read, custom() takes its position later, when
  // fix() is called (the position where the record reading noticed it).
  bool error(std::string_view what);
  bool peek_error(std::string_view what);
  bool custom(std::string what);
  void fix();

  bool enter();  // one more nesting level
  void leave() { ++depth_left_; }

  bool parse_ident(std::string_view rest);
  bool parse_integer(bool positive, Number& out);
  bool parse_number(int c, Number& out);  // c: the number's first byte, not yet read
  bool parse_number_tail(bool positive, std::uint64_t significand, Number& out);
  bool parse_long_integer(bool positive, std::uint64_t significand, Number& out);
  bool parse_float(bool positive, std::size_t start, Number& out);
  bool parse_str(std::string& out);  // after the opening quote
  bool parse_escape(std::string& out);
  bool decode_hex(std::uint16_t& out);

  bool read_number(Number& out, std::string_view expected);  // typed number entry
  bool invalid_type_number(const Number& n, std::string_view expected);
  bool invalid_value_number(const Number& n, std::string_view expected);
  bool peek_invalid_type(std::string_view expected);

  bool begin_seq();
  int next_element(bool& first);  // 1 more, 0 end, -1 fault
  bool finish_seq();
  int next_key(bool& first);  // 1 more, 0 end, -1 fault
  bool parse_key(std::string& key);
  bool colon();
  int end_seq_step();  // index moves of closing an array; returns fault code
  int end_map_step();

  int begin_struct(const StructShape& shape);  // 0 array, 1 object, -1 fault
  void invalid_length(std::size_t n, const StructShape& shape);
  void duplicate_field(std::string_view name);
  void check_required(const StructShape& shape, std::uint64_t seen);
  bool finish_struct_array();
  bool finish_struct_object();

  bool parse_array(Value& out);
  bool parse_object(Value& out);

  bool doc_value(Document& doc);
  bool doc_array(Document& doc);
  bool doc_object(Document& doc);
  bool doc_string(Document& doc);  // after the opening quote

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_left_ = 128;
  bool failed_ = false;
  bool positioned_ = false;
  std::size_t fault_index_ = 0;
  std::string what_;
  // Scratch stacks of the generic reader: the elements and members read so
  // far of the open containers, innermost last.
  std::vector<Value> values_;
  std::vector<Member> members_;
};

// Reads a whole text as one generic value followed only by whitespace.
// Returns nullopt and sets `error` (when given) on any fault.
std::optional<Value> parse(std::string_view text, std::string* error = nullptr);

// The way fault texts show a string: in double quotes, with quotes,
// backslashes and control characters escaped.
std::string debug_quote(std::string_view s);

}  // namespace kelo::json
