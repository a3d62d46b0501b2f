#include "json/reader.h"

#include <limits>

#include "json/writer.h"

namespace kelo::json {

namespace {

// What a fault text calls a number that was found.
std::string unexpected_number(const Lexer::Number& n) {
  std::string s;
  if (n.kind == Lexer::Number::F64) {
    s = "floating point `";
    write_display_double(s, n.f);
  } else {
    s = "integer `";
    if (n.kind == Lexer::Number::U64)
      write_uint(s, n.u);
    else
      write_int(s, n.i);
  }
  s += '`';
  return s;
}

}  // namespace

// ---------------------------------------------------------------- containers and records

bool Reader::begin_seq() {
  int c = lx_.peek_ws();
  if (c == -1) return lx_.peek_error("EOF while parsing a value");
  if (c != '[') {
    peek_invalid_type("a sequence");
    return false;
  }
  if (!lx_.enter()) return false;
  lx_.eat();
  return true;
}

int Reader::begin_struct(const StructShape& shape) {
  int c = lx_.peek_ws();
  if (c == -1) {
    lx_.peek_error("EOF while parsing a value");
    return -1;
  }
  if (c == '[' || c == '{') {
    if (!lx_.enter()) return -1;
    lx_.eat();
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
  lx_.custom(std::move(what));
}

void Reader::duplicate_field(std::string_view name) {
  std::string what = "duplicate field `";
  what += name;
  what += '`';
  lx_.custom(std::move(what));
}

void Reader::check_required(const StructShape& shape, std::uint64_t seen) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    std::uint64_t bit = std::uint64_t{1} << i;
    if ((shape.required_mask & bit) && !(seen & bit)) {
      std::string what = "missing field `";
      what += shape.fields[i];
      what += '`';
      lx_.custom(std::move(what));
      return;
    }
  }
}

bool Reader::read_map(Object& out) {
  int c = lx_.peek_ws();
  if (c == -1) return lx_.peek_error("EOF while parsing a value");
  if (c != '{') {
    peek_invalid_type("a map");
    return false;
  }
  Value v;
  if (!parse_value(v)) return false;
  out = std::move(*v.object());
  return true;
}

bool Reader::take_null() {
  if (lx_.peek_ws() != 'n') return false;
  lx_.eat();
  return lx_.parse_ident("ull");
}

// ---------------------------------------------------------------- typed values

// The fault of a value of another type than wanted: the value is read (so
// that a fault inside it is reported first) and named in the fault text.
bool Reader::peek_invalid_type(std::string_view expected) {
  std::string found;
  int c = lx_.peek();
  switch (c) {
    case 'n':
      lx_.eat();
      if (!lx_.parse_ident("ull")) return false;
      found = "unit value";
      break;
    case 't':
      lx_.eat();
      if (!lx_.parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      lx_.eat();
      if (!lx_.parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      lx_.eat();
      std::string s;
      if (!lx_.parse_str(s)) return false;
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
        lx_.eat();
        if (!lx_.parse_integer(false, num)) return false;
      } else if (c >= '0' && c <= '9') {
        if (!lx_.parse_integer(true, num)) return false;
      } else {
        return lx_.peek_error("expected value");
      }
      return invalid_type_number(num, expected);
    }
  }
  std::string what = "invalid type: ";
  what += found;
  what += ", expected ";
  what += expected;
  lx_.custom(std::move(what));
  lx_.fix();
  return false;
}

bool Reader::invalid_type_number(const Number& n, std::string_view expected) {
  std::string what = "invalid type: ";
  what += unexpected_number(n);
  what += ", expected ";
  what += expected;
  lx_.custom(std::move(what));
  lx_.fix();
  return false;
}

bool Reader::invalid_value_number(const Number& n, std::string_view expected) {
  std::string what = "invalid value: ";
  what += unexpected_number(n);
  what += ", expected ";
  what += expected;
  lx_.custom(std::move(what));
  lx_.fix();
  return false;
}

bool Reader::read_number(Number& out, std::string_view expected) {
  int c = lx_.peek_ws();
  if (c == -1) return lx_.peek_error("EOF while parsing a value");
  if (c == '-') {
    lx_.eat();
    return lx_.parse_integer(false, out);
  }
  if (c >= '0' && c <= '9') return lx_.parse_integer(true, out);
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
  int c = lx_.peek_ws();
  if (c == -1) return lx_.peek_error("EOF while parsing a value");
  if (c == 't') {
    lx_.eat();
    if (!lx_.parse_ident("rue")) return false;
    out = true;
    return true;
  }
  if (c == 'f') {
    lx_.eat();
    if (!lx_.parse_ident("alse")) return false;
    out = false;
    return true;
  }
  return peek_invalid_type("a boolean");
}

bool Reader::read_string(std::string& out) {
  int c = lx_.peek_ws();
  if (c == -1) return lx_.peek_error("EOF while parsing a value");
  if (c != '"') return peek_invalid_type("a string");
  lx_.eat();
  return lx_.parse_str(out);
}

}  // namespace kelo::json
