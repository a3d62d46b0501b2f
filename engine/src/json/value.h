// A JSON value that keeps the three kinds of numbers apart (signed integers,
// unsigned integers and doubles) and stores object members sorted by the bytes
// of their keys, so that writing an object lists its keys in ascending order
// without any further work and lookups are binary searches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelo::json {

class Value;
struct Member;
using Array = std::vector<Value>;
// Members in ascending byte order of their keys; every key occurs once.
using Object = std::vector<Member>;

enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Double, String, Array, Object };

class Value {
 public:
  // Defined below, once Member is complete: building the variant needs every
  // alternative to be a complete type.
  Value() = default;
  Value(std::nullptr_t);
  Value(bool b);
  Value(int i);
  Value(std::int64_t i);
  Value(std::uint64_t u);
  Value(double d);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(Array a);
  Value(Object o);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_number() const {
    Kind k = kind();
    return k == Kind::Int || k == Kind::Uint || k == Kind::Double;
  }

  // Typed access; nullptr (or nullopt) when the value is of another kind.
  const bool* boolean() const { return std::get_if<bool>(&v_); }
  const std::int64_t* int_value() const { return std::get_if<std::int64_t>(&v_); }
  const std::uint64_t* uint_value() const { return std::get_if<std::uint64_t>(&v_); }
  const double* double_value() const { return std::get_if<double>(&v_); }
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  std::string* string() { return std::get_if<std::string>(&v_); }
  const Array* array() const { return std::get_if<Array>(&v_); }
  Array* array() { return std::get_if<Array>(&v_); }
  const Object* object() const { return std::get_if<Object>(&v_); }
  Object* object() { return std::get_if<Object>(&v_); }

  // Any number as a double (integers converted); nullopt for other kinds.
  std::optional<double> number() const;

  // Member lookup; nullptr when this is not an object or has no such key.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Object>
      v_;
};

struct Member {
  std::string key;
  Value value;
};

bool operator==(const Member& a, const Member& b);

inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(int i) : v_(std::int64_t{i}) {}
inline Value::Value(std::int64_t i) : v_(i) {}
inline Value::Value(std::uint64_t u) : v_(u) {}
inline Value::Value(double d) : v_(d) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}

// Lookup in a sorted object; nullptr when absent.
const Value* find(const Object& o, std::string_view key);
Value* find(Object& o, std::string_view key);

// Inserts the key at its sorted place, or replaces the value of an existing key.
Value& set(Object& o, std::string_view key, Value v);

// Sorts freshly gathered members by key and removes duplicates, keeping the
// value that came last in the input (a key given twice keeps its last value).
void sort_members(Object& o);

}  // namespace kelo::json
