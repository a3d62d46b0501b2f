// Reading the host's typed records (options, start parameters, stops, lists):
// a record in object form or in the array form of its fields, numbers of a
// wanted width, strings, maps kept whole, with the fault texts of a typed
// reader ("invalid type: string \"x\", expected f64", "missing field `lat`",
// "duplicate field `id`", ...) positioned as every JSON fault is (see lexer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "json/lexer.h"
#include "json/value.h"
#include "json/walk.h"

namespace kelo::json {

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
  explicit Reader(std::string_view text) : lx_(text) {}

  bool failed() const { return lx_.failed(); }
  // The complete fault text, "D at line L column C".
  std::string error_text() const { return lx_.error_text(); }

  // Reads one generic value.
  bool parse_value(Value& out) { return read_value(lx_, out, scratch_); }
  // Skips one value after checking its syntax.
  bool ignore_value() { return skip_value(lx_); }
  // After the top-level value only JSON whitespace may follow.
  bool end() { return lx_.end(); }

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
    lx_.custom(std::move(what));
    lx_.fix();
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
      if (lx_.next_element(first) <= 0) break;
      if (!element()) break;
    }
    lx_.leave();
    return lx_.finish_seq();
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
        int more = lx_.next_element(first);
        if (more < 0) break;
        if (more == 0) {
          if (i < shape.required_in_array) invalid_length(i, shape);
          break;
        }
        if (!field(i)) break;
      }
      lx_.leave();
      return lx_.finish_seq();
    }
    std::uint64_t seen = 0;
    bool first = true;
    for (;;) {
      int more = lx_.next_key(first);
      if (more <= 0) break;
      std::string key;
      lx_.eat();  // the opening quote of the key, already seen
      if (!lx_.parse_str(key)) break;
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
        if (!lx_.colon() || !field(idx)) break;
      } else {
        if (!lx_.colon() || !ignore_value()) break;
      }
    }
    if (!lx_.failed()) check_required(shape, seen);
    lx_.leave();
    return lx_.finish_map();
  }

 private:
  using Number = Lexer::Number;

  bool read_number(Number& out, std::string_view expected);  // typed number entry
  bool invalid_type_number(const Number& n, std::string_view expected);
  bool invalid_value_number(const Number& n, std::string_view expected);
  bool peek_invalid_type(std::string_view expected);

  bool begin_seq();
  int begin_struct(const StructShape& shape);  // 0 array, 1 object, -1 fault
  void invalid_length(std::size_t n, const StructShape& shape);
  void duplicate_field(std::string_view name);
  void check_required(const StructShape& shape, std::uint64_t seen);

  Lexer lx_;
  TreeScratch scratch_;
};

}  // namespace kelo::json
